// Copies of the rows' state for the metrics endpoint.
#include "app/RowMetrics.h"

#include "panel/window/MainWindow.h"
#include "protocol/StatusMetrics.h"

RowMetrics::RowMetrics(MainWindow& window) {
  for (int r = 0; r < RowCount; ++r) {
    const RowController& row = window.row(r);
    // Only when something changed: a changed reply, a link made or lost, a box or
    // an address edited.
    connect(&row, &RowController::stateChanged, this,
            [this, &row](int) { copyRow(row.row(), row.state()); });
    // The alarm tick's record reaches the row's state without a change of the row.
    connect(&window.alarmTick(), &AlarmTick::alarmsChanged, this,
            [this, &window](int changed) { copyRow(changed, window.row(changed).state()); });
    copyRow(r, row.state());
  }
}

void RowMetrics::copyRow(int r, const RowState& state) {
  RowCopy copy;
  copy.ticked = state.polled;
  copy.address = trimLow(state.address).toStdString();
  copy.status = shownStatus(state);
  copy.fan = state.fanAck;
  copy.temperature = state.temperatureAck;
  const std::lock_guard lock(m_lock);
  m_rows[size_t(r)] = std::move(copy);
}

std::string journalMetrics(uint64_t droppedEntries) {
  return "# HELP qsw_panel_journal_entries_dropped_total Journal entries lost since the start "
         "because the queue to the disk was full (also journaled as entries_dropped).\n"
         "# TYPE qsw_panel_journal_entries_dropped_total counter\n"
         "qsw_panel_journal_entries_dropped_total " +
         std::to_string(droppedEntries) + "\n";
}

std::string RowMetrics::render() const {
  std::vector<StatusSample> samples;
  std::string active, unacknowledged;
  {
    const std::lock_guard lock(m_lock);
    for (int r = 0; r < RowCount; ++r) {
      const RowCopy& row = m_rows[size_t(r)];
      if (!row.ticked)
        continue;
      samples.push_back(
          {{{"row", std::to_string(r + 1)}, {"address", row.address}}, row.status, std::nullopt});
      for (const auto& [kind, ack] :
           {std::pair{"fan", row.fan}, std::pair{"temperature", row.temperature}}) {
        const std::string labels = "{row=\"" + std::to_string(r + 1) + "\",address=\"" +
                                   escapeLabelValue(row.address) + "\",alarm=\"" + kind + "\"}";
        active += "qsw_panel_alarm_active" + labels + (ack.active ? " 1\n" : " 0\n");
        unacknowledged += "qsw_panel_alarm_unacknowledged" + labels +
                          (ack.active && !ack.acknowledgedAt.isValid() ? " 1\n" : " 0\n");
      }
    }
  }
  std::string text = renderStatusMetrics(samples);
  if (active.empty())
    return text;
  text +=
      "# HELP qsw_panel_alarm_active 1 while the row's device reports this alarm on a live link.\n"
      "# TYPE qsw_panel_alarm_active gauge\n" +
      active;
  text +=
      "# HELP qsw_panel_alarm_unacknowledged 1 while this alarm is active and the operator "
      "has not acknowledged it.\n"
      "# TYPE qsw_panel_alarm_unacknowledged gauge\n" +
      unacknowledged;
  return text;
}
