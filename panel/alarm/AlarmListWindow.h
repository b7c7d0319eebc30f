// The alarm list "Аварии" (Ctrl+Shift+L): one line per alarm that is active,
// has returned to normal unacknowledged or is shelved, sorted by priority, then
// time, and one per row out of service; live. "Квитировать" acknowledges the
// selected alarms (with nothing selected, every one), "Тишина" silences the horn,
// "Отложить…" asks how long and why to shelve the selected alarms and "Вернуть"
// takes them off the shelf; "Вывести из работы…" asks why (and until when) to
// take the row chosen in "Строка" (the selected line's) out of service and
// "Вернуть в работу" brings it back. A second tab shows the alarm statistics.
// Every control has an accessible name, so a screen reader and a test can drive
// it from the keyboard.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

#include "model/AlarmListLines.h"
#include "panel/alarm/OutOfServiceDialog.h"
#include "panel/alarm/ShelveDialog.h"

class AlarmStatisticsView;
class QComboBox;
class QPushButton;
class QTableWidget;
class QTabWidget;

class AlarmListWindow : public QWidget {
  Q_OBJECT
public:
  struct Key {
    int row;
    AlarmCondition condition;
    bool operator==(const Key&) const = default;
  };
  // The column titles, in order.
  static const QStringList& columnTitles();

  explicit AlarmListWindow(const QString& journalPath, QWidget* parent = nullptr);

  // The lines to show now, in order; the selection stays with its alarms.
  void setLines(std::vector<AlarmListLine> lines);
  const std::vector<AlarmListLine>& lines() const { return m_lines; }
  void showAndRaise();
  // The rows as the "Строка" chooser names them ("Строка 3, 10.0.0.5").
  void setRowTitles(const std::array<QString, RowCount>& titles);
  // The longest shelf the dialog offers.
  void setMaxShelveHours(int hours) { m_maxShelveHours = hours; }
  // The row "Вывести из работы…" and "Вернуть в работу" act on (0-based).
  int chosenRow() const;
  // The statistics' "now"; the clock unless a test says otherwise.
  void setClock(std::function<int64_t()> now) { m_now = std::move(now); }

  QTableWidget* table() const { return m_table; }
  AlarmStatisticsView* statistics() const { return m_statistics; }

signals:
  // Empty: every alarm waiting for its acknowledgement.
  void acknowledgeRequested(const QList<AlarmListWindow::Key>& keys);
  void silenceRequested();
  void shelveRequested(const QList<AlarmListWindow::Key>& keys, const ShelveChoice& choice);
  void unshelveRequested(const QList<AlarmListWindow::Key>& keys);
  void outOfServiceRequested(int row, const OutOfServiceChoice& choice);
  void backInServiceRequested(int row);

private:
  std::vector<AlarmListLine> selectedLines() const;
  QList<Key> selectedKeys(bool shelved) const;
  bool rowOutOfService(int row) const;
  void acknowledge();
  void shelve();
  void takeOutOfService();
  // The buttons that act on the selection or the chosen row, enabled when they can.
  void updateButtons();

  std::vector<AlarmListLine> m_lines;  // in the table's order
  QTabWidget* m_tabs = nullptr;
  QTableWidget* m_table = nullptr;
  AlarmStatisticsView* m_statistics = nullptr;
  QPushButton *m_acknowledge = nullptr, *m_silence = nullptr, *m_shelve = nullptr,
              *m_unshelve = nullptr, *m_outOfService = nullptr, *m_backInService = nullptr;
  QComboBox* m_row = nullptr;
  std::array<QString, RowCount> m_rowTitles;
  int m_maxShelveHours = 8;
  std::function<int64_t()> m_now;
};
