// The panel at a glance: the worst state of the rows and its counts in words, the
// alarms that are new to the desktop, and a notification's words.
#include <gtest/gtest.h>

#include "model/PanelSummary.h"
#include "tests/support/Utf8.h"

namespace {

// A row as letters: '-' not ticked; 'L' ticked, no device; 'W' with its device;
// then per alarm (fan, temperature): '.' none, 'u' unacknowledged, 'a' acknowledged.
RowState Row(const char* code) {
  RowState s;
  s.polled = code[0] != '-';
  s.linked = code[0] == 'W';
  if (s.linked) {
    DeviceStatus status;
    status.type = 125;
    status.name = QStringLiteral("Hall <2>");
    status.flags = uint8_t((code[1] != '.' ? StatusFlag::FanAlarm : 0) |
                           (code[2] != '.' ? StatusFlag::TemperatureAlarm : 0));
    s.status = status;
    s.address = QStringLiteral(" 10.1.4.23 ");
  }
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  for (auto [ack, letter] : {std::pair{&s.fanAck, code[1]}, std::pair{&s.temperatureAck, code[2]}})
    if (letter != '.')
      *ack = {true, letter == 'a' ? at : QDateTime()};
  return s;
}

std::vector<RowState> Rows(std::initializer_list<const char*> codes) {
  std::vector<RowState> rows;
  for (const char* code : codes)
    rows.push_back(Row(code));
  return rows;
}

struct SummaryCase {
  std::vector<const char*> rows;
  PanelHealth health;
  const char* text;
};

TEST(PanelSummaryTest, WorstStateAndCountsInWords) {
  const SummaryCase cases[] = {
      {{"-..", "-.."}, PanelHealth::AllWell, "На связи: 0 из 0\nАварий нет"},
      {{"W..", "W..", "-.."}, PanelHealth::AllWell, "На связи: 2 из 2\nАварий нет"},
      {{"W..", "L.."}, PanelHealth::DeviceLost, "На связи: 1 из 2\nБез связи: 1\nАварий нет"},
      {{"Wa.", "L.."},
       PanelHealth::AlarmAcknowledged,
       "На связи: 1 из 2\nБез связи: 1\nАварии квитированы: 1"},
      {{"Waa", "Wu."},
       PanelHealth::AlarmUnacknowledged,
       "На связи: 2 из 2\nАварии не квитированы: 1\nАварии квитированы: 2"},
      // The alarm tick keeps no alarm for a row without its device.
      {{"W.u"}, PanelHealth::AlarmUnacknowledged, "На связи: 1 из 1\nАварии не квитированы: 1"},
  };
  for (const SummaryCase& c : cases) {
    std::vector<RowState> rows;
    for (const char* code : c.rows)
      rows.push_back(Row(code));
    const PanelSummary summary = summarize(rows);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(summary.health(), c.health);
    EXPECT_EQ(summary.text().toStdString(), c.text);
  }
}

TEST(PanelSummaryTest, NewUnacknowledgedAlarmsAreThoseThatWereNotOpenBefore) {
  auto news = [](std::initializer_list<const char*> before,
                 std::initializer_list<const char*> now) {
    std::string out;
    for (const AlarmState& a : newUnacknowledged(alarmStates(Rows(before)), alarmStates(Rows(now))))
      out += std::to_string(a.row) + (a.kind == AlarmKind::Fan ? "f" : "t") + " ";
    return out;
  };
  EXPECT_EQ(news({"W..", "W.."}, {"Wu.", "W.u"}), "0f 1t ");
  EXPECT_EQ(news({"Wu."}, {"Wu."}), "") << "still open: told once";
  EXPECT_EQ(news({"Wu."}, {"Wa."}), "") << "acknowledged";
  EXPECT_EQ(news({"Wa."}, {"Wu."}), "0f ") << "cleared and back between two looks";
  EXPECT_EQ(news({"Wu."}, {"L.."}), "") << "lost";
  EXPECT_EQ(news({"L.."}, {"Wu."}), "0f ") << "found again with the alarm on: a new alarm";
  EXPECT_EQ(news({"Wuu"}, {"Wuu", "Wu."}), "1f ");
}

TEST(PanelSummaryTest, NoticeNamesRowDeviceAndAlarm) {
  AlarmNotice fan = alarmNotice(Row("Wu."), 2, AlarmKind::Fan);
  EXPECT_EQ(fan.summary, utf8("Авария: Строка 3, Вентилятор"));
  EXPECT_EQ(fan.body.toStdString(),
            utf8("Устройство 10.1.4.23 «Hall <2>»: авария, не квитирована").toStdString());
  AlarmNotice temperature = alarmNotice(Row("W.u"), 0, AlarmKind::Temperature);
  EXPECT_EQ(temperature.summary, utf8("Авария: Строка 1, Температура"));
}

}  // namespace
