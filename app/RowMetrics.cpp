// Copies of the rows' state for the metrics endpoint.
#include "app/RowMetrics.h"

#include <algorithm>

#include "panel/window/MainWindow.h"
#include "protocol/StatusMetrics.h"

// Keeps copies of the rows' states, alarms and service flags and renders them as Prometheus text.
// The constructor takes over what stands at the start; later changes arrive through the window's
// signals, by way of copyRow, copyAlarms and two small handlers. The copies, the end of the
// silence and the activation counters are shared under m_lock, so render() can run on another
// thread without touching the window's objects.
RowMetrics::RowMetrics(MainWindow& window) {
  for (int r = 0; r < RowCount; ++r) {
    // Only when something changed: a changed reply, a link made or lost, a box or
    // an address edited.
    connect(&window.row(r), &RowController::stateChanged, this, &RowMetrics::copyRow);
    copyRow(r, window.row(r).state());
    // Alarms already standing at the start fill the copies but are not counted as activations;
    // only those delivered by alarmsChanged are.
    copyAlarms(r, window.alarmTick().alarms().row(r), false);
    m_rows[size_t(r)].outOfService = window.alarmTick().alarms().isOutOfService(r);
  }
  connect(&window.alarmTick(), &AlarmTick::serviceChanged, this, [this](int r, bool out) {
    const std::lock_guard lock(m_lock);
    m_rows[size_t(r)].outOfService = out;
  });
  connect(&window.alarmTick(), &AlarmTick::alarmsChanged, this,
          [this](int r, const RowAlarms& alarms) { copyAlarms(r, alarms); });
  connect(&window.alarmTick(), &AlarmTick::silenceChanged, this, [this](const QDateTime& until) {
    const std::lock_guard lock(m_lock);
    // An invalid time means that no silence is running. It becomes 0, the value the metric's help
    // text promises for that case.
    m_silencedUntilMs = until.isValid() ? until.toMSecsSinceEpoch() : 0;
  });
}

void RowMetrics::copyRow(int r, const RowState& state) {
  std::string address = trimLow(state.address).toStdString();
  std::optional<DeviceStatus> status = shownStatus(state);
  // The address and status are prepared before the lock is taken and only moved in under it, which
  // keeps the time a scrape may have to wait short.
  const std::lock_guard lock(m_lock);
  RowCopy& copy = m_rows[size_t(r)];
  copy.ticked = state.polled;
  copy.address = std::move(address);
  copy.status = std::move(status);
}

namespace {

bool isActive(AlarmState state) {
  return state == AlarmState::ActiveUnacknowledged || state == AlarmState::ActiveAcknowledged;
}

// A new alarm of its condition: active now, and before neither active nor on a
// shelf (whose end brings back the alarm that was there, no new one). A row back
// in service brings new alarms, as the journal tells them.
bool came(AlarmState before, AlarmState now) {
  // A return from ReturnedUnacknowledged to ActiveUnacknowledged counts as new, while an
  // acknowledgement, ActiveUnacknowledged to ActiveAcknowledged, does not, because the alarm was
  // active before.
  return isActive(now) && !isActive(before) && before != AlarmState::Shelved;
}

}  // namespace

void RowMetrics::copyAlarms(int r, const RowAlarms& alarms, bool counted) {
  const std::lock_guard lock(m_lock);
  RowCopy& copy = m_rows[size_t(r)];
  for (const AlarmRecord& record : alarms) {
    AlarmState& state = copy.states[size_t(record.condition)];
    // The copy still holds the previous state here, so this test must come before the assignment
    // below. Delivering the same states twice therefore counts nothing the second time.
    if (counted && came(state, record.state))
      ++m_activations[size_t(alarmPriority(record.condition))];
    state = record.state;
  }
}

