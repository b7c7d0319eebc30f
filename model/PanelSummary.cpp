// The panel's worst state and its words.
#include "model/PanelSummary.h"

#include <QStringList>

#include "model/RowTexts.h"
#include "protocol/Utf8.h"

// The tests run from worst to mildest and the first match wins, so their order is the priority.
// With 1 unacknowledged alarm, 2 acknowledged and 3 of 5 devices linked, the result is
// AlarmUnacknowledged.
PanelHealth PanelSummary::health() const {
  if (unacknowledged > 0)
    return PanelHealth::AlarmUnacknowledged;
  if (acknowledged > 0)
    return PanelHealth::AlarmAcknowledged;
  if (linked < ticked)
    return PanelHealth::DeviceLost;
  return PanelHealth::AllWell;
}

QString PanelSummary::text() const {
  // Unlike health(), the conditions here add up: 5 ticked, 4 linked and 1 unacknowledged alarm
  // give three lines.
  QStringList lines;
  lines << utf8("На связи: %1 из %2").arg(linked).arg(ticked);
  if (linked < ticked)
    lines << utf8("Без связи: %1").arg(ticked - linked);
  if (unacknowledged + acknowledged == 0)
    lines << utf8("Аварий нет");
  if (unacknowledged > 0)
    lines << utf8("Аварии не квитированы: %1").arg(unacknowledged);
  if (acknowledged > 0)
    lines << utf8("Аварии квитированы: %1").arg(acknowledged);
  return lines.join(QLatin1Char('\n'));
}

PanelSummary summarize(const std::vector<RowState>& rows, const AlarmBook& alarms) {
  PanelSummary s;
  for (const RowState& row : rows) {
    // Each bool adds 0 or 1. An unticked row counts in neither sum, which keeps linked at or below
    // ticked and the difference in text() from going negative.
    s.ticked += row.polled;
    s.linked += row.polled && row.linked;
  }
  for (const HornAlarm& alarm : hornAlarms(alarms)) {
    if (alarm.active)
      ++(alarm.acknowledged ? s.acknowledged : s.unacknowledged);
  }
  return s;
}

// Inactive alarms are listed too, so the result holds two entries per row, with the fan of row r
// at index 2r.
std::vector<HornAlarm> hornAlarms(const AlarmBook& alarms) {
  std::vector<HornAlarm> states;
  for (int r = 0; r < RowCount; ++r) {
    for (const AlarmCondition kind : {AlarmCondition::Fan, AlarmCondition::Temperature}) {
      const AlarmRecord& record = alarms.record(r, kind);
      states.push_back({r, kind, record.active(), record.acknowledged()});
    }
  }
  return states;
}

// Entries are matched by row and kind, not by position. With an empty earlier list, every open
// alarm counts as new.
std::vector<HornAlarm> newUnacknowledged(const std::vector<HornAlarm>& before,
                                         const std::vector<HornAlarm>& now) {
  auto isOpen = [](const HornAlarm& a) { return a.active && !a.acknowledged; };
  std::vector<HornAlarm> came;
  for (const HornAlarm& alarm : now) {
    if (!isOpen(alarm))
      continue;
    bool wasOpen = false;
    for (const HornAlarm& earlier : before)
      wasOpen =
          wasOpen || (earlier.row == alarm.row && earlier.kind == alarm.kind && isOpen(earlier));
    if (!wasOpen)
      came.push_back(alarm);
  }
  return came;
}

AlarmNotice alarmNotice(const RowState& state, int row, AlarmCondition kind) {
  // A new alarm is not acknowledged yet: the texts without acknowledgements.
  const RowTexts texts = rowTexts(state, row);
  const ControlText& indicator = kind == AlarmCondition::Fan ? texts.fan : texts.temperature;
  QString device = trimLow(state.address);
  // The name is added only while the link holds and the device has one; otherwise the address
  // stands alone.
  if (const auto status = shownStatus(state); status && !status->name.isEmpty())
    device += utf8(" «%1»").arg(status->name);
  // Both arguments are filled in one pass, so a "%2" inside a device name stays as it is.
  return {utf8("Авария: ") + indicator.name,
          utf8("Устройство %1: %2").arg(device, indicator.state)};
}
