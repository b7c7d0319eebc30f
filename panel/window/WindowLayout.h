// The window's controls as designed at 96 dpi: the bevelled frame, the header of
// eleven captioned cells and the ten rows, with their object names, geometry and
// creation order. Built once by the window, which keeps the pointers.
#pragma once

#include <array>

#include <QFont>

class BevelPanel;
class NameEdit;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;
class Shape;

// The size of the window's client area.
QSize windowLayoutSize();

// The number of columns, each with a captioned header cell.
constexpr int ColumnCount = 11;

// The frame and its header cells, left to right.
struct HeaderWidgets {
  BevelPanel* frame = nullptr;
  std::array<BevelPanel*, ColumnCount> cells{};
  BevelPanel* linkCell = nullptr;   // "Связь": holds the focus after start
  BevelPanel* syncCell = nullptr;   // "Синхр": opens the feedback option's menu
  BevelPanel* alarmCell = nullptr;  // the last cell: opens the sound option's menu
};

// The controls of one row, left to right.
struct RowWidgets {
  BevelPanel* strip = nullptr;
  QCheckBox* linkBox = nullptr;
  QCheckBox* syncBox = nullptr;
  QLineEdit* addressEdit = nullptr;
  BevelPanel* typeCell = nullptr;
  NameEdit* nameEdit = nullptr;
  QPushButton* channel1Button = nullptr;
  QPushButton* channel2Button = nullptr;
  QPushButton* modeButton = nullptr;
  Shape* signal1 = nullptr;
  Shape* signal2 = nullptr;
  Shape* gpi = nullptr;
  Shape* power1 = nullptr;
  Shape* power2 = nullptr;
  Shape* fan = nullptr;
  Shape* temperature = nullptr;

  std::array<Shape*, 7> shapes() const {
    return {power1, power2, signal1, signal2, gpi, fan, temperature};
  }
  std::array<QPushButton*, 3> buttons() const {
    return {channel1Button, channel2Button, modeButton};
  }
};

// Creates the frame and the header in window; returns the frame.
BevelPanel* buildFrame(QWidget* window, HeaderWidgets& header);
// Creates row r inside the frame.
RowWidgets buildRow(BevelPanel* frame, int r, const QFont& nameFont);