namespace {

// The priorities' names in the metrics' labels, in AlarmPriority order.
const char* const PriorityLabels[] = {"high", "medium"};
// Medium's number plus one must equal the number of labels, 1 + 1 = 2, because render() picks a
// label by the priority's number.
static_assert(size_t(AlarmPriority::Medium) + 1 == std::size(PriorityLabels));

// The switch has no default, so a compiler that checks enum switches can point out a state added
// later. Normal shares the final return with values outside the enum.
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

// Works from its argument alone and so needs no lock. The result is a complete metric ending in a
// newline.
std::string journalMetrics(uint64_t droppedEntries) {
  return "# HELP qsw_panel_journal_entries_dropped_total Journal entries lost since the start "
         "because the queue to the disk was full (also journaled as entries_dropped).\n"
         "# TYPE qsw_panel_journal_entries_dropped_total counter\n"
         "qsw_panel_journal_entries_dropped_total " +
         std::to_string(droppedEntries) + "\n";
}

std::string RowMetrics::render() const {
  std::vector<StatusSample> samples;
  // The text format wants all lines of one metric together, but the loop goes row by row. Each
  // metric's lines are therefore gathered in a string of their own and put under their header
  // afterwards.
  std::string active, unacknowledged, states, outOfService;
  int64_t silencedUntilMs = 0;
  int shelved = 0, rowsOutOfService = 0;
  std::array<uint64_t, PriorityCount> activations{};
  {
    const std::lock_guard lock(m_lock);
    silencedUntilMs = m_silencedUntilMs;
    activations = m_activations;
    for (int r = 0; r < RowCount; ++r) {
      const RowCopy& row = m_rows[size_t(r)];
      // Both totals are taken before the check for ticked rows, so shelved alarms and service
      // flags of unticked rows count too.
      shelved += int(std::count(row.states.begin(), row.states.end(), AlarmState::Shelved));
      rowsOutOfService += row.outOfService ? 1 : 0;
      // A rule joins on it for every row it alerts on: each ticked row has it.
      if (row.ticked || row.outOfService)
        outOfService += "qsw_panel_row_out_of_service{row=\"" + std::to_string(r + 1) +
                        "\",address=\"" + escapeLabelValue(row.address) + "\"} " +
                        (row.outOfService ? "1\n" : "0\n");
      // An unticked row gives no status or alarm samples. If it is out of service, its own line
      // above is all that names it.
      if (!row.ticked)
        continue;
      samples.push_back(
          {{{"row", std::to_string(r + 1)}, {"address", row.address}}, row.status, std::nullopt});
      for (const auto& [kind, condition] :
           {std::pair{"fan", AlarmCondition::Fan},
            std::pair{"temperature", AlarmCondition::Temperature}}) {
        const AlarmState state = row.states[size_t(condition)];
        const std::string labels = "{row=\"" + std::to_string(r + 1) + "\",address=\"" +
                                   escapeLabelValue(row.address) + "\",alarm=\"" + kind + "\"}";
        active += "qsw_panel_alarm_active" + labels + (isActive(state) ? " 1\n" : " 0\n");
        unacknowledged += "qsw_panel_alarm_unacknowledged" + labels +
                          (state == AlarmState::ActiveUnacknowledged ? " 1\n" : " 0\n");
      }
      // Each alarm that is not normal, by its state.
      for (int c = 0; c < AlarmConditionCount; ++c) {
        // Normal alarms get no line, so a series disappears when its alarm returns to normal
        // instead of dropping to 0.
        if (row.states[size_t(c)] == AlarmState::Normal)
          continue;
        // copyAlarms files states by the condition's number, while this loop goes by position, so
        // AlarmConditions must list the conditions in the order of their numbers.
        states += "qsw_panel_alarm_state{row=\"" + std::to_string(r + 1) + "\",alarm=\"" +
                  alarmConditionKey(AlarmConditions[size_t(c)]).toStdString() + "\",state=\"" +
                  stateLabel(row.states[size_t(c)]) + "\"} 1\n";
      }
    }
  }
  std::string text = renderStatusMetrics(samples);
  // From here on only local copies are used, so the lock is already free while the text is put
  // together. The division drops the fraction of a second: 1500 ms gives 1.
  text +=
      "# HELP qsw_panel_silenced_until_seconds When the horn's silence (\"Тишина\") ends, in "
      "seconds since 1970; 0 while it is not silenced.\n"
      "# TYPE qsw_panel_silenced_until_seconds gauge\n"
      "qsw_panel_silenced_until_seconds " +
      std::to_string(silencedUntilMs / 1000) + "\n";
  text +=
      "# HELP qsw_panel_rows_out_of_service Rows the operator has taken out of service "
      "(\"Вывести из работы…\"): polled and shown, their alarms never sound.\n"
      "# TYPE qsw_panel_rows_out_of_service gauge\n"
      "qsw_panel_rows_out_of_service " +
      std::to_string(rowsOutOfService) + "\n";
  if (!outOfService.empty())
    text +=
        "# HELP qsw_panel_row_out_of_service 1 while the row is out of service, for each "
        "ticked row and each row out of service.\n"
        "# TYPE qsw_panel_row_out_of_service gauge\n" +
        outOfService;
  text +=
      "# HELP qsw_panel_alarms_shelved Alarms the operator has shelved (\"Отложить…\"): they "
      "do not sound until their shelf ends.\n"
      "# TYPE qsw_panel_alarms_shelved gauge\n"
      "qsw_panel_alarms_shelved " +
      std::to_string(shelved) + "\n";
  text +=
      "# HELP qsw_panel_alarm_activations_total Alarms that came since the panel started, by "
      "priority (high ones sound the horn); shelved alarms and rows out of service add none.\n"
      "# TYPE qsw_panel_alarm_activations_total counter\n";
  // Every priority is written even at 0, so a counter's series exists before its first alarm and
  // the step from 0 to 1 can be seen.
  for (size_t p = 0; p < PriorityCount; ++p)
    text += std::string("qsw_panel_alarm_activations_total{priority=\"") + PriorityLabels[p] +
            "\"} " + std::to_string(activations[p]) + "\n";
  if (!states.empty())
    text +=
        "# HELP qsw_panel_alarm_state 1 for each alarm of a ticked row that is not normal, "
        "labelled with its state.\n"
        "# TYPE qsw_panel_alarm_state gauge\n" +
        states;
  // Each ticked row adds two lines to both active and unacknowledged, so the two are empty
  // together, exactly when no row is ticked. One test serves for both and keeps headers without
  // samples out of the text.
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
