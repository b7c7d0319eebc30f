// Each event's log line and journal entry, written together.
#include "model/EventRecorder.h"

#include "model/DeviceEvents.h"
#include "model/EventTexts.h"
#include "model/LogCategories.h"
#include "model/RowDisplay.h"

namespace {

// noquote() keeps Qt from putting the whole line in quotes and escaping it; names and reasons
// inside it are already quoted by quotedText.
void logInfo(const QLoggingCategory& category, const QString& line) {
  qCInfo(category).noquote() << line;
}

void logWarning(const QLoggingCategory& category, const QString& line) {
  qCWarning(category).noquote() << line;
}

// Tags the line with the typed address, where the link's own lines use linkAddress.
QString commandLine(const RowContext& who, const QString& text) {
  return rowTag(who.row, who.typedAddress) + QStringLiteral(": ") + text;
}

}  // namespace

EventRecorder::EventRecorder(LinkEventLog::Clock clock) : m_log(std::move(clock)) {}

// Returns the new entry's id, or 0 without a journal. The other methods read 0 as "no entry", so
// they work unchanged when no journal is set. who is null for events of the whole panel, whose
// entries keep the default row, address and name.
int64_t EventRecorder::journal(const RowContext* who, JournalCode code, const QString& text,
                               std::optional<JournalSeverity> severity) const {
  if (!m_journal)
    return 0;
  JournalEntry e;
  e.code = code;
  // Without an explicit severity the code decides; alarms and a stop by the panel pass their own.
  e.severity = severity.value_or(defaultSeverity(code));
  e.text = text;
  if (who) {
    // Rows count from 0 in the program and from 1 in the entries, as in rowTag.
    e.row = who->row + 1;
    e.address = who->address;
    e.name = who->name;
  }
  return m_journal->record(std::move(e));
}

void EventRecorder::cannotConnect(const RowContext& who, const ExchangeFailure& failure) {
  const QString line = m_log.cannotConnect(who.row, who.linkAddress, failure);
  // An empty line means that m_log does not take the failure for news, and then the journal stays
  // silent too.
  if (line.isEmpty())
    return;
  logWarning(lcLink(), line);
  journal(&who, JournalCode::CannotConnect, cannotConnectText(failure).journal);
}

void EventRecorder::runEnded(const RowContext& who, const ExchangeFailure& failure, bool linked) {
  // Read before m_log is told of the loss, because the journal's text needs the connected time
  // afterwards.
  const int64_t upMs = m_log.upForMs(who.row);
  // Tries the outcomes in order: a loss that m_log has a line for is told and ends the matter.
  // Otherwise only a run without a valid reply is left to tell, and that again only if m_log gives
  // a line. A linked run for which lost() returns nothing leaves no trace.
  if (const QString line = m_log.lost(who.row, who.linkAddress, failure); !line.isEmpty()) {
    logWarning(lcLink(), line);
    // The panel's own stop is no fault of the device.
    journal(&who, JournalCode::Lost, lostText(failure, upMs).journal,
            failure.error == ExchangeError::Stopped ? std::optional(JournalSeverity::Info)
                                                    : std::nullopt);
    return;
  }
  if (linked)
    return;
  // The device took the connection but never gave a valid reply.
  if (const QString line = m_log.noValidReply(who.row, who.linkAddress, failure); !line.isEmpty()) {
    logWarning(lcLink(), line);
    journal(&who, JournalCode::NoValidReply, noValidReplyText(failure).journal);
  }
}

void EventRecorder::status(const RowContext& who, const std::optional<DeviceStatus>& before,
                           const DeviceStatus& after, bool first) {
  // The connection is told before the changes found in the same status, so that both records read
  // in order.
  if (first) {
    const QString type = typeLabel(after.type);
    logInfo(lcLink(), m_log.connected(who.row, who.linkAddress, type, after.name));
    // Only the journal half is used here, and the down time (-1: none) alters only the log half;
    // the log's line comes from m_log.connected.
    journal(&who, JournalCode::Connected, connectedText(type, after.name, -1).journal);
  }
  const QString tag = rowTag(who.row, who.linkAddress) + QStringLiteral(": ");
  for (const DeviceEvent& e : deviceEvents(before, after)) {
    if (e.condition)
      continue;  // after the chatter filter: conditionCame, conditionWent
    // The log level follows the same default severity that journal() gives the entry below, so the
    // two records agree.
    if (defaultSeverity(e.code) == JournalSeverity::Info)
      logInfo(lcLink(), tag + e.logText);
    else
      logWarning(lcLink(), tag + e.logText);
    journal(&who, e.code, e.text);
  }
}

