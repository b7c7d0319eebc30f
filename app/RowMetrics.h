// The panel's device state for its own Prometheus endpoint: a copy of each
// row's state and of its alarm records, taken on the UI thread when they change
// (never per reply), and rendered as exposition text on any thread when a scrape
// asks for it.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include <QObject>

#include "protocol/DeviceStatus.h"
#include "model/AlarmRecord.h"
#include "model/RowState.h"

class MainWindow;

// The journal's family: entries dropped since the start because its queue was full.
std::string journalMetrics(uint64_t droppedEntries);

class RowMetrics : public QObject {
  Q_OBJECT
public:
  // Follows the window's rows from now on; the window must outlive this object.
  explicit RowMetrics(MainWindow& window);

  // Any thread: qsw_* metrics of every ticked row, labelled row (1..10) and address,
  // and the panel's active and unacknowledged alarms per row, labelled alarm; the
  // rows out of service, the shelved alarms, and the alarms that came since the
  // start by priority.
  std::string render() const;

private:
  struct RowCopy {
    bool ticked = false;
    std::string address;
    std::optional<DeviceStatus> status;                    // none while the row has no link
    std::array<AlarmState, AlarmConditionCount> states{};  // every alarm's, in condition order
    bool outOfService = false;
  };
  void copyRow(int r, const RowState& state);
  // counted: alarms that became active since the last copy count as activations
  // (not those already active when this object is made).
  void copyAlarms(int r, const RowAlarms& alarms, bool counted = true);

  mutable std::mutex m_lock;
  std::array<RowCopy, RowCount> m_rows;
  int64_t m_silencedUntilMs = 0;  // 0 while the horn is not silenced
  // Alarms that came (became active, unacknowledged) since the start, by AlarmPriority.
  static constexpr size_t PriorityCount = 2;
  std::array<uint64_t, PriorityCount> m_activations{};
};
