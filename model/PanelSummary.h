// The whole panel at a glance, for the tray icon and the desktop's notifications:
// the worst state of the rows, the counts behind it, and a new alarm in words.
#pragma once

#include <vector>

#include <QString>

#include "model/AlarmRecord.h"
#include "model/RowState.h"

// Worst last: the tray icon shows the worst that any row is in.
enum class PanelHealth {
  AllWell,              // every ticked row has its device, no alarm
  DeviceLost,           // a ticked row has no device
  AlarmAcknowledged,    // an alarm is active, every one acknowledged
  AlarmUnacknowledged,  // an alarm is active that nobody acknowledged
};

struct PanelSummary {
  int ticked = 0;          // rows whose link box is ticked
  int linked = 0;          // of them, with their device
  int acknowledged = 0;    // active alarms, acknowledged
  int unacknowledged = 0;  // active alarms, not acknowledged
  PanelHealth health() const;
  // The tray icon's tool tip: the counts in words, one line each.
  QString text() const;
  bool operator==(const PanelSummary&) const = default;
};

// The rows' states and their alarm records.
PanelSummary summarize(const std::vector<RowState>& rows, const AlarmBook& alarms);

// One horn alarm of a row as it is now.
struct HornAlarm {
  int row = 0;
  AlarmCondition kind = AlarmCondition::Fan;
  bool active = false;
  bool acknowledged = false;
};

// The alarms of the rows, row by row, fan before temperature.
std::vector<HornAlarm> hornAlarms(const AlarmBook& alarms);
// Those that are active and unacknowledged now but were not before (a new
// alarm, or one that came back): the alarms to tell the desktop about.
std::vector<HornAlarm> newUnacknowledged(const std::vector<HornAlarm>& before,
                                         const std::vector<HornAlarm>& now);

// A desktop notification's words for an alarm of a row.
struct AlarmNotice {
  QString summary;  // "Авария: Строка 3, Вентилятор"
  QString body;  // "Устройство 10.1.4.23 «Зал 2»: авария, не квитирована"
};
AlarmNotice alarmNotice(const RowState& state, int row, AlarmCondition kind);
