// Every query of the shipped Grafana dashboard, taken out of its JSON, run against
// a real Prometheus that scrapes the exporter over simulated switchers with faults
// on 127.0.31.x: each must return series, so a renamed metric, a wrong label or a
// recording rule the dashboard expects but rules.yaml lacks shows up here.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <memory>
#include <regex>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "MonitoredSite.h"
#include "protocol/StatusReading.h"
#include "tests/support/Wait.h"

namespace {

struct DashboardQuery {
  std::string where;  // panel title and refId, or the variable's name
  std::string expr;
};

void collectPanelQueries(const QJsonArray& panels, std::vector<DashboardQuery>& queries) {
  for (const QJsonValue& p : panels) {
    const QJsonObject panel = p.toObject();
    for (const QJsonValue& t : panel["targets"].toArray()) {
      const QJsonObject target = t.toObject();
      queries.push_back({panel["title"].toString().toStdString() + " / " +
                             target["refId"].toString().toStdString(),
                         target["expr"].toString().toStdString()});
    }
    collectPanelQueries(panel["panels"].toArray(), queries);  // the panels of a row
  }
}

// The dashboard's PromQL as Prometheus would get it from Grafana: the variables
// filled in. label_values(metric, label) of a query variable is asked as a
// query for the label's values.
std::vector<DashboardQuery> dashboardQueries(const QJsonObject& dashboard) {
  std::vector<DashboardQuery> queries;
  collectPanelQueries(dashboard["panels"].toArray(), queries);
  static const std::regex labelValues(R"(^label_values\((.+),\s*(\w+)\)$)");
  for (const QJsonValue& v : dashboard["templating"].toObject()["list"].toArray()) {
    const QJsonObject variable = v.toObject();
    if (variable["type"].toString() != "query")
      continue;
    const std::string definition = variable["query"].toObject()["query"].toString().toStdString();
    std::smatch m;
    const std::string where = "variable " + variable["name"].toString().toStdString();
    if (std::regex_match(definition, m, labelValues))
      queries.push_back({where, "count by (" + m[2].str() + ") (" + m[1].str() + ")"});
    else
      queries.push_back({where, definition});
  }
  for (DashboardQuery& q : queries) {
    q.expr = std::regex_replace(q.expr, std::regex(R"(\$job\b)"), "qsw");
    q.expr = std::regex_replace(q.expr, std::regex(R"(\$__rate_interval\b)"), "30s");
  }
  return queries;
}

}  // namespace

TEST(MonitoringDashboard, EveryQueryReturnsSeriesAndTheTotalsCountTheFaults) {
  if (const std::string missing = missingMonitoringPrograms(false); !missing.empty())
    GTEST_SKIP() << missing;

  QFile file(MONITORING_DIR "/dashboards/qsw-overview.json");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  QJsonParseError parseError;
  const QJsonDocument dashboard = QJsonDocument::fromJson(file.readAll(), &parseError);
  ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
  const std::vector<DashboardQuery> queries = dashboardQueries(dashboard.object());
  ASSERT_GE(queries.size(), 10u);
  // A Grafana variable left over ($name or ${name}; $1 is label_replace's own).
  const std::regex variable(R"(\$[A-Za-z_{])");
  for (const DashboardQuery& q : queries)
    ASSERT_FALSE(std::regex_search(q.expr, variable))
        << q.where << " uses a variable this test does not fill in: " << q.expr;

  // .1 healthy; .2 fan and temperature alarm; .3 input 2 and supply 1 lost, bypass
  // on, on channel 2; nothing at .4, so it is down.
  std::vector<std::unique_ptr<DevSim>> devices;
  for (int i = 1; i <= 3; ++i) {
    devices.push_back(std::make_unique<DevSim>(loopback(LoopbackBlock::Dashboard, i)));
    ASSERT_TRUE(devices.back()->start()) << i;
  }
  devices[0]->update([](DevSimState& s) { s.name = "Studio 1"; });
  devices[1]->update(
      [](DevSimState& s) { s.flags |= StatusFlag::FanAlarm | StatusFlag::TemperatureAlarm; });
  devices[2]->update([](DevSimState& s) {
    s.name = "Studio 3";
    s.signal2 = 0;
    s.power1 = 0;
    s.flags = (s.flags & ~StatusFlag::ChannelMask) | 2 | StatusFlag::Bypass;
  });

  const auto at = [](int host) { return loopback(LoopbackBlock::Dashboard, host); };
  MonitoredSite site(loopbackNet(LoopbackBlock::Dashboard), {at(1), at(2), at(3), at(4)});
  const std::string problem = site.start();
  ASSERT_EQ(problem, "") << site.logs();

  // Until every query has answered with series at least once: the recording
  // rules and the rates need a few scrapes and evaluations first.
  std::vector<bool> answered(queries.size(), false);
  std::vector<std::string> errors(queries.size());
  WaitUntil(
      [&] {
        bool all = true;
        for (size_t i = 0; i < queries.size(); ++i) {
          if (!answered[i])
            answered[i] = !site.query(queries[i].expr, &errors[i]).empty();
          all = all && answered[i];
        }
        return all;
      },
      std::chrono::seconds(90));
  for (size_t i = 0; i < queries.size(); ++i)
    EXPECT_TRUE(answered[i]) << queries[i].where << ": no series for " << queries[i].expr << " "
                             << errors[i];

  // The recording rules read the exporter's real series: one device of four down,
  // one of each alarm, one on channel 2.
  const std::vector<std::pair<std::string, std::string>> totals = {
      {"job:qsw_devices:count", "4"},
      {"job:qsw_devices_down:sum", "1"},
      {"job:qsw_devices_on_channel_2:sum", "1"},
      {"job:qsw_alarms:sum{kind=\"fan\"}", "1"},
      {"job:qsw_alarms:sum{kind=\"temperature\"}", "1"},
      {"job:qsw_alarms:sum{kind=\"input_lost\"}", "1"},
      {"job:qsw_alarms:sum{kind=\"power_supply_lost\"}", "1"},
      {"job:qsw_alarms:sum{kind=\"bypass\"}", "1"},
  };
  std::vector<std::string> values(totals.size());
  WaitUntil(
      [&] {
        bool all = true;
        for (size_t i = 0; i < totals.size(); ++i) {
          const auto samples = site.query(totals[i].first);
          values[i] = samples.size() == 1
                          ? samples[0]["value"].toArray()[1].toString().toStdString()
                          : std::to_string(samples.size()) + " samples";
          all = all && values[i] == totals[i].second;
        }
        return all;
      },
      std::chrono::seconds(30));
  for (size_t i = 0; i < totals.size(); ++i)
    EXPECT_EQ(values[i], totals[i].second) << totals[i].first;
  if (HasFailure())
    ADD_FAILURE() << site.logs();
}
