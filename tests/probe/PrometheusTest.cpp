// A real Prometheus (Debian package prometheus) scrapes the qsw-probe exporter in
// the multi-target pattern for three devices on 127.0.13.x, two live and one
// down; its query API must then show qsw_up 1, 1 and 0.
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "ProbeTestSupport.h"
#include "PrometheusQuery.h"
#include "tests/support/Wait.h"

namespace {

const char* const PrometheusPath = "/usr/bin/prometheus";

}  // namespace

// Things start in the order they depend on each other: the simulated devices, the exporter that
// probes them, the configuration naming both, and then Prometheus. The ASSERTs stop the test where
// a later part could not work without the earlier one.
TEST(RealPrometheus, ScrapesTheExporterForEveryTarget) {
  if (access(PrometheusPath, X_OK) != 0)
    GTEST_SKIP() << "Prometheus is not installed (Debian package prometheus; scripts/install-deps "
                    "installs it)";

  std::vector<std::unique_ptr<DevSim>> live;
  for (const char* address : {"127.0.13.1", "127.0.13.2"}) {
    live.push_back(std::make_unique<DevSim>(address));
    ASSERT_TRUE(live.back()->start()) << address;
  }
  // 127.0.13.3 has no device at all: its probes are refused.

  const std::string exporterHost = loopback(LoopbackBlock::Prometheus, 10),
                    prometheusHost = loopback(LoopbackBlock::Prometheus, 11);
  // Each port is looked up on the very address its server will listen on, since a port free on one
  // loopback address may be taken on another. A failed lookup gives -1, which the next two checks
  // catch.
  const int exporterPort = freePort(exporterHost), prometheusPort = freePort(prometheusHost);
  ASSERT_GT(exporterPort, 0);
  ASSERT_GT(prometheusPort, 0);
  const std::string exporterAddress = exporterHost + ":" + std::to_string(exporterPort);
  ProgramProcess exporter;
  ASSERT_TRUE(exporter.start({PROBE_EXE, "--serve", exporterAddress, "--timeout", "1"}));

  const std::string dir = tempPath("prometheus");
  std::filesystem::create_directories(dir + "/data");
  const std::string config = dir + "/prometheus.yml";
  // One-second scrapes keep the wait short. The timeout is lowered with the interval because
  // Prometheus refuses a scrape timeout longer than its interval.
  std::ofstream(config) << "global:\n"
                           "  scrape_interval: 1s\n"
                           "  scrape_timeout: 1s\n" +
                               probeScrapeConfigs({loopback(LoopbackBlock::Prometheus, 1),
                                                   loopback(LoopbackBlock::Prometheus, 2),
                                                   loopback(LoopbackBlock::Prometheus, 3)},
                                                  exporterAddress);
  // Checking the file first makes a mistake in the generated YAML show up as promtool's own
  // message and not merely as a long wait that fails.
  const ProgramRun check = runProgram("/usr/bin/promtool", {"check", "config", config});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  {
    // The inner block ends this object's life before the folder holding its database is removed
    // below.
    ProgramProcess prometheus;
    ASSERT_TRUE(prometheus.start(
        {PrometheusPath, "--config.file=" + config, "--storage.tsdb.path=" + dir + "/data",
         "--web.listen-address=" + prometheusHost + ":" + std::to_string(prometheusPort),
         "--log.level=warn"}));
    std::map<std::string, std::string> up;
    // The keys are bare addresses without a port, because the relabelling copies each target into
    // instance unchanged.
    const std::map<std::string, std::string> expected = {
        {loopback(LoopbackBlock::Prometheus, 1), "1"},
        {loopback(LoopbackBlock::Prometheus, 2), "1"},
        {loopback(LoopbackBlock::Prometheus, 3), "0"}};
    // The maps must match exactly, so an answer holding only one or two of the devices keeps the
    // wait going. A server that is still starting gives an empty map, which is covered by the same
    // wait. The variable up keeps the last answer for the failure message.
    const bool seen = WaitUntil(
        [&] {
          up = queryByInstance(prometheusHost, prometheusPort, "qsw_up");
          return up == expected;
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(seen) << "qsw_up as Prometheus has it: " << testing::PrintToString(up)
                      << "\nprometheus: " << prometheus.err().toStdString()
                      << "\nexporter: " << exporter.err().toStdString();
    // The exporter's own metrics were scraped too, and counted the refused probes.
    EXPECT_TRUE(WaitUntil(
        [&] {
          // Decoded, the selector reads {reason="refused"}; braces, equals sign and quotes must be
          // escaped in a URL.
          const auto failures =
              queryByInstance(prometheusHost, prometheusPort,
                              "qsw_exporter_probe_failures_total%7Breason%3D%22refused%22%7D");
          // The key here is the address with its port, as the qsw_exporter job has no relabelling
          // and Prometheus then takes instance from the scraped address. The count comes first
          // because at() throws on a missing key.
          return failures.count(exporterAddress) && failures.at(exporterAddress) != "0";
        },
        std::chrono::seconds(30)));
  }
  std::filesystem::remove_all(dir);
}
