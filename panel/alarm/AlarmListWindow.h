// The alarm list "Аварии" (Ctrl+Shift+L): one line per alarm that is active or
// has returned to normal unacknowledged, sorted by priority, then time; live.
// "Квитировать" acknowledges the selected alarms (with nothing selected, every
// one), "Тишина" silences the horn. A second tab shows the alarm statistics.
// Every control has an accessible name, so a screen reader and a test can drive
// it from the keyboard.
#pragma once

#include <functional>
#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

#include "model/AlarmListLines.h"

class AlarmStatisticsView;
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
  // The statistics' "now"; the clock unless a test says otherwise.
  void setClock(std::function<int64_t()> now) { m_now = std::move(now); }

  QTableWidget* table() const { return m_table; }
  AlarmStatisticsView* statistics() const { return m_statistics; }

signals:
  // Empty: every alarm waiting for its acknowledgement.
  void acknowledgeRequested(const QList<AlarmListWindow::Key>& keys);
  void silenceRequested();

private:
  std::vector<AlarmListLine> selectedLines() const;
  void acknowledge();

  std::vector<AlarmListLine> m_lines;  // in the table's order
  QTabWidget* m_tabs = nullptr;
  QTableWidget* m_table = nullptr;
  AlarmStatisticsView* m_statistics = nullptr;
  QPushButton *m_acknowledge = nullptr, *m_silence = nullptr;
  std::function<int64_t()> m_now;
};
