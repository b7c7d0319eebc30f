// The alarm figures of the panel's metrics endpoint, scraped over HTTP as
// Prometheus scrapes them, against simulated devices on 127.0.44.x: activations
// by priority count each alarm that comes (one that clears and comes again is a
// new one; an acknowledgement adds none), a shelved alarm and a row out of service
// are counted as such and add no activations while held, the alarms of a row back
// in service come as new ones, and the text passes promtool's check.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <httplib.h>

#include "app/MetricsServer.h"
#include "app/RowMetrics.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramProcess.h"
#include "tools/devsim/DevSim.h"
#include "PanelTestSupport.h"

namespace {

class AlarmMetricsTest : public PanelDeviceFixture<LoopbackBlock::AlarmMetrics> {
protected:
  // Serves the window's metrics as the program does, on a port of the system's choice.
  void Serve() {
    Metrics = std::make_unique<RowMetrics>(*Window);
    Server = std::make_unique<MetricsServer>([this] { return Metrics->render(); });
    ASSERT_TRUE(Server->listen(loopback(LoopbackBlock::AlarmMetrics, 100), 0))
        << Server->errorText();
  }
  void TearDown() override {
    Server.reset();  // the endpoint ends before the rows it reads
    Metrics.reset();
    PanelFixture::TearDown();
  }
  // Scrapes until the text has every line (each a whole line of the exposition).
  bool ScrapeUntil(const std::vector<std::string>& lines) {
    httplib::Client client(loopback(LoopbackBlock::AlarmMetrics, 100), Server->port());
    return WaitUntil([&] {
      const auto res = client.Get("/metrics");
      Text = res && res->status == 200 ? "\n" + res->body : std::string();
      return std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return Text.find("\n" + line + "\n") != std::string::npos;
      });
    });
  }
  static std::string Activations(int high, int medium) {
    return "qsw_panel_alarm_activations_total{priority=\"high\"} " + std::to_string(high) +
           "\nqsw_panel_alarm_activations_total{priority=\"medium\"} " + std::to_string(medium);
  }

  std::unique_ptr<RowMetrics> Metrics;
  std::unique_ptr<MetricsServer> Server;
  std::string Text;
};

