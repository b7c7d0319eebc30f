// The recorder's two outputs of each kind of event, on a clock the test moves:
// the event log's lines as the message handler gets them ("level category:
// text") and the journal's entries as the recorder hands them to the store.
#include <gtest/gtest.h>

#include <mutex>

#include "model/EventRecorder.h"
#include "model/RowState.h"
#include "protocol/Frame.h"
#include "tests/support/Utf8.h"

namespace {

// Guards Lines, because Qt calls the message handler on whichever thread logs.
std::mutex LinesLock;
QStringList Lines;
// The handler to put back after each test. It and Lines are globals because qInstallMessageHandler
// takes a plain function, which cannot carry a pointer to the fixture.
QtMessageHandler Previous = nullptr;

// Takes messages of every category, so a stray line from elsewhere in the process makes the
// comparison fail. Levels besides warning and info read "other" and would not match an expected
// line either.
void Gather(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const char* level = type == QtWarningMsg ? "warning" : type == QtInfoMsg ? "info" : "other";
  const std::lock_guard lock(LinesLock);
  Lines << QStringLiteral("%1 %2: %3")
               .arg(QLatin1String(level), QLatin1String(context.category), text);
}

// The journal as the recorder writes it: "row address name code severity: text"
// per entry, and what it marks.
struct Journal : JournalSink {
  // Records and marks share one list, so the tests also check how they follow each other.
  QStringList Entries;
  int64_t record(JournalEntry e) override {
    // The row is written as it comes: a context with row 2 gives "3", so the recorder has already
    // made it one-based. An entry that belongs to no row comes with row 0 and an empty address and
    // name, which leaves three spaces after the "0".
    Entries << QStringLiteral("%1 %2 %3 %4 %5: %6")
                   .arg(e.row)
                   .arg(e.address, e.name, journalCodeName(e.code), journalSeverityName(e.severity),
                        e.text);
    return Entries.size();
  }
  void markCleared(int64_t id) override { Entries << QStringLiteral("cleared %1").arg(id); }
  // One call may cover several entries; they make a single line with their ids joined by commas.
  void acknowledge(const QList<qint64>& ids, const QString& by) override {
    QStringList numbers;
    for (qint64 id : ids)
      numbers << QString::number(id);
    Entries << QStringLiteral("acknowledged %1 by %2").arg(numbers.join(u','), by);
  }
  // The appended text follows the colon directly, so an empty one leaves "raised 8:".
  void raiseToAlarm(int64_t id, const QString& appended) override {
    Entries << QStringLiteral("raised %1:%2").arg(id).arg(appended);
  }
};

class EventRecorderTest : public ::testing::Test {
protected:
  // Lines is emptied before the handler goes in, so a test starts with only its own messages.
  void SetUp() override {
    Recorder.setJournal(&Sink);
    Lines.clear();
    Previous = qInstallMessageHandler(Gather);
  }
  void TearDown() override { qInstallMessageHandler(Previous); }

  // Takes the lines and leaves the list empty, so a second call would return only what was logged
  // since the first.
  QStringList TakeLines() {
    const std::lock_guard lock(LinesLock);
    return std::exchange(Lines, {});
  }
  QStringList Entries() { return Sink.Entries; }

