// The event log's and the journal's words, one table per kind of event.
#include "model/EventTexts.h"

#include <QStringList>

#include <iterator>

#include "protocol/Frame.h"
#include "protocol/Utf8.h"

namespace {

// A pair of words, English first.
struct Words {
  // Both point at string literals in UTF-8; in() and the other readers pass them through utf8(),
  // because the journal's words are not Latin-1.
  const char* log;
  const char* journal;
  QString in(Language language) const { return utf8(language == Language::Log ? log : journal); }
};

struct DurationWords {
  QChar decimal;
  Words seconds, minutes, hours;
};
// The decimal mark here is the log's; durationText puts a comma for the journal.
const DurationWords Units{u'.', {"s", "с"}, {"min", "мин"}, {"h", "ч"}};

struct FailureWords {
  FailureReason reason;
  Words words;  // %1: the system's text, for the reasons that carry it
};
// Looked up by reason, so the order of the rows does not matter. Text with "%1" makes failureText
// ask for the system's message; text without it is used as it stands.
const FailureWords Failures[] = {
    {FailureReason::Unknown, {"no reason known", "причина неизвестна"}},
    {FailureReason::Refused, {"refused", "соединение отклонено"}},
    {FailureReason::ConnectTimeout, {"timed out", "устройство не отвечает на соединение"}},
    {FailureReason::NoRoute, {"no route", "нет маршрута"}},
    {FailureReason::InvalidAddress, {"invalid address", "неверный адрес"}},
    {FailureReason::ConnectError, {"%1", "ошибка соединения (%1)"}},
    {FailureReason::SendError, {"send failed (%1)", "ошибка отправки (%1)"}},
    {FailureReason::NoReply, {"no valid reply in time", "нет правильного ответа вовремя"}},
    {FailureReason::Closed, {"closed by the device", "устройство закрыло соединение"}},
    {FailureReason::BadReply,
     {"bad checksum or length", "ответ с неверной длиной или контрольной суммой"}},
    {FailureReason::ReceiveError, {"receive failed (%1)", "ошибка приёма (%1)"}},
    {FailureReason::Stopped, {"stopped by the panel", "остановлено панелью"}},
};

struct ControlWords {
  uint8_t value;
  Words words;
};
// A value without a row here is still worded, as its number, by controlText.
const ControlWords Controls[] = {
    {ControlValue::Channel1, {"channel 1", "Канал 1"}},
    {ControlValue::Channel2, {"channel 2", "Канал 2"}},
    {ControlValue::Auto, {"auto", "Авто"}},
    {ControlValue::BypassOn, {"bypass on", "Обход включить"}},
    {ControlValue::BypassOff, {"bypass off", "Обход выключить"}},
};

// For fixed wordings only: nothing is filled in, so a "%1" would reach the reader as it is.
EventText both(const Words& words) { return {utf8(words.log), utf8(words.journal)}; }

}  // namespace

