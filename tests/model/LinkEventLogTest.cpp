// The event log's decisions for the device rows, on a clock the test moves: one
// line per state change, none per retry, durations and reasons in words.
#include <gtest/gtest.h>

#include <cerrno>

#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"
#include "model/LinkEventLog.h"

namespace {

const ExchangeFailure Refused = connectFailure(std::make_error_code(std::errc::connection_refused));
const ExchangeFailure TimedOut = connectFailure(std::make_error_code(std::errc::timed_out));
const ExchangeFailure ClosedByDevice{ExchangeError::Closed,
                                     std::make_error_code(std::errc::connection_reset)};
const ExchangeFailure StoppedByPanel{ExchangeError::Stopped, {}};
const QString Address = QStringLiteral("127.0.0.9");

class LinkEventLogTest : public ::testing::Test {
protected:
  int64_t now = 1000000;
  LinkEventLog log{[this] { return now; }};

  AlarmBook book;

  // The fan and temperature lines of a status with these flags: the alarm records
  // say what came and went (a row without its connection shows none), the log
  // whether that is news, in the recorder's order.
  std::vector<QString> alarmTexts(int row, uint8_t flags) {
    ConditionSet active{};
    if (log.up(row)) {
      active[size_t(AlarmCondition::Fan)] = (flags & StatusFlag::FanAlarm) != 0;
      active[size_t(AlarmCondition::Temperature)] = (flags & StatusFlag::TemperatureAlarm) != 0;
    }
    const AlarmBook::Change change = book.update(row, active, QDateTime::currentDateTime());
    std::vector<QString> texts;
    if (!log.up(row))
      return texts;
    for (AlarmCondition c : {AlarmCondition::Fan, AlarmCondition::Temperature})
      for (const auto& [list, on] : {std::pair{&change.came, true}, std::pair{&change.went, false}})
        for (const AlarmRecord& r : *list)
          if (r.condition == c)
            texts.push_back((on ? QStringLiteral("[on] ") : QStringLiteral("[off] ")) +
                            rowTag(row, Address) + QStringLiteral(": ") + alarmText(c, on).log);
    return texts;
  }
};

TEST(LinkEventLogWords, DurationsRowsAndControls) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "0.0 s"}, Case{4250, "4.2 s"}, Case{59999, "59.9 s"}, Case{60000, "1 min 00 s"},
        Case{65400, "1 min 05 s"}, Case{3599999, "59 min 59 s"}, Case{3725000, "1 h 02 min 05 s"},
        Case{90061000, "25 h 01 min 01 s"}, Case{-5, "0.0 s"}})
    EXPECT_EQ(formatDuration(c.ms), QString::fromUtf8(c.text)) << c.ms;
  EXPECT_EQ(rowTag(2, Address), QStringLiteral("row 3 127.0.0.9"));
  EXPECT_EQ(rowTag(9, QString()), QStringLiteral("row 10 (no address)"));
  EXPECT_EQ(rowListText({}), QStringLiteral("no row"));
  EXPECT_EQ(rowListText({4}), QStringLiteral("row 5"));
  EXPECT_EQ(rowListText({0, 1, 9}), QStringLiteral("rows 1, 2, 10"));
  EXPECT_EQ(controlText(ControlValue::Channel1), QStringLiteral("channel 1"));
  EXPECT_EQ(controlText(ControlValue::Channel2), QStringLiteral("channel 2"));
  EXPECT_EQ(controlText(ControlValue::Auto), QStringLiteral("auto"));
  EXPECT_EQ(controlText(ControlValue::BypassOn), QStringLiteral("bypass on"));
  EXPECT_EQ(controlText(ControlValue::BypassOff), QStringLiteral("bypass off"));
}

// A dead device retried every second for an hour: one line.
TEST_F(LinkEventLogTest, ADeadDeviceRetriedForAnHourGivesOneLine) {
  EXPECT_EQ(log.cannotConnect(2, Address, Refused),
            QStringLiteral("row 3 127.0.0.9: cannot connect: refused"));
  int lines = 0;
  for (int tick = 0; tick < 3600; ++tick) {
    now += 1000;
    // A reason that changes between retries is still the same state of the row.
    lines += !log.cannotConnect(2, Address, tick % 2 ? Refused : TimedOut).isEmpty();
  }
  EXPECT_EQ(lines, 0);
  // Another row is news of its own.
  EXPECT_FALSE(log.cannotConnect(3, Address, Refused).isEmpty());
}

