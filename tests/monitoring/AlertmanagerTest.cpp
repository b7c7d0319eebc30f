// The whole alerting path with real programs: a simulated switcher on 127.0.32.x
// raises a fan alarm, the exporter reports it, Prometheus with the shipped rules
// fires QswFanAlarm, Alertmanager notifies a webhook receiver in this test; the
// exporter killed, QswExporterDown arrives before anything resolved; and once the
// alarm clears the fan alert arrives resolved.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "MonitoredSite.h"
#include "protocol/StatusReading.h"
#include "tests/support/Wait.h"

namespace {

// One alert from a webhook body as plain strings. A field the JSON lacks ends up as an empty
// string, because Qt's conversions return defaults instead of failing.
struct Notified {
  std::string status;  // "firing" or "resolved"
  std::string alertname, instance, severity, summary;
};

// Alertmanager's webhook: every alert of every notification, in arrival order.
class WebhookReceiver {
public:
  explicit WebhookReceiver(const std::string& host) : m_host(host) {
    // The handler runs on the server's own threads while the test polls from another, so m_alerts
    // is touched only under m_mutex. It is registered before the listening thread starts.
    m_server.Post("/alerts", [this](const httplib::Request& req, httplib::Response& res) {
      const QJsonObject body =
          QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
      std::lock_guard lock(m_mutex);
      // One POST can carry several alerts. Each is appended without looking for duplicates, so an
      // alert notified twice is in the list twice.
      for (const QJsonValue& a : body["alerts"].toArray()) {
        const QJsonObject alert = a.toObject();
        const QJsonObject labels = alert["labels"].toObject();
        m_alerts.push_back({alert["status"].toString().toStdString(),
                            labels["alertname"].toString().toStdString(),
                            labels["instance"].toString().toStdString(),
                            labels["severity"].toString().toStdString(),
                            alert["annotations"].toObject()["summary"].toString().toStdString()});
      }
      res.status = 200;
    });
    // Binding here rather than in the thread fixes the port before the constructor returns, so
    // url() can go into a configuration file at once. After a failed bind no thread is started and
    // listening() is false.
    m_port = m_server.bind_to_any_port(host);
    if (m_port > 0)
      m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~WebhookReceiver() {
    // stop() makes listen_after_bind() return; without it join() would wait forever. The join must
    // come before the members go, since the thread uses m_server and the handler uses m_alerts.
    m_server.stop();
    if (m_thread.joinable())
      m_thread.join();
  }

  std::string url() const { return "http://" + m_host + ":" + std::to_string(m_port) + "/alerts"; }
  bool listening() const { return m_port > 0; }

  std::vector<Notified> alerts() const {
    std::lock_guard lock(m_mutex);
    return m_alerts;
  }
  // An empty instance stands for any.
  bool received(const std::string& status, const std::string& alertname,
                const std::string& instance = {}) const {
    for (const Notified& n : alerts())
      if (n.status == status && n.alertname == alertname &&
          (instance.empty() || n.instance == instance))
        return true;
    return false;
  }

private:
  const std::string m_host;
  httplib::Server m_server;
  int m_port = -1;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<Notified> m_alerts;
};

std::string describe(const std::vector<Notified>& alerts) {
  std::string text;
  for (const Notified& n : alerts)
    text += n.status + " " + n.alertname + " " + n.instance + "\n";
  return text.empty() ? "(none)" : text;
}

}  // namespace

TEST(MonitoringAlertmanager, FanAlarmReachesTheWebhookAndResolves) {
  if (const std::string missing = missingMonitoringPrograms(true); !missing.empty())
    GTEST_SKIP() << missing;

  const std::string healthy = loopback(LoopbackBlock::Alertmanager, 1),
                    faulty = loopback(LoopbackBlock::Alertmanager, 2);
  DevSim healthyDevice(healthy), faultyDevice(faulty);
  ASSERT_TRUE(healthyDevice.start());
  ASSERT_TRUE(faultyDevice.start());
  faultyDevice.update([](DevSimState& s) { s.name = "Rack 7"; });

  WebhookReceiver webhook(loopback(LoopbackBlock::Alertmanager, 203));
  ASSERT_TRUE(webhook.listening());
  MonitoredSite site(loopbackNet(LoopbackBlock::Alertmanager), {healthy, faulty}, webhook.url());
  const std::string problem = site.start();
  ASSERT_EQ(problem, "") << site.logs();

  // The alarm comes up only once Prometheus has seen the device healthy.
  ASSERT_TRUE(WaitUntil(
      [&] { return !site.query("qsw_fan_alarm{instance=\"" + faulty + "\"} == 0").empty(); },
      std::chrono::seconds(60)))
      << site.logs();
  faultyDevice.update([](DevSimState& s) { s.flags |= StatusFlag::FanAlarm; });

  ASSERT_TRUE(WaitUntil([&] { return webhook.received("firing", "QswFanAlarm", faulty); },
                        std::chrono::seconds(120)))
      << "notified:\n"
      << describe(webhook.alerts()) << site.logs();
  for (const Notified& n : webhook.alerts()) {
    if (n.alertname != "QswFanAlarm")
      continue;
    EXPECT_EQ(n.instance, faulty) << "the healthy device was reported";
    EXPECT_EQ(n.severity, "critical");
    EXPECT_EQ(n.summary, "Switcher " + faulty + " (Rack 7) reports a fan alarm");
  }

  // The exporter dies: the switcher's series vanish with it, yet the fan alarm
  // must not arrive resolved before QswExporterDown arrives firing.
  site.killExporter();
  ASSERT_TRUE(WaitUntil([&] { return webhook.received("firing", "QswExporterDown"); },
                        std::chrono::seconds(120)))
      << "notified:\n"
      << describe(webhook.alerts()) << site.logs();
  for (const Notified& n : webhook.alerts()) {
    if (n.alertname == "QswExporterDown")
      break;
    EXPECT_FALSE(n.status == "resolved") << "before the exporter's alert:\n"
                                         << describe(webhook.alerts());
  }
  ASSERT_TRUE(site.restartExporter()) << site.logs();
  ASSERT_TRUE(WaitUntil([&] { return webhook.received("resolved", "QswExporterDown"); },
                        std::chrono::seconds(120)))
      << "notified:\n"
      << describe(webhook.alerts()) << site.logs();

  faultyDevice.update([](DevSimState& s) { s.flags &= ~StatusFlag::FanAlarm; });
  EXPECT_TRUE(WaitUntil([&] { return webhook.received("resolved", "QswFanAlarm", faulty); },
                        std::chrono::seconds(120)))
      << "notified:\n"
      << describe(webhook.alerts()) << site.logs();
}
