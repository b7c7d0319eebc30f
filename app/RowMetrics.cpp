// Copies of the rows' state for the metrics endpoint.
#include "app/RowMetrics.h"

#include "panel/window/MainWindow.h"
#include "protocol/StatusMetrics.h"

RowMetrics::RowMetrics(MainWindow& window) {
  for (int r = 0; r < RowCount; ++r) {
    // Only when something changed: a changed reply, a link made or lost, a box or
    // an address edited.
    connect(&window.row(r), &RowController::stateChanged, this, &RowMetrics::copyRow);
    copyRow(r, window.row(r).state());
    copyAlarms(r, window.alarmTick().alarms().row(r));
  }
  connect(&window.alarmTick(), &AlarmTick::alarmsChanged, this, &RowMetrics::copyAlarms);
  connect(&window.alarmTick(), &AlarmTick::silenceChanged, this, [this](const QDateTime& until) {
    const std::lock_guard lock(m_lock);
    m_silencedUntilMs = until.isValid() ? until.toMSecsSinceEpoch() : 0;
  });
}

void RowMetrics::copyRow(int r, const RowState& state) {
  std::string address = trimLow(state.address).toStdString();
  std::optional<DeviceStatus> status = shownStatus(state);
  const std::lock_guard lock(m_lock);
  RowCopy& copy = m_rows[size_t(r)];
  copy.ticked = state.polled;
  copy.address = std::move(address);
  copy.status = std::move(status);
}

void RowMetrics::copyAlarms(int r, const RowAlarms& alarms) {
  const std::lock_guard lock(m_lock);
  m_rows[size_t(r)].fan = alarms[size_t(AlarmCondition::Fan)].state;
  m_rows[size_t(r)].temperature = alarms[size_t(AlarmCondition::Temperature)].state;
  for (const AlarmRecord& record : alarms)
    m_rows[size_t(r)].states[size_t(record.condition)] = record.state;
}

namespace {

// The state's name in the metrics' labels; the alarm's is its stored name.

const char* stateLabel(AlarmState state) {
  switch (state) {
    case AlarmState::ActiveUnacknowledged:
      return "active_unacknowledged";
    case AlarmState::ActiveAcknowledged:
      return "active_acknowledged";
    case AlarmState::ReturnedUnacknowledged:
      return "returned_unacknowledged";
    case AlarmState::Shelved:
      return "shelved";
    case AlarmState::OutOfService:
      return "out_of_service";
    case AlarmState::Normal:
      break;
  }
  return "normal";
}

}  // namespace

std::string journalMetrics(uint64_t droppedEntries) {
  return "# HELP qsw_panel_journal_entries_dropped_total Journal entries lost since the start "
         "because the queue to the disk was full (also journaled as entries_dropped).\n"
         "# TYPE qsw_panel_journal_entries_dropped_total counter\n"
         "qsw_panel_journal_entries_dropped_total " +
         std::to_string(droppedEntries) + "\n";
}

std::string RowMetrics::render() const {
  std::vector<StatusSample> samples;
  std::string active, unacknowledged, states;
  int64_t silencedUntilMs = 0;
  {
    silencedUntilMs = m_silencedUntilMs;
    const std::lock_guard lock(m_lock);
    for (int r = 0; r < RowCount; ++r) {
      const RowCopy& row = m_rows[size_t(r)];
      if (!row.ticked)
        continue;
      samples.push_back(
          {{{"row", std::to_string(r + 1)}, {"address", row.address}}, row.status, std::nullopt});
      for (const auto& [kind, state] :
           {std::pair{"fan", row.fan}, std::pair{"temperature", row.temperature}}) {
        const std::string labels = "{row=\"" + std::to_string(r + 1) + "\",address=\"" +
                                   escapeLabelValue(row.address) + "\",alarm=\"" + kind + "\"}";
        const bool on =
            state == AlarmState::ActiveUnacknowledged || state == AlarmState::ActiveAcknowledged;
        active += "qsw_panel_alarm_active" + labels + (on ? " 1\n" : " 0\n");
        unacknowledged += "qsw_panel_alarm_unacknowledged" + labels +
                          (state == AlarmState::ActiveUnacknowledged ? " 1\n" : " 0\n");
      }
      // Each alarm that is not normal, by its state.
      for (int c = 0; c < AlarmConditionCount; ++c) {
        if (row.states[size_t(c)] == AlarmState::Normal)
          continue;
        states += "qsw_panel_alarm_state{row=\"" + std::to_string(r + 1) + "\",alarm=\"" +
                  alarmConditionKey(AlarmCondition(c)).toStdString() + "\",state=\"" +
                  stateLabel(row.states[size_t(c)]) + "\"} 1\n";
      }
    }
  }
  std::string text = renderStatusMetrics(samples);
  text +=
      "# HELP qsw_panel_silenced_until_seconds When the horn's silence (\"Тишина\") ends, in "
      "seconds since 1970; 0 while it is not silenced.\n"
      "# TYPE qsw_panel_silenced_until_seconds gauge\n"
      "qsw_panel_silenced_until_seconds " +
      std::to_string(silencedUntilMs / 1000) + "\n";
  if (!states.empty())
    text +=
        "# HELP qsw_panel_alarm_state 1 for each alarm of a ticked row that is not normal, "
        "labelled with its state.\n"
        "# TYPE qsw_panel_alarm_state gauge\n" +
        states;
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