TEST_F(AlarmMetricsTest, ActivationsByPriorityCountEachAlarmThatComes) {
  auto a = Device(1, 0x11);  // fan alarm from the start
  auto b = Device(2, 0x01);
  MakeWindow();
  Serve();
  ASSERT_TRUE(ScrapeUntil({Activations(0, 0), "qsw_panel_alarms_shelved 0"})) << Text;
  Link(0, 1);
  Link(1, 2);
  ASSERT_TRUE(ScrapeUntil({Activations(1, 0), R"(qsw_up{row="2",address="127.0.44.2"} 1)"}))
      << Text;

  // Input 1 lost is of medium priority; lost again after it came back, a new alarm.
  b->update([](DevSimState& s) { s.signal1 = 0; });
  ASSERT_TRUE(ScrapeUntil(
      {Activations(1, 1),
       R"(qsw_panel_alarm_state{row="2",alarm="signal1",state="active_unacknowledged"} 1)"}))
      << Text;
  b->update([](DevSimState& s) { s.signal1 = 1; });
  ASSERT_TRUE(ScrapeUntil(
      {R"(qsw_panel_alarm_state{row="2",alarm="signal1",state="returned_unacknowledged"} 1)"}))
      << Text;
  b->update([](DevSimState& s) { s.signal1 = 0; });
  ASSERT_TRUE(ScrapeUntil({Activations(1, 2)})) << Text;

  // Acknowledged: the alarms stay counted and nothing is added; the fan alarm
  // that clears and comes again is the second high one.
  Window->alarmTick().acknowledgeAll();
  ASSERT_TRUE(
      ScrapeUntil({Activations(1, 2),
                   R"(qsw_panel_alarm_state{row="1",alarm="fan",state="active_acknowledged"} 1)"}))
      << Text;
  a->update([](DevSimState& s) { s.flags = 0x01; });
  ASSERT_TRUE(
      ScrapeUntil({R"(qsw_panel_alarm_active{row="1",address="127.0.44.1",alarm="fan"} 0)"}))
      << Text;
  a->update([](DevSimState& s) { s.flags = 0x11; });
  ASSERT_TRUE(ScrapeUntil({Activations(2, 2)})) << Text;

  // Shelved: counted, in its state; its condition clearing and coming back on
  // the shelf is no activation, nor is its return ("Вернуть": acknowledged).
  ASSERT_EQ(Window->alarmTick().shelve({{0, AlarmCondition::Fan}}, 15 * 60 * 1000,
                                       QStringLiteral("fan replaced")),
            QString());
  ASSERT_TRUE(ScrapeUntil({"qsw_panel_alarms_shelved 1",
                           R"(qsw_panel_alarm_state{row="1",alarm="fan",state="shelved"} 1)"}))
      << Text;
  a->update([](DevSimState& s) { s.flags = 0x01; });
  ASSERT_TRUE(ScrapeUntil({R"(qsw_fan_alarm{row="1",address="127.0.44.1"} 0)"})) << Text;
  a->update([](DevSimState& s) { s.flags = 0x11; });
  ASSERT_TRUE(ScrapeUntil({R"(qsw_fan_alarm{row="1",address="127.0.44.1"} 1)"})) << Text;
  Window->alarmTick().unshelve({{0, AlarmCondition::Fan}});
  ASSERT_TRUE(
      ScrapeUntil({"qsw_panel_alarms_shelved 0", Activations(2, 2),
                   R"(qsw_panel_alarm_state{row="1",alarm="fan",state="active_acknowledged"} 1)"}))
      << Text;

  // Row 2 out of service: counted and marked, its input coming and going adds
  // nothing; back in service, the input still lost is a new alarm.
  ASSERT_TRUE(ScrapeUntil({"qsw_panel_rows_out_of_service 0",
                           R"(qsw_panel_row_out_of_service{row="1",address="127.0.44.1"} 0)",
                           R"(qsw_panel_row_out_of_service{row="2",address="127.0.44.2"} 0)"}))
      << Text;
  ASSERT_EQ(Window->alarmTick().takeOutOfService(1, QStringLiteral("maintenance"), QDateTime()),
            QString());
  ASSERT_TRUE(ScrapeUntil({"qsw_panel_rows_out_of_service 1",
                           R"(qsw_panel_row_out_of_service{row="1",address="127.0.44.1"} 0)",
                           R"(qsw_panel_row_out_of_service{row="2",address="127.0.44.2"} 1)"}))
      << Text;
  b->update([](DevSimState& s) { s.signal1 = 1; });
  ASSERT_TRUE(ScrapeUntil({R"(qsw_signal_present{row="2",address="127.0.44.2",input="1"} 1)"}))
      << Text;
  b->update([](DevSimState& s) { s.signal1 = 0; });
  ASSERT_TRUE(ScrapeUntil(
      {R"(qsw_signal_present{row="2",address="127.0.44.2",input="1"} 0)", Activations(2, 2)}))
      << Text;
  Window->alarmTick().returnToService(1);
  ASSERT_TRUE(ScrapeUntil(
      {"qsw_panel_rows_out_of_service 0", Activations(2, 3),
       R"(qsw_panel_row_out_of_service{row="2",address="127.0.44.2"} 0)",
       R"(qsw_panel_alarm_state{row="2",alarm="signal1",state="active_unacknowledged"} 1)"}))
      << Text;

  if (QFile::exists(QStringLiteral("/usr/bin/promtool"))) {
    const QString path = Dir.filePath(QStringLiteral("metrics.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(Text.substr(1)));
    file.close();
    ProgramProcess promtool;
    promtool.setInput(path);
    ASSERT_TRUE(promtool.start({"/usr/bin/promtool", "check", "metrics"}));
    EXPECT_EQ(promtool.waitForExit(), 0) << qPrintable(promtool.out() + promtool.err());
  }
}

}  // namespace