namespace {

// The horn's alarms and the link's are the alarm category's; the device's
// signals and supplies are its link's news.
const QLoggingCategory& conditionCategory(AlarmCondition condition) {
  return soundsHorn(condition) || condition == AlarmCondition::Link ? lcAlarm() : lcLink();
}

}  // namespace

// The entry is written even when the log line is held back. The caller must keep the returned id:
// becameAlarm and conditionWent find the entry by it.
int64_t EventRecorder::conditionCame(const RowContext& who, AlarmCondition condition, bool alarm,
                                     bool firstOut) {
  const ConditionText t = conditionText(condition, true);
  // The event log tells the device's conditions while the connection it reported lasts.
  if (condition == AlarmCondition::Link || m_log.up(who.row))
    logWarning(conditionCategory(condition),
               rowTag(who.row, who.linkAddress) + QStringLiteral(": ") + t.text.log);
  // The first-out mark goes to the journal's text only. A condition that the filter holds back is
  // written as a warning, which becameAlarm can raise later.
  return journal(&who, t.code, t.text.journal + (firstOut ? firstOutMark() : QString()),
                 alarm ? JournalSeverity::Alarm : JournalSeverity::Warning);
}

void EventRecorder::conditionWent(const RowContext& who, AlarmCondition condition, int64_t entry,
                                  int64_t alarmEntry, bool told) {
  // Entries are marked cleared before the check of told, so a condition that ends unsaid does not
  // stay open in the journal.
  if (m_journal && entry != 0)
    m_journal->markCleared(entry);
  // With entry 12 and alarmEntry 12 the entry is marked once; with 12 and 20 both are marked; with
  // 0 and 20 only 20 is.
  if (m_journal && alarmEntry != 0 && alarmEntry != entry)
    m_journal->markCleared(alarmEntry);
  // An untold end writes no line and no "back" entry. The link's own condition is the exception
  // and is told in either case.
  if (!told && condition != AlarmCondition::Link)
    return;
  const ConditionText t = conditionText(condition, false);
  if (condition == AlarmCondition::Link || m_log.up(who.row))
    logInfo(conditionCategory(condition),
            rowTag(who.row, who.linkAddress) + QStringLiteral(": ") + t.text.log);
  journal(&who, t.code, t.text.journal);
}

// Changes the entry that conditionCame wrote instead of adding a second one, and writes no log
// line. Does nothing for an entry of 0.
void EventRecorder::becameAlarm(int64_t entry, bool firstOut) {
  if (m_journal && entry != 0)
    m_journal->raiseToAlarm(entry, firstOut ? firstOutMark() : QString());
}

// Unlike conditionCame, this does not ask whether the log has the connection as up: the line is
// written in either case.
void EventRecorder::chattering(const RowContext& who, AlarmCondition condition) {
  const EventText t = chatteringText(condition);
  logWarning(conditionCategory(condition),
             rowTag(who.row, who.linkAddress) + QStringLiteral(": ") + t.log);
  journal(&who, JournalCode::Chattering, t.journal);
}

// Records that already have an entry, or are acknowledged, are passed over, and their slots stay
// 0. A 0 in the result therefore means "nothing new written", not "condition does not hold".
ConditionEntries EventRecorder::released(const RowContext& who,
                                         const std::vector<AlarmRecord>& came) {
  ConditionEntries entries{};
  for (const AlarmRecord& r : came)
    if (r.journalId == 0 && !r.acknowledged())
      entries[size_t(r.condition)] = conditionCame(who, r.condition, true, r.firstOut);
  return entries;
}

// The record must already carry its shelf's end, reason and user, since the words are made from
// them.
void EventRecorder::shelved(const RowContext& who, const AlarmRecord& record) {
  const EventText t =
      shelvedText(record.condition, record.shelvedUntil, record.shelveReason, record.shelvedBy);
  logInfo(lcCommand(), commandLine(who, t.log));
  journal(&who, JournalCode::Shelved, t.journal);
}