// Three shapes by size: tenths of a second below a minute, minutes and seconds below an hour, then
// hours in front. 59990 ms gives "59.9 s", 65000 gives "1 min 05 s" and 3665000 gives "1 h 01 min
// 05 s". A negative time counts as 0 and reads "0.0 s".
QString durationText(int64_t ms, Language language) {
  const QString s = Units.seconds.in(language);
  if (ms < 0)
    ms = 0;
  if (ms < 60000)  // tenths cut, not rounded: 59.99 s must not read "60.0 s"
    return QStringLiteral("%1%2%3 %4")
        .arg(ms / 1000)
        .arg(language == Language::Log ? Units.decimal : QChar(u','))
        .arg((ms % 1000) / 100)
        .arg(s);
  const int64_t seconds = ms / 1000;
  const QString minSec =
      QStringLiteral("%1 %2 %3 %4")
          .arg((seconds / 60) % 60, seconds >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
          .arg(Units.minutes.in(language))
          .arg(seconds % 60, 2, 10, QLatin1Char('0'))
          .arg(s);
  if (seconds < 3600)
    return minSec;
  return QStringLiteral("%1 %2 ").arg(seconds / 3600).arg(Units.hours.in(language)) + minSec;
}

QString formatDuration(int64_t ms) { return durationText(ms, Language::Log); }

// The log's words come from describeFailure; the table serves the journal. A reason without a row
// gives an empty string, so a new FailureReason needs its row, or the journal's sentence ends
// after the colon.
QString failureText(const ExchangeFailure& failure, Language language) {
  if (language == Language::Log)
    return describeFailure(failure);
  const FailureReason reason = failureReason(failure);
  for (const FailureWords& f : Failures)
    if (f.reason == reason) {
      const QString words = f.words.in(language);
      // arg() is called only where there is a place for it, since Qt warns about an argument with
      // no marker to replace.
      return words.contains(QLatin1String("%1")) ? words.arg(systemText(failure)) : words;
    }
  return QString();
}

// An unlisted value, say 7, reads "control 7" in the log and "7" in the journal, so no command
// goes unnamed.
QString controlText(uint8_t value, Language language) {
  for (const ControlWords& c : Controls)
    if (c.value == value)
      return c.words.in(language);
  return language == Language::Log ? QStringLiteral("control %1").arg(value)
                                   : QString::number(value);
}

// Takes the row's index from 0 and shows it from 1: index 2 without an address gives "row 3 (no
// address)".
QString rowTag(int row, const QString& address) {
  return QStringLiteral("row %1 %2")
      .arg(row + 1)
      .arg(address.isEmpty() ? QStringLiteral("(no address)") : address);
}

// Indexes 0 and 2 give "rows 1, 3", index 4 alone gives "row 5".
QString rowListText(const std::vector<int>& rows) {
  if (rows.empty())
    return QStringLiteral("no row");
  QStringList numbers;
  for (int r : rows)
    numbers << QString::number(r + 1);
  return (rows.size() == 1 ? QStringLiteral("row ") : QStringLiteral("rows ")) +
         numbers.join(QStringLiteral(", "));
}

QString quotedText(const QString& text) {
  QString quoted = text;
  // Backslashes must be doubled first. In the other order the ones just put before the quotes
  // would be doubled too, and the quote would end the text early.
  quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
  return u'"' + quoted + u'"';
}

// A down time of 0 or more makes the log say "back after", a negative one "connected"; the
// journal's sentence is the same for both.
EventText connectedText(const QString& typeLabel, const QString& name, int64_t downMs) {
  const QString how = downMs >= 0 ? QStringLiteral("back after %1").arg(formatDuration(downMs))
                                  : QStringLiteral("connected");
  // Both values go into one arg() call, which fills the markers in a single pass. With chained
  // calls a "%2" inside the type label would be taken for the name's place. The other texts with
  // free words in them follow the same rule.
  return {how + QStringLiteral(", type %1, name %2").arg(quotedText(typeLabel), quotedText(name)),
          utf8("На связи: тип «%1», имя «%2»").arg(typeLabel, name)};
}

EventText cannotConnectText(const ExchangeFailure& failure) {
  return {QStringLiteral("cannot connect: ") + failureText(failure, Language::Log),
          utf8("Нет связи: ") + failureText(failure, Language::Journal)};
}

EventText noValidReplyText(const ExchangeFailure& failure) {
  return {QStringLiteral("no valid reply: ") + failureText(failure, Language::Log),
          utf8("Нет правильного ответа: ") + failureText(failure, Language::Journal)};
}

// The connected time is worded once per language, because units and decimal mark differ.
EventText lostText(const ExchangeFailure& failure, int64_t upMs) {
  const QString logUp = durationText(upMs, Language::Log);
  const QString journalUp = durationText(upMs, Language::Journal);
  // A stop by the panel is told without a reason, as the sentence itself says who ended the link.
  if (failure.error == ExchangeError::Stopped)
    return {QStringLiteral("disconnected by the panel after %1 connected").arg(logUp),
            utf8("Связь разорвана панелью после %1 на связи").arg(journalUp)};
  return {
      QStringLiteral("lost after %1 connected: %2").arg(logUp, failureText(failure, Language::Log)),
      utf8("Связь потеряна после %1 на связи: %2")
          .arg(journalUp, failureText(failure, Language::Journal))};
}

namespace {

// Each condition's name and how it begins and ends to hold, in both languages;
// the journal's name is what the alarm report tells conditions apart by.
struct ConditionWords {
  AlarmCondition condition;
  Words name;
  JournalCode on, off;
  Words holds, ends;
};
// The two signals share their codes, and so do the two supplies. The number is only in the name,
// so a reader of entries cannot tell input 1 from input 2 by the code alone.
const ConditionWords Conditions[] = {
    {AlarmCondition::Fan,
     {"fan", "Вентилятор"},
     JournalCode::FanAlarmOn,
     JournalCode::FanAlarmOff,
     {"alarm on", "авария"},
     {"alarm off", "норма"}},
    {AlarmCondition::Temperature,
     {"temperature", "Температура"},
     JournalCode::TemperatureAlarmOn,
     JournalCode::TemperatureAlarmOff,
     {"alarm on", "авария"},
     {"alarm off", "норма"}},
    {AlarmCondition::Signal1,
     {"input signal 1", "Сигнал 1"},
     JournalCode::SignalLost,
     JournalCode::SignalBack,
     {"lost", "нет"},
     {"back", "есть"}},
    {AlarmCondition::Signal2,
     {"input signal 2", "Сигнал 2"},
     JournalCode::SignalLost,
     JournalCode::SignalBack,
     {"lost", "нет"},
     {"back", "есть"}},
    {AlarmCondition::Power1,
     {"power supply 1", "БП1"},
     JournalCode::SupplyLost,
     JournalCode::SupplyBack,
     {"lost", "нет"},
     {"back", "есть"}},
    {AlarmCondition::Power2,
     {"power supply 2", "БП2"},
     JournalCode::SupplyLost,
     JournalCode::SupplyBack,
     {"lost", "нет"},
     {"back", "есть"}},
    {AlarmCondition::Link,
     {"link", "Связь"},
     JournalCode::LinkAlarmOn,
     JournalCode::LinkAlarmOff,
     {"alarm on", "авария"},
     {"alarm off", "норма"}},
};

// A condition without a row takes the first one, the fan's words and codes. A new AlarmCondition
// must therefore get its row in the table above.
const ConditionWords& conditionWords(AlarmCondition condition) {
  for (const ConditionWords& c : Conditions)
    if (c.condition == condition)
      return c;
  return Conditions[0];
}

// Who ended a hold: the operator, or nobody ("expired": its time ran out).
QString endedBy(const QString& by) { return by.isEmpty() ? QStringLiteral("expired") : by; }

// Gives no date, which is enough for a shelf's end; outOfServiceText writes the date as well.
QString clockTime(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm")); }

}  // namespace

// holds picks the code and the ending together, so they cannot disagree. Signal1 with true gives
// SignalLost, "input signal 1 lost" and "Сигнал 1: нет"; with false it gives SignalBack and the
// "back" words.
ConditionText conditionText(AlarmCondition condition, bool holds) {
  const ConditionWords& c = conditionWords(condition);
  const Words& how = holds ? c.holds : c.ends;
  return {holds ? c.on : c.off,
          {QStringLiteral("%1 %2").arg(utf8(c.name.log), utf8(how.log)),
           QStringLiteral("%1: %2").arg(utf8(c.name.journal), utf8(how.journal))}};
}

EventText alarmText(AlarmCondition condition, bool on) { return conditionText(condition, on).text; }

// Starts with a space because it is added directly to the end of an entry's text, both in
// conditionCame and in raiseToAlarm.
QString firstOutMark() { return utf8(" (первая)"); }

EventText chatteringText(AlarmCondition condition) {
  const Words& name = conditionWords(condition).name;
  return {QStringLiteral("%1 chattering").arg(utf8(name.log)),
          utf8("%1: дребезг").arg(utf8(name.journal))};
}

QString alarmConditionName(AlarmCondition condition, Language language) {
  return conditionWords(condition).name.in(language);
}

// An invalid time stands for a shelf that lasts until the condition clears, and reads "до нормы"
// instead of a clock time.
QString shelfWords(const QDateTime& until, const QString& reason) {
  return utf8("отложена до %1 (%2)")
      .arg(until.isValid() ? clockTime(until) : utf8("нормы"), reason);
}

// The journal half takes its middle part from shelfWords, so a change of those words changes the
// entries too. The reason is free text and is quoted in the log; the user's name is not.
EventText shelvedText(AlarmCondition condition, const QDateTime& until, const QString& reason,
                      const QString& by) {
  return {QStringLiteral("%1 alarm shelved until %2 by %3: %4")
              .arg(alarmConditionName(condition, Language::Log),
                   until.isValid() ? clockTime(until) : QStringLiteral("normal"), by,
                   quotedText(reason)),
          utf8("%1: %2, %3").arg(alarmConditionName(condition), shelfWords(until, reason), by)};
}

// by is empty when nobody took the alarm off the shelf; endedBy then puts "expired" into both
// texts, the journal's included.
EventText unshelvedText(AlarmCondition condition, const QString& by) {
  return {QStringLiteral("%1 alarm unshelved (%2)")
              .arg(alarmConditionName(condition, Language::Log), endedBy(by)),
          utf8("%1: возвращена (%2)").arg(alarmConditionName(condition), endedBy(by))};
}

EventText outOfServiceText(const QString& reason, const QDateTime& until, const QString& by) {
  // An invalid time means that no end was given; the empty string then drops the whole "until"
  // part from both sentences.
  const QString end =
      until.isValid() ? until.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
  return {
      QStringLiteral("out of service%1 by %2: %3")
          .arg(end.isEmpty() ? QString() : QStringLiteral(" until ") + end, by, quotedText(reason)),
      utf8("Выведена из работы (%1)%2, %3")
          .arg(reason, end.isEmpty() ? QString() : utf8(" до ") + end, by)};
}

EventText backInServiceText(const QString& by) {
  return {QStringLiteral("back in service (%1)").arg(endedBy(by)),
          utf8("Возвращена в работу (%1)").arg(endedBy(by))};
}

QString outOfServiceWords() { return utf8("выведена из работы"); }

// Log words only, so it returns one string and not a pair.
QString acknowledgedText(AlarmCondition condition, const QString& by) {
  return QStringLiteral("%1 alarm acknowledged by %2")
      .arg(utf8(conditionWords(condition).name.log), by);
}

EventText linkBoxText(bool ticked) {
  return both(ticked ? Words{"link box ticked", "Связь: опрос включён"}
                     : Words{"link box cleared", "Связь: опрос выключен"});
}

EventText syncBoxText(bool ticked) {
  return both(ticked ? Words{"sync box ticked", "Синхр: в группе"}
                     : Words{"sync box cleared", "Синхр: не в группе"});
}

// The option's name is the caller's and goes into both texts unchanged; only the state is
// translated.
EventText optionText(const QString& option, bool ticked) {
  const Words state = ticked ? Words{"ticked", "включено"} : Words{"cleared", "выключено"};
  return {QStringLiteral("option \"%1\" %2").arg(option, utf8(state.log)),
          utf8("«%1»: %2").arg(option, utf8(state.journal))};
}

EventText silencedText(int seconds, const QString& by) {
  // Chaining is harmless here, since the first value is a number and cannot bring in a marker of
  // its own.
  return {QStringLiteral("horn silenced for %1 s by %2").arg(seconds).arg(by),
          utf8("Тишина на %1 с (%2)").arg(seconds).arg(by)};
}

// Channel 1 sent to indexes 0 and 1 with namesRows gives "channel 1, sent to rows 1, 2" and
// "Команда «Канал 1» отправлена: строки 1, 2". Without namesRows the log has just "channel 1".
EventText commandText(uint8_t value, const std::vector<int>& reachedRows, bool namesRows) {
  EventText t;
  t.log = controlText(value, Language::Log);
  if (namesRows)
    t.log += QStringLiteral(", sent to ") + rowListText(reachedRows);
  const QString what = controlText(value, Language::Journal);
  // With no row reached the journal says that the command was not sent; the log says "sent to no
  // row", and only if it names rows.
  if (reachedRows.empty()) {
    t.journal = utf8("Команда «%1»: не отправлена, нет связи").arg(what);
    return t;
  }
  QStringList rows;
  for (int r : reachedRows)
    rows << QString::number(r + 1);
  t.journal = utf8("Команда «%1» отправлена: %2 %3")
                  .arg(what, reachedRows.size() == 1 ? utf8("строка") : utf8("строки"),
                       rows.join(QStringLiteral(", ")));
  return t;
}

// sent only adds an ending: both names are given even if there was no link to send the new one
// over.
EventText renameText(const QString& from, const QString& to, bool sent) {
  return {QStringLiteral("rename %1 -> %2%3")
              .arg(quotedText(from), quotedText(to),
                   sent ? QString() : QStringLiteral(", not sent: no link")),
          utf8("Переименование «%1» → «%2»%3")
              .arg(from, to, sent ? QString() : utf8(": не отправлено, нет связи"))};
}

// fromRow is an index from 0 and is shown from 1, as in rowTag.
QString groupFollowingText(int fromRow, uint8_t value) {
  return QStringLiteral("group following from row %1: %2")
      .arg(fromRow + 1)
      .arg(controlText(value, Language::Log));
}

QString panelStartedText(const QString& version) {
  return utf8("Панель запущена (%1)").arg(version);
}

// closedBy is compared with the exact words "the operator"; any other text is put after "сигналом"
// as a signal's name. The caller's wording and this literal must change together.
QString panelEndedText(const QString& closedBy, int exitCode) {
  return utf8("Панель завершена (закрыта %1, код выхода %2)")
      .arg(closedBy == QLatin1String("the operator") ? utf8("оператором")
                                                     : utf8("сигналом ") + closedBy)
      .arg(exitCode);
}
