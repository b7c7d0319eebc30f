// The alarm figures on a fixture journal whose every figure is worked out by hand
// below: floods that start above 10 and end below 5 activations per 10-minute UTC
// window, a chattering fan, a stale alarm from before the period, holds clipped to
// it, entries that the filter or a shelf kept from being alarms, and the JSON keys.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "model/AlarmReport.h"
#include "tests/support/Utf8.h"

namespace {

constexpr int64_t T0 = 1797400800000;  // 2026-12-16T06:00:00Z, on a 10-minute boundary
constexpr int64_t S = 1000;
constexpr int64_t M = 60 * S;
constexpr int64_t H = 60 * M;

struct Journal {
  std::vector<JournalEntry> entries;

  JournalEntry& add(int64_t at, int row, JournalCode code, const char* text,
                    JournalSeverity severity = JournalSeverity::Alarm) {
    JournalEntry e;
    e.id = int64_t(entries.size()) + 1;
    e.timeMs = at;
    e.row = row;
    e.code = code;
    e.severity = severity;
    e.text = utf8(text);
    entries.push_back(e);
    return entries.back();
  }
};

// The hour T0 .. T0 + 60 min in six windows, activations per window:
//   W0 12  row 1 fan at 0, 20, 40 s (chattering), rows 2..10 "Сигнал 1" at minutes 1..9
//   W1  6  row 1 temperature at minutes 10..15 (60 s apart: not chattering)
//   W2 11  row 2 "Сигнал 2" every 50 s from minute 20
//   W3  2  row 3 "БП1" and "БП2"
//   W4 11  row 4 link every 55 s from minute 40
//   W5  0  (row 5's fan flickers, but the filter kept it a warning)
// Floods: W0 starts one, W1 (6) does not end it, W3 (2) does, W4 starts the second.
Journal HourOfAlarms() {
  Journal j;
  j.add(T0 - 30 * H, 0, JournalCode::PanelStarted, "Панель запущена", JournalSeverity::Info);
  j.add(T0 - 48 * H, 9, JournalCode::TemperatureAlarmOn, "Температура: авария");
  j.add(T0 - 47 * H, 0, JournalCode::PanelEnded, "Панель завершена", JournalSeverity::Info);
  // Active since 25 h before the period and still at its end: stale.
  j.add(T0 - 25 * H, 7, JournalCode::FanAlarmOn, "Вентилятор: авария");
  // Cleared before the period: neither stale nor counted.
  j.add(T0 - 30 * H, 8, JournalCode::TemperatureAlarmOn, "Температура: авария").clearedAtMs =
      T0 - H;
  // 23 h 40 min in all: not stale.
  j.add(T0 - 23 * H - 30 * M, 6, JournalCode::TemperatureAlarmOn, "Температура: авария")
      .clearedAtMs = T0 + 10 * M;

  JournalEntry& firstFan = j.add(T0, 1, JournalCode::FanAlarmOn, "Вентилятор: авария (первая)");
  firstFan.acknowledgedAtMs = T0 + 30 * S;
  j.add(T0 + 20 * S, 1, JournalCode::FanAlarmOn, "Вентилятор: авария");
  j.add(T0 + 40 * S, 1, JournalCode::FanAlarmOn, "Вентилятор: авария");
  for (int row = 2; row <= 10; ++row)
    j.add(T0 + (row - 1) * M, row, JournalCode::SignalLost, "Сигнал 1: нет");
  for (int k = 0; k < 6; ++k) {
    JournalEntry& e =
        j.add(T0 + (10 + k) * M, 1, JournalCode::TemperatureAlarmOn, "Температура: авария");
    if (k == 0)
      e.acknowledgedAtMs = e.timeMs + 90 * S;
  }
  for (int k = 0; k < 11; ++k) {
    JournalEntry& e = j.add(T0 + 20 * M + k * 50 * S, 2, JournalCode::SignalLost, "Сигнал 2: нет");
    if (k == 0)
      e.acknowledgedAtMs = e.timeMs + 10 * S;
  }
  j.add(T0 + 30 * M, 3, JournalCode::SupplyLost, "БП1: нет").acknowledgedAtMs = T0 + 35 * M;
  j.add(T0 + 31 * M, 3, JournalCode::SupplyLost, "БП2: нет");
  for (int k = 0; k < 11; ++k) {
    JournalEntry& e = j.add(T0 + 40 * M + k * 55 * S, 4, JournalCode::LinkAlarmOn, "Связь: авария");
    if (k == 0)
      e.acknowledgedAtMs = e.timeMs + 60 * S;
  }
  for (int k = 0; k < 3; ++k)
    j.add(T0 + 55 * M + k * 5 * S, 5, JournalCode::FanAlarmOn, "Вентилятор: авария",
          JournalSeverity::Warning);
  // At the period's end, which is exclusive; and an event that is no alarm.
  j.add(T0 + 60 * M, 1, JournalCode::FanAlarmOn, "Вентилятор: авария");
  j.add(T0 + 5 * M, 1, JournalCode::Connected, "На связи", JournalSeverity::Info);

  // Shelves, each ended by its alarm's next "unshelved": 15 min of one from before
  // the start, 10 min of one that ends after the period, and 15 min of one still
  // on; out of service, ended by the row's "back in service": none of one that
  // ended before the period, 30 min of one still on.
  j.add(T0 - H, 5, JournalCode::Shelved, "Вентилятор: отложена до 07:00 (ремонт)",
        JournalSeverity::Info);
  j.add(T0 + 15 * M, 5, JournalCode::Unshelved, "Вентилятор: возвращена", JournalSeverity::Info);
  j.add(T0 + 50 * M, 5, JournalCode::Shelved, "Вентилятор: отложена до 07:10 (ремонт)",
        JournalSeverity::Info);
  j.add(T0 + 70 * M, 5, JournalCode::Unshelved, "Вентилятор: возвращена", JournalSeverity::Info);
  // Row 5's temperature is another alarm than its fan, and row 6's another than
  // row 5's: this shelf is still on at the end.
  j.add(T0 + 45 * M, 5, JournalCode::Shelved, "Температура: отложена до нормы (датчик)",
        JournalSeverity::Info);
  j.add(T0 + 55 * M, 6, JournalCode::Unshelved, "Температура: возвращена", JournalSeverity::Info);
  j.add(T0 - 2 * H, 6, JournalCode::OutOfService, "Выведена из работы (профилактика)",
        JournalSeverity::Info);
  j.add(T0 - H, 6, JournalCode::BackInService, "Возвращена в работу", JournalSeverity::Info);
  j.add(T0 + 30 * M, 6, JournalCode::OutOfService, "Выведена из работы (замена)",
        JournalSeverity::Info);
  return j;
}

TEST(AlarmReportTest, FiguresOfAnHourWorkedOutByHand) {
  const AlarmReport r = alarmReport(HourOfAlarms().entries, T0, T0 + H);
  EXPECT_EQ(r.activations, 42);  // 12 + 6 + 11 + 2 + 11
  EXPECT_EQ(r.windows, 6);
  EXPECT_DOUBLE_EQ(r.per10MinAverage, 7.0);
  EXPECT_EQ(r.per10MinPeak, 12);
  EXPECT_DOUBLE_EQ(r.floodWindowsPercent, 50.0);  // W0, W2, W4
  EXPECT_EQ(r.floods, 2);
  EXPECT_EQ(r.chattering, 1);
  EXPECT_EQ(r.stale, 1);
  // 15 (row, condition) pairs; the ten largest: 11 + 11 + 6 + 3 + six of 1 = 37.
  EXPECT_DOUBLE_EQ(r.top10SharePercent, 100.0 * 37 / 42);
  // Acknowledged after 10, 30, 60, 90 and 300 s.
  ASSERT_TRUE(r.ackMedianS && r.ackP90S);
  EXPECT_DOUBLE_EQ(*r.ackMedianS, 60.0);
  EXPECT_DOUBLE_EQ(*r.ackP90S, 90.0 + 0.6 * (300 - 90));
  EXPECT_DOUBLE_EQ(r.shelvedHours, 40.0 / 60);
  EXPECT_DOUBLE_EQ(r.outOfServiceHours, 0.5);
  EXPECT_DOUBLE_EQ(r.highPercent, 100.0 * 9 / 42);  // 3 fan + 6 temperature
  EXPECT_DOUBLE_EQ(r.mediumPercent, 100.0 * 33 / 42);
}

// A period that starts and ends inside windows counts the three windows it touches.
TEST(AlarmReportTest, PeriodOffTheWindowBoundaries) {
  const AlarmReport r = alarmReport(HourOfAlarms().entries, T0 + 5 * M, T0 + 25 * M);
  // Rows 6..10 "Сигнал 1", six temperatures, "Сигнал 2" at 20:00 .. 24:10.
  EXPECT_EQ(r.activations, 5 + 6 + 6);
  EXPECT_EQ(r.windows, 3);
  EXPECT_DOUBLE_EQ(r.per10MinAverage, 17.0 / 3);
  EXPECT_EQ(r.per10MinPeak, 6);
  EXPECT_EQ(r.floods, 0);
  EXPECT_EQ(r.chattering, 0);
  // Row 7's fan (still active) and row 6's temperature are active in the period;
  // only row 7's has lasted 24 h by its end.
  EXPECT_EQ(r.stale, 1);
  EXPECT_DOUBLE_EQ(r.shelvedHours, 10.0 / 60);  // the shelf that ends at 15 min
}

TEST(AlarmReportTest, EmptyPeriodHasNoAcknowledgementTimes) {
  const AlarmReport r = alarmReport({}, T0, T0 + 24 * H);
  EXPECT_EQ(r.activations, 0);
  EXPECT_EQ(r.windows, 144);
  EXPECT_EQ(r.per10MinAverage, 0);
  EXPECT_FALSE(r.ackMedianS);
  EXPECT_EQ(r.top10SharePercent, 0);
  const QJsonObject json = QJsonDocument::fromJson(alarmReportJson(r)).object();
  EXPECT_TRUE(json.value(QStringLiteral("ack_median_s")).isNull());
  EXPECT_EQ(json.value(QStringLiteral("from")).toString(), QStringLiteral("2026-12-16T06:00:00Z"));
  EXPECT_EQ(json.value(QStringLiteral("to")).toString(), QStringLiteral("2026-12-17T06:00:00Z"));
}

TEST(AlarmReportTest, JsonHasExactlyTheKeysAndEachTargetBesideItsFigure) {
  const AlarmReport r = alarmReport(HourOfAlarms().entries, T0, T0 + H);
  const QJsonObject json = QJsonDocument::fromJson(alarmReportJson(r)).object();
  const QStringList keys = json.keys();
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
            QSet<QString>({"from", "to", "activations", "per_10min_average", "per_10min_peak",
                           "flood_windows_percent", "floods", "chattering", "stale",
                           "top10_share_percent", "ack_median_s", "ack_p90_s", "shelved_hours",
                           "out_of_service_hours", "priority_percent", "targets"}));
  EXPECT_EQ(json.value(QStringLiteral("activations")).toInt(), 42);
  EXPECT_EQ(json.value(QStringLiteral("floods")).toInt(), 2);
  EXPECT_DOUBLE_EQ(json.value(QStringLiteral("ack_p90_s")).toDouble(), 216.0);
  const QJsonObject priority = json.value(QStringLiteral("priority_percent")).toObject();
  EXPECT_DOUBLE_EQ(priority.value(QStringLiteral("high")).toDouble() +
                       priority.value(QStringLiteral("medium")).toDouble(),
                   100.0);
  const QJsonObject targets = json.value(QStringLiteral("targets")).toObject();
  EXPECT_EQ(targets.value(QStringLiteral("per_10min_average")).toDouble(), 1.0);
  EXPECT_EQ(targets.value(QStringLiteral("per_10min_peak")).toDouble(), 10.0);
  EXPECT_EQ(targets.value(QStringLiteral("flood_windows_percent")).toDouble(), 1.0);
  EXPECT_EQ(targets.value(QStringLiteral("chattering")).toDouble(), 0.0);
  EXPECT_EQ(targets.value(QStringLiteral("stale")).toDouble(), 0.0);
  EXPECT_EQ(targets.value(QStringLiteral("top10_share_percent")).toDouble(), 5.0);
  EXPECT_TRUE(targets.value(QStringLiteral("priority_percent")).toObject().contains("high"));

  const QString text = alarmReportText(r);
  EXPECT_TRUE(text.contains(QStringLiteral("Floods:"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("target < 1 % (ISA-18.2)"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("216.0"))) << qPrintable(text);
}

}  // namespace