  Journal Sink;
  // In milliseconds. Durations in the texts come from the steps a test adds to it, not from real
  // time.
  int64_t Now = 1'000'000;
  // The clock reads Now through the fixture and the journal pointer leads to Sink. Both are
  // declared above the recorder and so outlive it.
  EventRecorder Recorder{[this] { return Now; }};
};

RowContext Row3(bool running = true) {
  RowContext who;
  who.row = 2;
  who.linkAddress = QStringLiteral("10.0.0.7");
  who.typedAddress = QStringLiteral("10.0.0.8");
  who.address = running ? who.linkAddress : who.typedAddress;
  who.name = QStringLiteral("Dev");
  return who;
}

// Type 125 throughout; only signal 1 and supply 2 can be made to fail, the two conditions the
// link's life below loses and regains or loses.
DeviceStatus Status(uint8_t flags, bool signal1 = true, bool power2 = true) {
  DeviceStatus s;
  s.type = 125;
  s.flags = flags;
  s.signal1 = signal1;
  s.signal2 = true;
  s.power1 = true;
  s.power2 = power2;
  s.name = QStringLiteral("Dev");
  return s;
}

// A link's life: refused, connected with a lost signal (the first of a burst),
// changes, a fan alarm the chatter filter held back and then let through, lost,
// the link alarm, back; each line and entry once.
TEST_F(EventRecorderTest, ALinkLifeInBothOutputs) {
  const ExchangeFailure refused{ExchangeError::Refused, {}};
  Recorder.cannotConnect(Row3(false), refused);
  Recorder.cannotConnect(Row3(false), refused);  // retried: no news
  Now += 2000;
  // The status tells the link and the device's other changes; its conditions
  // come from the alarm side, after the chatter filter.
  Recorder.status(Row3(), std::nullopt, Status(0x01, false), true);
  // Returns the journal id, here 3, which the test keeps to name the entry when the condition
  // goes. The first flag makes the entry an alarm rather than a warning; the second adds the mark
  // of the first in a burst.
  const int64_t signal = Recorder.conditionCame(Row3(), AlarmCondition::Signal1, true, true);
  // Signal 1 and supply 2 differ between these statuses as well, yet only the channel change is
  // told from them. The two calls below bring the others.
  Recorder.status(Row3(), Status(0x01, false), Status(0x02, true, false), false);
  // Gives two journal lines: the mark that clears entry 3, then an entry of its own for the
  // signal's return.
  Recorder.conditionWent(Row3(), AlarmCondition::Signal1, signal, signal, true);
  Recorder.conditionCame(Row3(), AlarmCondition::Power2, true, false);

  // Not yet an alarm, so it is journalled as a warning. The next call raises that same entry, 8,
  // instead of writing another, and adds no line to the event log.
  const int64_t fan = Recorder.conditionCame(Row3(), AlarmCondition::Fan, false, false);
  Recorder.becameAlarm(fan, false);
  Recorder.chattering(Row3(), AlarmCondition::Fan);
  // A real alarm book supplies the records that acknowledged() takes. The fan record must exist
  // before it can be given its journal id, and it needs the id before the row is acknowledged, or
  // the journal could not be told that entry 8 is meant.
  AlarmBook book;
  RowState linked;
  linked.linked = true;
  linked.status = Status(0x02 | StatusFlag::FanAlarm);
  book.update(2, activeConditions(linked), QDateTime());
  book.setJournalId(2, AlarmCondition::Fan, fan);
  // Contexts are looked up by row index; only row 2 has a record in the book, so only that one is
  // filled.
  std::array<RowContext, RowCount> rows;
  rows[2] = Row3();
  Recorder.acknowledged(book.acknowledgeRow(2, QDateTime(), QStringLiteral("ivan")), rows, {},
                        QStringLiteral("ivan"));

  // The time since the connection, 65400 ms, reads "1 min 05 s": from a minute on, the fraction of
  // a second is dropped.
  Now += 65400;
  Recorder.runEnded(Row3(false), {ExchangeError::Closed, {}}, true);
  // A lost link ends the device's conditions unsaid; the link alarm is the panel's.
  Recorder.conditionWent(Row3(false), AlarmCondition::Fan, fan, fan, false);
  // Thirteen journal lines precede this one, so its id is 14.
  const int64_t link = Recorder.conditionCame(Row3(false), AlarmCondition::Link, true, false);
  // Counted from the loss to the status below, which makes the row "back after 4.5 s". The first
  // connection said "connected" instead, as no earlier one had been lost.
  Now += 4500;
  // The last argument is false as for the fan above, which was cleared without a word, but the
  // link alarm's end is still told in both outputs.
  Recorder.conditionWent(Row3(false), AlarmCondition::Link, link, 0, false);
  Recorder.status(Row3(), std::nullopt, Status(0x01), true);
  Now += 3000;
  // A stop by the panel is a warning in the event log but only info in the journal, unlike the
  // loss above, which is a warning in both.
  Recorder.runEnded(Row3(false), {ExchangeError::Stopped, {}}, true);

  EXPECT_EQ(TakeLines(),
            QStringList({
                "warning qsw.link: row 3 10.0.0.7: cannot connect: refused",
                "info qsw.link: row 3 10.0.0.7: connected, type \"KVR-125\", name \"Dev\"",
                "warning qsw.link: row 3 10.0.0.7: input signal 1 lost",
                "warning qsw.link: row 3 10.0.0.7: channel 1 -> 2",
                "info qsw.link: row 3 10.0.0.7: input signal 1 back",
                "warning qsw.link: row 3 10.0.0.7: power supply 2 lost",
                "warning qsw.alarm: row 3 10.0.0.7: fan alarm on",
                "warning qsw.alarm: row 3 10.0.0.7: fan chattering",
                "info qsw.alarm: row 3 10.0.0.7: fan alarm acknowledged by ivan",
                "warning qsw.link: row 3 10.0.0.7: lost after 1 min 05 s connected: closed by "
                "the device",
                "warning qsw.alarm: row 3 10.0.0.7: link alarm on",
                "info qsw.alarm: row 3 10.0.0.7: link alarm off",
                "info qsw.link: row 3 10.0.0.7: back after 4.5 s, type \"KVR-125\", name \"Dev\"",
                "warning qsw.link: row 3 10.0.0.7: disconnected by the panel after 3.0 s "
                "connected",
            }));
  EXPECT_EQ(Entries(),
            QStringList({
                utf8("3 10.0.0.8 Dev cannot_connect warning: Нет связи: соединение отклонено"),
                utf8("3 10.0.0.7 Dev connected info: На связи: тип «KVR-125», имя «Dev»"),
                utf8("3 10.0.0.7 Dev signal_lost alarm: Сигнал 1: нет (первая)"),
                utf8("3 10.0.0.7 Dev channel_changed warning: Канал 1 → канал 2"),
                utf8("cleared 3"),
                utf8("3 10.0.0.7 Dev signal_back info: Сигнал 1: есть"),
                utf8("3 10.0.0.7 Dev supply_lost alarm: БП2: нет"),
                utf8("3 10.0.0.7 Dev fan_alarm_on warning: Вентилятор: авария"),
                utf8("raised 8:"),
                utf8("3 10.0.0.7 Dev chattering warning: Вентилятор: дребезг"),
                utf8("acknowledged 8 by ivan"),
                utf8("3 10.0.0.8 Dev lost warning: Связь потеряна после 1 мин 05 с на связи: "
                     "устройство закрыло соединение"),
                utf8("cleared 8"),
                utf8("3 10.0.0.8 Dev link_alarm_on alarm: Связь: авария"),
                utf8("cleared 14"),
                utf8("3 10.0.0.8 Dev link_alarm_off info: Связь: норма"),
                utf8("3 10.0.0.7 Dev connected info: На связи: тип «KVR-125», имя «Dev»"),
                utf8("3 10.0.0.8 Dev lost info: Связь разорвана панелью после 3,0 с на связи"),
            }));
}

// The operator's events: the command lines name the address as typed, the
// entries the link's.
TEST_F(EventRecorderTest, TheOperatorsEventsInBothOutputs) {
  Recorder.linkBox(Row3(false), true);
  Recorder.syncBox(Row3(false), false);
  // Rows are zero-based here and one-based in the texts. The flag decides whether the event log
  // names them: the bypass command below passes false and its line has no rows, while its entry
  // still names row 3. An empty list means nothing was sent, which only the journal says.
  Recorder.command(Row3(), ControlValue::Channel2, {2, 3}, true);
  Recorder.command(Row3(false), ControlValue::Auto, {}, false);
  Recorder.command(Row3(), ControlValue::BypassOn, {2}, false);
  // Goes to the event log alone; the expected entries have none for it. The 0 is the row that led,
  // shown as row 1.
  Recorder.groupFollowing(Row3(), 0, ControlValue::Channel1);
  // The quote in the new name is escaped in the log, where names stand in the same quotes, and
  // left as it is in the journal, which uses « ».
  Recorder.rename(Row3(false), QStringLiteral("Dev"), QStringLiteral("A\"B"), false);
  Recorder.rename(Row3(), QStringLiteral("Dev"), QStringLiteral("Эфир"), true);
  // An option belongs to no row, so its log line has no row tag.
  Recorder.option(utf8("Обратная связь"), true);
  Recorder.linkBox(Row3(false), false);
  EXPECT_EQ(TakeLines(), QStringList({
                             "info qsw.command: row 3 10.0.0.8: link box ticked",
                             "info qsw.command: row 3 10.0.0.8: sync box cleared",
                             "info qsw.command: row 3 10.0.0.8: channel 2, sent to rows 3, 4",
                             "info qsw.command: row 3 10.0.0.8: auto",
                             "info qsw.command: row 3 10.0.0.8: bypass on",
                             "info qsw.command: row 3 10.0.0.7: group following from row 1: "
                             "channel 1",
                             "info qsw.command: row 3 10.0.0.8: rename \"Dev\" -> \"A\\\"B\", "
                             "not sent: no link",
                             utf8("info qsw.command: row 3 10.0.0.8: rename \"Dev\" -> \"Эфир\""),
                             utf8("info qsw.command: option \"Обратная связь\" ticked"),
                             "info qsw.command: row 3 10.0.0.8: link box cleared",
                         }));
  EXPECT_EQ(Entries(),
            QStringList({
                utf8("3 10.0.0.8 Dev link_box_ticked info: Связь: опрос включён"),
                utf8("3 10.0.0.8 Dev option_changed info: Синхр: не в группе"),
                utf8("3 10.0.0.7 Dev command info: Команда «Канал 2» отправлена: строки 3, 4"),
                utf8("3 10.0.0.8 Dev command info: Команда «Авто»: не отправлена, нет связи"),
                utf8("3 10.0.0.7 Dev command info: Команда «Обход включить» отправлена: строка 3"),
                utf8("3 10.0.0.8 Dev rename info: Переименование «Dev» → «A\"B»: не отправлено, "
                     "нет связи"),
                utf8("3 10.0.0.7 Dev rename info: Переименование «Dev» → «Эфир»"),
                utf8("0   option_changed info: «Обратная связь»: включено"),
                utf8("3 10.0.0.8 Dev link_box_cleared info: Связь: опрос выключен"),
            }));
}

// The failure words of both outputs come from one sorting of the reasons: an
// address the system refuses reads the same in both.
TEST(EventTexts, FailureWordsAndDurationsInBothLanguages) {
  // Failures made by connectFailure start from a system error code, and different codes may share
  // their words: an unavailable address and an invalid argument both read as an invalid address.
  const struct {
    ExchangeFailure failure;
    const char* log;
    const char* journal;
  } cases[] = {
      {{ExchangeError::None, {}}, "no reason known", "причина неизвестна"},
      {{ExchangeError::ConnectTimeout, {}}, "timed out", "устройство не отвечает на соединение"},
      {connectFailure(std::make_error_code(std::errc::network_unreachable)), "no route",
       "нет маршрута"},
      {connectFailure(std::make_error_code(std::errc::address_not_available)), "invalid address",
       "неверный адрес"},
      {connectFailure(std::make_error_code(std::errc::invalid_argument)), "invalid address",
       "неверный адрес"},
      {{ExchangeError::NoReply, {}}, "no valid reply in time", "нет правильного ответа вовремя"},
      {{ExchangeError::WrongLength, {}},
       "bad checksum or length",
       "ответ с неверной длиной или контрольной суммой"},
      {{ExchangeError::Stopped, {}}, "stopped by the panel", "остановлено панелью"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureText(c.failure, Language::Log), utf8(c.log));
    EXPECT_EQ(failureText(c.failure, Language::Journal), utf8(c.journal));
  }
  const ExchangeFailure send{ExchangeError::SendError,
                             std::make_error_code(std::errc::broken_pipe)};
  // The system's message differs between platforms, so the expected text is built from the same
  // error code instead of being spelled out.
  const QString system = QString::fromStdString(send.cause.message());
  EXPECT_EQ(failureText(send, Language::Log), QStringLiteral("send failed (%1)").arg(system));
  EXPECT_EQ(failureText(send, Language::Journal), utf8("ошибка отправки (%1)").arg(system));
  // Tenths are cut, not rounded: 4250 ms gives 4,2. The journal uses a decimal comma where the log
  // has a point. 3725000 ms is 3600 + 120 + 5 seconds, hence 1 h 02 min 05 s.
  for (const auto& [ms, ru] : {std::pair{4250, "4,2 с"}, std::pair{65400, "1 мин 05 с"},
                               std::pair{3725000, "1 ч 02 мин 05 с"}})
    EXPECT_EQ(durationText(ms, Language::Journal), utf8(ru)) << ms;
}

}  // namespace
