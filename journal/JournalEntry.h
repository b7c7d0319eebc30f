// One entry of the operator's journal: when, which row and device, what happened
// (a stable code for programs and the Russian words for the operator), how much it
// matters, and for an alarm when it cleared and who acknowledged it.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

// The codes are stored and exported by name (journalCodeName), so their order here
// may change; a name never does.
enum class JournalCode {
  PanelStarted,
  PanelEnded,
  LinkBoxTicked,
  LinkBoxCleared,
  Connected,
  CannotConnect,
  NoValidReply,
  Lost,
  FanAlarmOn,
  FanAlarmOff,
  TemperatureAlarmOn,
  TemperatureAlarmOff,
  SignalLost,
  SignalBack,
  SupplyLost,
  SupplyBack,
  ChannelChanged,
  BypassOn,
  BypassOff,
  AutoOn,
  AutoOff,
  GpiOn,
  GpiOff,
  Command,
  Rename,
  OptionChanged,
  Acknowledged,
  // Alarm management: the link alarm, the horn silenced, alarms shelved and rows
  // taken out of service (entries whose cleared time is when the hold ended), and
  // a condition found chattering.
  LinkAlarmOn,
  LinkAlarmOff,
  Silenced,
  Shelved,
  Unshelved,
  OutOfService,
  BackInService,
  Chattering,
  // The journal's own: the wall clock moved by more than a minute between two
  // entries, entries lost to a full queue (the count in the text), and a burst of
  // one row's condition written as one entry.
  ClockJumped,
  EntriesDropped,
  ChangesCoalesced,
};

enum class JournalSeverity { Alarm, Warning, Info };

// "panel_started", "fan_alarm_on", ...
QString journalCodeName(JournalCode code);
std::optional<JournalCode> journalCodeFromName(const QString& name);
// "alarm", "warning", "info".
QString journalSeverityName(JournalSeverity severity);
std::optional<JournalSeverity> journalSeverityFromName(const QString& name);
// The severity an event of this code has unless the caller knows better: the
// *_on / *_lost codes of the device's own faults are alarms.
JournalSeverity defaultSeverity(JournalCode code);

struct JournalEntry {
  int64_t id = 0;      // given by SQLite when the entry is written; 0 before
  int64_t timeMs = 0;  // UTC, milliseconds since 1970
  int row = 0;         // 1..10; 0 for the panel as a whole
  QString address;
  QString name;  // the device's name as last reported
  JournalCode code = JournalCode::Command;
  JournalSeverity severity = JournalSeverity::Info;
  QString text;  // what the operator reads, in Russian
  // Alarms only; 0 / empty while not (yet) known.
  int64_t clearedAtMs = 0;
  int64_t acknowledgedAtMs = 0;
  QString acknowledgedBy;
};

// Now, in UTC milliseconds.
int64_t journalNow();
// The login name of the user running the panel, for acknowledgements.
QString loginName();