// An empty user marks an end that nobody ordered, so the line goes to the alarm category instead
// of the command category, and the text says "expired".
void EventRecorder::unshelved(const RowContext& who, AlarmCondition condition, const QString& by) {
  const EventText t = unshelvedText(condition, by);
  logInfo(by.isEmpty() ? lcAlarm() : lcCommand(), commandLine(who, t.log));
  journal(&who, JournalCode::Unshelved, t.journal);
}

void EventRecorder::outOfService(const RowContext& who, const RowService& service) {
  const EventText t = outOfServiceText(service.reason, service.until, service.by);
  logInfo(lcCommand(), commandLine(who, t.log));
  journal(&who, JournalCode::OutOfService, t.journal);
}

// The category is chosen as in unshelved: alarm when the end time came, command when a user did
// it.
void EventRecorder::backInService(const RowContext& who, const QString& by) {
  const EventText t = backInServiceText(by);
  logInfo(by.isEmpty() ? lcAlarm() : lcCommand(), commandLine(who, t.log));
  journal(&who, JournalCode::BackInService, t.journal);
}

// Writes a log line only for the conditions that sound the horn, but acknowledges the journal
// entries of all the records. journalIds is a copy that collects the records' ids: {5} with
// records of ids 5, 0 and 7 becomes {5, 7}.
void EventRecorder::acknowledged(const std::vector<AlarmRecord>& records,
                                 const std::array<RowContext, RowCount>& rows,
                                 QList<qint64> journalIds, const QString& by) {
  for (const AlarmRecord& r : records) {
    if (soundsHorn(r.condition))
      logInfo(lcAlarm(), rowTag(r.row, rows[size_t(r.row)].address) + QStringLiteral(": ") +
                             acknowledgedText(r.condition, by));
    if (r.journalId != 0 && !journalIds.contains(r.journalId))
      journalIds << r.journalId;
  }
  // An empty list would acknowledge every open entry of the journal.
  if (m_journal && !journalIds.isEmpty())
    m_journal->acknowledge(journalIds, by);
}

void EventRecorder::linkBox(const RowContext& who, bool ticked) {
  // Whatever comes after the box was cleared is news again.
  if (!ticked)
    m_log.forget(who.row);
  const EventText t = linkBoxText(ticked);
  logInfo(lcCommand(), commandLine(who, t.log));
  journal(&who, ticked ? JournalCode::LinkBoxTicked : JournalCode::LinkBoxCleared, t.journal);
}

// Journaled under the same code as a panel option, but with the row filled in.
void EventRecorder::syncBox(const RowContext& who, bool ticked) {
  const EventText t = syncBoxText(ticked);
  logInfo(lcCommand(), commandLine(who, t.log));
  journal(&who, JournalCode::OptionChanged, t.journal);
}

// namesRows shapes the log line only; the journal's text names the rows reached in either case.
void EventRecorder::command(const RowContext& who, uint8_t value,
                            const std::vector<int>& reachedRows, bool namesRows) {
  const EventText t = commandText(value, reachedRows, namesRows);
  logInfo(lcCommand(), commandLine(who, t.log));
  journal(&who, JournalCode::Command, t.journal);
}

// Goes to the log alone, without a journal entry. target is the row that received the command,
// fromRow the leader's index from 0.
void EventRecorder::groupFollowing(const RowContext& target, int fromRow, uint8_t value) {
  logInfo(lcCommand(), rowTag(target.row, target.linkAddress) + QStringLiteral(": ") +
                           groupFollowingText(fromRow, value));
}

// Recorded even when nothing was sent; both texts then say so.
void EventRecorder::rename(const RowContext& who, const QString& from, const QString& to,
                           bool sent) {
  const EventText t = renameText(from, to, sent);
  logInfo(lcCommand(), commandLine(who, t.log));
  journal(&who, JournalCode::Rename, t.journal);
}

// Concerns the whole panel, so there is no row tag and no row in the entry.
void EventRecorder::silenced(int seconds, const QString& by) {
  const EventText t = silencedText(seconds, by);
  logInfo(lcCommand(), t.log);
  journal(nullptr, JournalCode::Silenced, t.journal);
}

void EventRecorder::option(const QString& option, bool ticked) {
  const EventText t = optionText(option, ticked);
  logInfo(lcCommand(), t.log);
  journal(nullptr, JournalCode::OptionChanged, t.journal);
}
