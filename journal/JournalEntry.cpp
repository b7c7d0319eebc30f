// Names of the journal's codes and severities, as stored and exported.
#include "journal/JournalEntry.h"

#include <array>
#include <utility>

#include <QDateTime>

#include <pwd.h>
#include <unistd.h>

namespace {

// The size is written out, so a new code needs both a row here and a higher count. A code without
// a row gets a null string from nameOf, and the journal's code column is NOT NULL.
constexpr std::array<std::pair<JournalCode, const char*>, 38> CodeNames{{
    {JournalCode::PanelStarted, "panel_started"},
    {JournalCode::PanelEnded, "panel_ended"},
    {JournalCode::LinkBoxTicked, "link_box_ticked"},
    {JournalCode::LinkBoxCleared, "link_box_cleared"},
    {JournalCode::Connected, "connected"},
    {JournalCode::CannotConnect, "cannot_connect"},
    {JournalCode::NoValidReply, "no_valid_reply"},
    {JournalCode::Lost, "lost"},
    {JournalCode::FanAlarmOn, "fan_alarm_on"},
    {JournalCode::FanAlarmOff, "fan_alarm_off"},
    {JournalCode::TemperatureAlarmOn, "temperature_alarm_on"},
    {JournalCode::TemperatureAlarmOff, "temperature_alarm_off"},
    {JournalCode::SignalLost, "signal_lost"},
    {JournalCode::SignalBack, "signal_back"},
    {JournalCode::SupplyLost, "supply_lost"},
    {JournalCode::SupplyBack, "supply_back"},
    {JournalCode::ChannelChanged, "channel_changed"},
    {JournalCode::BypassOn, "bypass_on"},
    {JournalCode::BypassOff, "bypass_off"},
    {JournalCode::AutoOn, "auto_on"},
    {JournalCode::AutoOff, "auto_off"},
    {JournalCode::GpiOn, "gpi_on"},
    {JournalCode::GpiOff, "gpi_off"},
    {JournalCode::Command, "command"},
    {JournalCode::Rename, "rename"},
    {JournalCode::OptionChanged, "option_changed"},
    {JournalCode::Acknowledged, "acknowledged"},
    {JournalCode::LinkAlarmOn, "link_alarm_on"},
    {JournalCode::LinkAlarmOff, "link_alarm_off"},
    {JournalCode::Silenced, "silenced"},
    {JournalCode::Shelved, "shelved"},
    {JournalCode::Unshelved, "unshelved"},
    {JournalCode::OutOfService, "out_of_service"},
    {JournalCode::BackInService, "back_in_service"},
    {JournalCode::Chattering, "chattering"},
    {JournalCode::ClockJumped, "clock_jumped"},
    {JournalCode::EntriesDropped, "entries_dropped"},
    {JournalCode::ChangesCoalesced, "changes_coalesced"},
}};

// These words also stand literally in the SQL: the partial indexes, journalWhere and the
// acknowledge statement test for 'alarm', the raise for 'warning'. Changing one here alone would
// make those statements miss the new rows.
constexpr std::array<std::pair<JournalSeverity, const char*>, 3> SeverityNames{{
    {JournalSeverity::Alarm, "alarm"},
    {JournalSeverity::Warning, "warning"},
    {JournalSeverity::Info, "info"},
}};

template <typename Value, size_t N>
QString nameOf(const std::array<std::pair<Value, const char*>, N>& table, Value value) {
  for (const auto& [v, name] : table)
    if (v == value)
      return QLatin1String(name);
  return QString();
}

// The reverse scan compares whole names, case included, so "Alarm" does not match "alarm".
template <typename Value, size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, const char*>, N>& table,
                             const QString& name) {
  for (const auto& [v, n] : table)
    if (name == QLatin1String(n))
      return v;
  // Leaves the fallback to the caller: journalEntryAt reads an unknown code as Command and an
  // unknown severity as Info.
  return std::nullopt;
}

}  // namespace

QString journalCodeName(JournalCode code) { return nameOf(CodeNames, code); }

std::optional<JournalCode> journalCodeFromName(const QString& name) {
  return valueOf(CodeNames, name);
}

QString journalSeverityName(JournalSeverity severity) { return nameOf(SeverityNames, severity); }

std::optional<JournalSeverity> journalSeverityFromName(const QString& name) {
  return valueOf(SeverityNames, name);
}

// Applied by the JournalStore::record overload that takes a code; the one that takes a whole entry
// keeps the severity already set in it.
JournalSeverity defaultSeverity(JournalCode code) {
  switch (code) {
    case JournalCode::FanAlarmOn:
    case JournalCode::TemperatureAlarmOn:
    case JournalCode::SignalLost:
    case JournalCode::SupplyLost:
    case JournalCode::LinkAlarmOn:
      return JournalSeverity::Alarm;
    case JournalCode::CannotConnect:
    case JournalCode::NoValidReply:
    case JournalCode::Lost:
    case JournalCode::ChannelChanged:
    case JournalCode::BypassOn:
    case JournalCode::Chattering:
    case JournalCode::ClockJumped:
    case JournalCode::EntriesDropped:
      // A warning can still become an alarm through raiseToAlarm, whose UPDATE matches only rows
      // stored as 'warning'.
      return JournalSeverity::Warning;
    // A new code lands here without notice. writeBatch remembers no reference for Info entries, so
    // a later batch cannot clear or raise one by the negative id that record returned.
    default:
      return JournalSeverity::Info;
  }
}

// Wall time, which can be set back or forward; record checks it against the steady clock.
int64_t journalNow() { return QDateTime::currentMSecsSinceEpoch(); }

QString loginName() {
  // Looks up the effective user. The result lies in storage that a later getpwuid call may
  // overwrite, so the name is copied at once.
  if (const passwd* user = getpwuid(geteuid()))
    return QString::fromLocal8Bit(user->pw_name);
  // Without a passwd entry USER is taken, and only if that is unset a text such as "uid 1000".
  return qEnvironmentVariable("USER", QStringLiteral("uid %1").arg(geteuid()));
}
