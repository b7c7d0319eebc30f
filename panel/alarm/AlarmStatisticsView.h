// The alarm list's "Статистика" view: the alarm figures of the last 24 hours, 7
// and 30 days beside their targets, the same figures as --alarm-report. The journal
// is read on a thread of its own (a busy month is a few hundred thousand entries),
// so the window never waits for it.
#pragma once

#include <cstdint>
#include <functional>

#include <atomic>
#include <memory>
#include <thread>

#include <QWidget>

#include "model/AlarmReport.h"

class QLabel;
class QPushButton;
class QTableWidget;

class AlarmStatisticsView : public QWidget {
  Q_OBJECT
public:
  // The three periods, in the table's column order.
  static constexpr int PeriodDays[] = {1, 7, 30};

  explicit AlarmStatisticsView(QString journalPath, QWidget* parent = nullptr);
  ~AlarmStatisticsView() override;

  QTableWidget* table() const { return m_table; }
  QPushButton* refreshButton() const { return m_refresh; }
  QLabel* statusLabel() const { return m_status; }
  // The end of the periods; now unless a test says otherwise.
  void setClock(std::function<int64_t()> now) { m_now = std::move(now); }

  // Reads the journal again and fills the table when done.
  void refresh();

signals:
  void refreshed();

protected:
  bool event(QEvent* e) override;

private:
  struct Result {
    QString error;
    std::vector<AlarmReport> reports;  // one per period
  };
  void show(const Result& result);

  QString m_journalPath;
  std::function<int64_t()> m_now;
  QTableWidget* m_table = nullptr;
  QPushButton* m_refresh = nullptr;
  QLabel* m_status = nullptr;
  // The reader of the journal; one at a time, joined before the next and at the end.
  // It leaves its result here and posts an event; the release/acquire pair on
  // m_posted is what a thread checker sees of Qt's own event queue.
  std::thread m_reader;
  bool m_reading = false;
  std::unique_ptr<Result> m_result;
  std::atomic<uint64_t> m_posted{0};
};
