// The alarm list "Аварии": one line per alarm that is active, returned to normal
// unacknowledged, shelved, or of a row out of service (that row once), sorted by
// priority, then time; live. Its buttons ask for what the operator wants done; the
// alarm controller does it and gives the list its new lines. A second tab shows
// the alarm statistics. Every control has an accessible name, so a screen reader
// and a test can drive it from the keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

class AlarmStatisticsView;
class QPushButton;
class QTableWidget;
class QTabWidget;

// What one line shows, in the operator's words. condition < 0: a row out of service.
struct AlarmListLine {
  int row = 0;  // 1..10
  int condition = -1;
  QString address, name, alarm, priority, state, since, acknowledged, shelved;
  bool firstOut = false;
  int priorityRank = 0;  // 0 first
  int64_t sinceMs = 0;
  bool operator==(const AlarmListLine&) const = default;
};

class AlarmListWindow : public QWidget {
  Q_OBJECT
public:
  struct Key {
    int row;
    int condition;
    bool operator==(const Key&) const = default;
  };
  // The column titles, in order.
  static const QStringList& columnTitles();

  AlarmListWindow(const QString& journalPath, int maxShelveHours, QWidget* parent = nullptr);

  // The lines to show now (any order); the selection is kept where its alarm still is.
  void setLines(std::vector<AlarmListLine> lines);
  const std::vector<AlarmListLine>& lines() const { return m_lines; }
  void showAndRaise();
  // For tests: the dialogs run without waiting for a person (nullptr: as usual).
  using DialogRunner = std::function<bool(class QDialog&)>;
  void setDialogRunner(DialogRunner run) { m_runDialog = std::move(run); }
  // The end of the periods and the dialogs' "now".
  void setClock(std::function<int64_t()> now) { m_now = std::move(now); }

  QTableWidget* table() const { return m_table; }
  AlarmStatisticsView* statistics() const { return m_statistics; }

signals:
  // Empty: every alarm waiting for its acknowledgement.
  void acknowledgeRequested(const QList<AlarmListWindow::Key>& keys);
  void silenceRequested();
  // durationMs 0: until the condition clears.
  void shelveRequested(AlarmListWindow::Key key, int64_t durationMs, const QString& reason);
  void unshelveRequested(AlarmListWindow::Key key);
  // endMs 0: until taken back.
  void outOfServiceRequested(int row, const QString& reason, int64_t endMs);
  void backInServiceRequested(int row);

private:
  std::vector<AlarmListLine> selectedLines() const;
  void updateButtons();
  void acknowledge();
  void shelve();
  void unshelve();
  void takeOutOfService();
  void backInService();
  bool run(class QDialog& dialog);

  int m_maxShelveHours;
  std::vector<AlarmListLine> m_lines;  // in the table's order
  QTabWidget* m_tabs = nullptr;
  QTableWidget* m_table = nullptr;
  AlarmStatisticsView* m_statistics = nullptr;
  QPushButton *m_acknowledge = nullptr, *m_silence = nullptr, *m_shelve = nullptr,
              *m_unshelve = nullptr, *m_outOfService = nullptr, *m_backInService = nullptr;
  DialogRunner m_runDialog;
  std::function<int64_t()> m_now;
};
