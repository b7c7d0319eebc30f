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
  return s;
}

std::vector<RowState> Rows(const std::vector<const char*>& codes) {
  std::vector<RowState> rows;
  for (const char* code : codes)
    rows.push_back(Row(code));
  return rows;
}

// The alarm records of those rows, acknowledged where the code says 'a'.
AlarmBook Book(const std::vector<const char*>& codes) {
  AlarmBook book;
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  for (int r = 0; r < int(codes.size()); ++r) {
    const char* code = codes[size_t(r)];
    book.update(r, activeConditions(Row(code)), at);
    book.acknowledge(
        [&](const AlarmRecord& a) {
          return a.row == r && code[a.condition == AlarmCondition::Fan ? 1 : 2] == 'a';
        },
        at, QStringLiteral("op"));
  }
  return book;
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
    const PanelSummary summary = summarize(Rows(c.rows), Book(c.rows));
    SCOPED_TRACE(c.text);
    EXPECT_EQ(summary.health(), c.health);
    EXPECT_EQ(summary.text().toStdString(), c.text);
  }
}

TEST(PanelSummaryTest, NewUnacknowledgedAlarmsAreThoseThatWereNotOpenBefore) {
  auto news = [](const std::vector<const char*>& before, const std::vector<const char*>& now) {
    std::string out;
    for (const HornAlarm& a : newUnacknowledged(hornAlarms(Book(before)), hornAlarms(Book(now))))
      out += std::to_string(a.row) + (a.kind == AlarmCondition::Fan ? "f" : "t") + " ";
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
  AlarmNotice fan = alarmNotice(Row("Wu."), 2, AlarmCondition::Fan);
  EXPECT_EQ(fan.summary, utf8("Авария: Строка 3, Вентилятор"));
  EXPECT_EQ(fan.body.toStdString(),
            utf8("Устройство 10.1.4.23 «Hall <2>»: авария, не квитирована").toStdString());
  AlarmNotice temperature = alarmNotice(Row("W.u"), 0, AlarmCondition::Temperature);
  EXPECT_EQ(temperature.summary, utf8("Авария: Строка 1, Температура"));
}

}  // namespace