// Connected, alarms, lost, a failed retry, back: each once, with durations.
TEST_F(LinkEventLogTest, ALinkLifeInLines) {
  EXPECT_FALSE(log.cannotConnect(0, Address, Refused).isEmpty());
  now += 7000;
  EXPECT_EQ(log.connected(0, Address, QStringLiteral("TX-2"), QStringLiteral("Main")),
            QStringLiteral("row 1 127.0.0.9: connected, type \"TX-2\", name \"Main\""));
  EXPECT_EQ(alarmTexts(0, StatusFlag::FanAlarm | 1),
            std::vector<QString>{QStringLiteral("[on] row 1 127.0.0.9: fan alarm on")});
  EXPECT_TRUE(alarmTexts(0, StatusFlag::FanAlarm | 2).empty()) << "only the channel changed";
  EXPECT_EQ(alarmTexts(0, StatusFlag::TemperatureAlarm | 2),
            (std::vector<QString>{QStringLiteral("[off] row 1 127.0.0.9: fan alarm off"),
                                  QStringLiteral("[on] row 1 127.0.0.9: temperature alarm on")}));

  now += 65400;
  EXPECT_EQ(
      log.lost(0, Address, ClosedByDevice),
      QStringLiteral("row 1 127.0.0.9: lost after 1 min 05 s connected: closed by the device"));
  // A run that opened but never got a reply ends again: the row is already down.
  EXPECT_TRUE(log.lost(0, Address, ClosedByDevice).isEmpty());
  EXPECT_TRUE(alarmTexts(0, StatusFlag::TemperatureAlarm).empty()) << "no alarms while down";
  // The first failed retry says why the row stays down; the next ones say nothing.
  now += 1000;
  EXPECT_EQ(log.cannotConnect(0, Address, Refused),
            QStringLiteral("row 1 127.0.0.9: cannot connect: refused"));
  now += 1000;
  EXPECT_TRUE(log.cannotConnect(0, Address, Refused).isEmpty());

  now += 2500;
  EXPECT_EQ(log.connected(0, Address, QStringLiteral("TX-2"), QStringLiteral("Main")),
            QStringLiteral("row 1 127.0.0.9: back after 4.5 s, type \"TX-2\", name \"Main\""));
  // The alarm still on after the loss is news again in the new run.
  EXPECT_EQ(alarmTexts(0, StatusFlag::TemperatureAlarm),
            std::vector<QString>{QStringLiteral("[on] row 1 127.0.0.9: temperature alarm on")});

  now += 3000;
  EXPECT_EQ(log.lost(0, Address, StoppedByPanel),
            QStringLiteral("row 1 127.0.0.9: disconnected by the panel after 3.0 s connected"));
}

// What makes a failed attempt news again: a new address, or the operator
// clearing the link box. A stop by the panel while connecting is never news.
TEST_F(LinkEventLogTest, NewAddressOrClearedLinkBoxReportsAgain) {
  EXPECT_TRUE(log.cannotConnect(4, Address, StoppedByPanel).isEmpty());
  EXPECT_FALSE(log.cannotConnect(4, Address, Refused).isEmpty());
  EXPECT_TRUE(log.cannotConnect(4, Address, Refused).isEmpty());
  EXPECT_EQ(
      log.cannotConnect(4, QStringLiteral("10.0.0.300"),
                        connectFailure(std::make_error_code(std::errc::address_not_available))),
      QStringLiteral("row 5 10.0.0.300: cannot connect: invalid address"));
  log.forget(4);
  EXPECT_FALSE(log.cannotConnect(4, QStringLiteral("10.0.0.300"), Refused).isEmpty());
  // A loss that was never preceded by a connection says nothing.
  EXPECT_TRUE(log.lost(5, Address, ClosedByDevice).isEmpty());
}

// A device that takes the connection but never answers properly: one line per
// spell however often retried, a refusal in between is news of its own, and the
// spell counts into the "back after" of the next connection.
TEST_F(LinkEventLogTest, AHungDeviceGivesOneLinePerState) {
  const ExchangeFailure BadReply{ExchangeError::BadChecksum, {}};
  EXPECT_EQ(log.noValidReply(1, Address, BadReply),
            QStringLiteral("row 2 127.0.0.9: no valid reply: bad checksum or length"));
  int lines = 0;
  for (int tick = 0; tick < 100; ++tick) {
    now += 1000;
    lines += !log.noValidReply(1, Address, BadReply).isEmpty();
  }
  EXPECT_EQ(lines, 0);
  EXPECT_TRUE(log.noValidReply(1, Address, StoppedByPanel).isEmpty());
  EXPECT_FALSE(log.cannotConnect(1, Address, Refused).isEmpty());
  EXPECT_FALSE(log.noValidReply(1, Address, ClosedByDevice).isEmpty());
  EXPECT_EQ(log.connected(1, Address, QStringLiteral("TX-2"), QStringLiteral("Main")),
            QStringLiteral("row 2 127.0.0.9: connected, type \"TX-2\", name \"Main\""));
  now += 1000;
  EXPECT_FALSE(log.lost(1, Address, ClosedByDevice).isEmpty());
  now += 2000;
  EXPECT_FALSE(log.noValidReply(1, Address, BadReply).isEmpty()) << "a new spell";
  now += 1500;
  EXPECT_TRUE(log.connected(1, Address, QStringLiteral("TX-2"), QStringLiteral("Main"))
                  .contains(QStringLiteral("back after 3.5 s")));
}

// A name is the device's own text: it cannot close its quotes and pass for the
// line's further fields (its control characters are the log line's business).
TEST_F(LinkEventLogTest, NamesCannotImitateTheLinesFields) {
  const struct {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"Main", "\"Main\""},
      {"A\", type \"X", "\"A\\\", type \\\"X\""},
      {"ends in \\", "\"ends in \\\\\""},
      {"", "\"\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quotedText(QString::fromUtf8(c.name)), QString::fromUtf8(c.quoted)) << c.name;
  EXPECT_EQ(
      log.connected(0, Address, QStringLiteral("TX-2"), QStringLiteral("A\", type \"X")),
      QStringLiteral("row 1 127.0.0.9: connected, type \"TX-2\", name \"A\\\", type \\\"X\""));
}

}  // namespace
