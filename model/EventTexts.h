// The words of every event the panel records, for both its outputs side by side:
// the event log's English line (after the row tag) and the journal's Russian
// entry. Each text is written here once; the recorder only chooses among them.
#pragma once

#include <cstdint>
#include <vector>

#include <QDateTime>
#include <QString>

#include "journal/JournalEntry.h"

#include "device/LinkFailure.h"
#include "journal/JournalEntry.h"
#include "model/AlarmRecord.h"

// The event log's English or the journal's Russian.
enum class Language { Log, Journal };

// One event in both outputs' words.
struct EventText {
  QString log;
  QString journal;
};

// "4.2 s", "2 min 05 s", "3 h 02 min 05 s"; "4,2 с", "2 мин 05 с", "3 ч 02 мин 05 с".
QString durationText(int64_t ms, Language language);
QString formatDuration(int64_t ms);  // the event log's
// Why a link failed: "refused" / "соединение отклонено", ...
QString failureText(const ExchangeFailure& failure, Language language);
// A control value: "channel 1" / "Канал 1", "auto" / "Авто", "bypass on" / ...
QString controlText(uint8_t value, Language language = Language::Log);

// "row 3 127.0.0.1": the row as the operator counts it (1..10) and the address.
QString rowTag(int row, const QString& address);
// "row 3", "rows 3, 4", "no row" (rows 0-based in, 1-based out).
QString rowListText(const std::vector<int>& rows);
// A text off the network or typed by the operator (a device name), in double
// quotes, with its own quotes and backslashes escaped: a name cannot close the
// quotes and imitate the line's further fields.
QString quotedText(const QString& text);

// The link. connected: downMs is how long the row was without its link when it
// had one before (a "back"), or -1.
EventText connectedText(const QString& typeLabel, const QString& name, int64_t downMs);
EventText cannotConnectText(const ExchangeFailure& failure);
EventText noValidReplyText(const ExchangeFailure& failure);
// upMs: how long the link had been up.
EventText lostText(const ExchangeFailure& failure, int64_t upMs);

// A condition of a row begins or ends to hold: its journal code and words, the
// condition's name first ("input signal 1 lost" / "Сигнал 1: нет", "fan alarm on" /
// "Вентилятор: авария", "link alarm on" / "Связь: авария").
struct ConditionText {
  JournalCode code;
  EventText text;
};
ConditionText conditionText(AlarmCondition condition, bool holds);
// The alarm's name: "Вентилятор", "Сигнал 1", "БП2", ...; in the event log's words
// "fan", "signal 1", "supply 2".
QString alarmConditionName(AlarmCondition condition, Language language = Language::Journal);
// A shelf in the operator's words: "отложена до 14:30 (ремонт)", "отложена до
// нормы (ремонт)"; until: invalid for "until normal".
QString shelfWords(const QDateTime& until, const QString& reason);
// by: the operator's login; empty for a hold that ended by itself ("expired").
EventText shelvedText(AlarmCondition condition, const QDateTime& until, const QString& reason,
                      const QString& by);
EventText unshelvedText(AlarmCondition condition, const QString& by);
// A row out of service: "Выведена из работы (замена)", with its end if given.
EventText outOfServiceText(const QString& reason, const QDateTime& until, const QString& by);
EventText backInServiceText(const QString& by);
// The alarm list's and the indicators' word for a row out of service.
QString outOfServiceWords();

// A horn alarm of the device on or off: "fan alarm on" / "Вентилятор: авария".
EventText alarmText(AlarmCondition condition, bool on);
// Appended to the journal's words of the first alarm of a burst (first-out).
QString firstOutMark();
// A condition came 3 or more times within a minute: "fan chattering" /
// "Вентилятор: дребезг".
EventText chatteringText(AlarmCondition condition);
// The event log's line of an acknowledgement; the journal marks the alarm's own entry.
QString acknowledgedText(AlarmCondition condition, const QString& by);

// The operator.
EventText linkBoxText(bool ticked);
EventText syncBoxText(bool ticked);
// An option of the window's menus ("Обратная связь") ticked or cleared.
EventText optionText(const QString& option, bool ticked);
// The operator silenced the horn for a while without acknowledging.
EventText silencedText(int seconds, const QString& by);
// A channel or mode command and the rows it reached (0-based); a channel click
// names them in the log line too, since it may reach a whole group.
EventText commandText(uint8_t controlValue, const std::vector<int>& reachedRows, bool namesRows);
EventText renameText(const QString& from, const QString& to, bool sent);
// Group following sends to a member: the event log's line only.
QString groupFollowingText(int fromRow, uint8_t controlValue);

// The panel itself: the journal's entries.
QString panelStartedText(const QString& version);
// closedBy: "the operator" or the signal's name.
QString panelEndedText(const QString& closedBy, int exitCode);
