// The exporter in this process, scraped over HTTP by cpp-httplib's client, with
// simulated devices on 127.0.12.x (ten addresses per test, since ctest runs the
// tests side by side): concurrent scrapes, a silent device among live ones, bad
// targets, time limits, and its own metrics.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "tools/probe/ExporterLog.h"
#include "tools/probe/ProbeExporter.h"
#include "tools/probe/ProbeOptions.h"
#include "ProbeTestSupport.h"
#include "tools/probe/TargetFilter.h"
#include "Version.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The exporter tests share a fixture: startDevices picks the test's address block and fills
// devices, an exporter then starts on a port the system chooses, and get scrapes it over HTTP.
// Answers are checked as Prometheus text, while the frames recorded by each DevSim show what
// reached the device. Tests that check counters read /metrics after their scrapes, so the totals
// must match the requests made before. The last two tests only parse command lines and start
// nothing. ByeFrame is what a device must receive when a probe of it ends.
const std::vector<uint8_t> ByeFrame = {0x02, 0x99, 0x67};

class ExporterTest : public testing::Test {
protected:
  // Four live devices at 127.0.12.<10 block + 1..4> and a silent one at <10 block + 9>.
  void startDevices(int block) {
    // Set before the first call of address, which derives each address from it. Adding in this
    // order fixes the indexes the tests use: devices[0] to devices[3] are the live ones,
    // devices[4] is the silent one at address(9).
    m_block = block;
    for (int i = 1; i <= 4; ++i)
      addDevice(address(i), false);
    addDevice(address(9), true);
  }

  // With block 8, address(4) ends in 10 * 8 + 4 = 84. Keep i below 10 and give each new test a
  // block of its own, or tests running side by side would claim the same address.
  std::string address(int i) const {
    return loopback(LoopbackBlock::ProbeExporter, 10 * m_block + i);
  }

  void addDevice(const std::string& address, bool silent) {
    auto sim = std::make_unique<DevSim>(address);
    DevSimFaults faults;
    faults.silent = silent;
    sim->setFaults(faults);
    // Kept even when it cannot listen (the address taken), so that the case fails
    // on that and not on a missing device.
    const bool started = sim->start();
    devices.push_back(std::move(sim));
    ASSERT_TRUE(started) << address << " is taken";
  }

  void startExporter(std::chrono::milliseconds timeout, int concurrency = 16,
                     uint16_t devicePort = DevicePort, std::vector<Ipv4Network> allowTargets = {},
                     ExporterLog* log = nullptr) {
    ExporterSettings settings;
    settings.log = log;
    settings.listen = {{"127.0.0.1", 0}};
    settings.timeout = timeout;
    settings.concurrency = concurrency;
    settings.devicePort = devicePort;
    settings.allowTargets = std::move(allowTargets);
    exporter = std::make_unique<ProbeExporter>(settings);
    std::string error;
    ASSERT_TRUE(exporter->start(error)) << error;
  }

  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    // A client of its own for each call lets several threads scrape at once. The 30 s read limit
    // is above the longest probe limit used here, 10 s, so the exporter's limits end a probe
    // before the client gives up.
    httplib::Client client("127.0.0.1", exporter->port());
    client.set_read_timeout(30s);
    return client.Get(path.c_str(), headers);
  }

  // Declared before exporter and so destroyed after it: the devices outlive the exporter that
  // talks to them.
  std::vector<std::unique_ptr<DevSim>> devices;
  std::unique_ptr<ProbeExporter> exporter;
  int m_block = 0;
};

}  // namespace

TEST_F(ExporterTest, ConcurrentScrapesEachGetTheirDevice) {
  startDevices(1);
  startExporter(2s);
  constexpr int Rounds = 10;
  std::vector<std::future<std::string>> scrapes;
  // 10 rounds of 4 devices make the 40 scrapes counted below. Each runs in its own thread and
  // takes i by value, because the loop moves on while it runs. A failed request becomes the text
  // "failed", which then fails the body checks in the main thread.
  for (int round = 0; round < Rounds; ++round)
    for (int i = 1; i <= 4; ++i)
      scrapes.push_back(std::async(std::launch::async, [this, i] {
        const auto res = get("/probe?target=" + address(i));
        return res && res->status == 200 ? res->body : std::string("failed");
      }));
  for (auto& scrape : scrapes) {
    const std::string body = scrape.get();
    // The leading newline ties the match to the start of a line and the trailing one to the whole
    // value, so neither a comment line nor a value such as 10 can pass.
    EXPECT_NE(body.find("\nqsw_up 1\n"), std::string::npos) << body;
    EXPECT_NE(
        body.find("qsw_device_info{model=\"KVR-125\",model_code=\"125\",name=\"\",info=\"\"} 1"),
        std::string::npos)
        << body;
  }
  // Every probe said goodbye to its device.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(WaitUntil([&] {
      const auto frames = devices[size_t(i)]->received();
      return std::count(frames.begin(), frames.end(), ByeFrame) == Rounds;
    })) << i;

  const auto metrics = get("/metrics");
  ASSERT_TRUE(metrics);
  // 4 devices times 10 rounds; the duration count must agree, so each probe is timed exactly once.
  EXPECT_NE(metrics->body.find("qsw_exporter_probes_total 40\n"), std::string::npos)
      << metrics->body;
  EXPECT_NE(metrics->body.find("qsw_exporter_probe_duration_seconds_count 40\n"),
            std::string::npos);
  expectValidExposition(metrics->body);
}

// A silent device holds one thread until its time limit (here the device layer's
// own 2 s read limit, the shorter one); scrapes of the live devices meanwhile are
// served at once.
TEST_F(ExporterTest, ASilentDeviceDelaysNoOtherScrape) {
  startDevices(2);
  // Four threads: the silent device ties up one and three stay free for the live devices.
  startExporter(3s, 4);
  const auto start = Clock::now();
  auto silent =
      std::async(std::launch::async, [this] { return get("/probe?target=" + address(9)); });
  // Live scrapes start only once the poll has arrived, which proves that the silent probe already
  // holds its thread. Without this wait they might all finish before it began, and the test would
  // show nothing.
  ASSERT_TRUE(WaitUntil([&] { return devices[4]->received().size() == 1; }))
      << "the silent device got its poll";
  for (int round = 0; round < 5; ++round)
    for (int i = 1; i <= 4; ++i) {
      const auto res = get("/probe?target=" + address(i));
      ASSERT_TRUE(res);
      EXPECT_NE(res->body.find("\nqsw_up 1\n"), std::string::npos);
    }
  // A wait of 0 s only asks for the state: the silent scrape must still be pending after the 20
  // live ones, which therefore have to finish within its 2 s.
  EXPECT_EQ(silent.wait_for(0s), std::future_status::timeout)
      << "live scrapes were served while it waited";
  const auto res = silent.get();
  const auto took = Clock::now() - start;
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("\nqsw_up 0\n"), std::string::npos) << res->body;
  EXPECT_EQ(res->body.find("qsw_channel"), std::string::npos)
      << "a device that is down has qsw_up and the reason alone";
  EXPECT_NE(res->body.find("\nqsw_probe_failed{reason=\"no_reply\"} 1\n"), std::string::npos)
      << res->body;
  expectValidExposition(res->body);
  // The clock started before the silent scrape was launched, so the time taken covers its whole
  // wait; 100 ms are allowed below the 2 s read limit.
  EXPECT_GE(took, 1900ms);
  // Exactly two frames, the poll and then the goodbye: the poll is not repeated, and a device that
  // never answered is still told that the probe is over.
  EXPECT_TRUE(WaitUntil([&] {
    const auto frames = devices[4]->received();
    return frames.size() == 2 && frames[1] == ByeFrame;
  }));
  const auto metrics = get("/metrics");
  EXPECT_NE(metrics->body.find("qsw_exporter_probe_failures_total{reason=\"no_reply\"} 1\n"),
            std::string::npos)
      << metrics->body;
}

// Prometheus sends its scrape timeout; the probe keeps within it, less a margin
// for the answer, even when the exporter's own limit is longer.
TEST_F(ExporterTest, ScrapeTimeoutOfPrometheusShortensTheProbe) {
  startDevices(3);
  startExporter(10s);
  const auto start = Clock::now();
  const auto res =
      get("/probe?target=" + address(9), {{"X-Prometheus-Scrape-Timeout-Seconds", "1.5"}});
  const auto took = Clock::now() - start;
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("\nqsw_up 0\n"), std::string::npos);
  // Three limits compete: 10 s from the exporter, 2 s from the device layer and 1.5 s from the
  // header. An end between 0.9 s and 1.9 s can only come from the header; the lower bound leaves
  // up to 0.6 s for the margin.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1900ms) << "well before the device layer's own 2 s read limit";
}

TEST_F(ExporterTest, BadTargetsGetHttp400WithAMessage) {
  startDevices(4);
  startExporter(2s);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/probe", "missing"},
      {"/probe?target=", "missing"},
      {"/probe?module=x", "missing"},
      {"/probe?target=127.0.12", "not an IPv4 address"},
      {"/probe?target=127.0.12.256", "not an IPv4 address"},
      {"/probe?target=2130706433", "not an IPv4 address"},
      {"/probe?target=0x7f.1", "not an IPv4 address"},
      {"/probe?target=%3Cb%3E", "not a host name or address"},
      {"/probe?target=127.0.77.1%00junk", "not a host name or address"},
      {"/probe?target=127.0.77.1%20", "not a host name or address"},
      {"/probe?target=switcher%20one", "not a host name or address"},
      {"/probe?target=127.0.77.1:", "expected a port"},
      {"/probe?target=127.0.77.1:70000", "expected a port"},
      {"/probe?target=127.0.77.1:10002", "the devices listen on port 10001"},
      {"/probe?target=localhost:80", "the devices listen on port 10001"},
      {"/probe?target=[127.0.77.1]:10001", "not an IPv6 address"},
      {"/probe?target=[::1", "no ']'"},
      {"/probe?target=[::1]10001", "expected ':PORT'"},
      {"/probe?target=::1:10001:x", "not a host"},
  };
  for (const auto& [path, message] : cases) {
    const auto res = get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 400) << path;
    EXPECT_NE(res->body.find(message), std::string::npos) << path << ": " << res->body;
  }
  const auto notFound = get("/nothing");
  ASSERT_TRUE(notFound);
  EXPECT_EQ(notFound->status, 404);
  const auto metrics = get("/metrics");
  EXPECT_NE(
      metrics->body.find("qsw_exporter_bad_requests_total " + std::to_string(cases.size()) + "\n"),
      std::string::npos)
      << metrics->body;
  EXPECT_NE(metrics->body.find("qsw_exporter_probes_total 0\n"), std::string::npos)
      << metrics->body;
}

// Targets as Prometheus holds them: a name (resolved with the system's resolver,
// here from /etc/hosts), HOST:PORT with the devices' port, [IPv6]:PORT. A name that
// does not resolve is a failed probe, so the device-down alert fires for it.
TEST_F(ExporterTest, TargetsByNameAndWithThePort) {
  // localhost is 127.0.0.1; the device listens there on a port of its own.
  const int port = freePort("127.0.0.1");
  ASSERT_NE(port, 0);
  DevSim local("127.0.0.1", uint16_t(port));
  ASSERT_TRUE(local.start());
  startExporter(2s, 16, uint16_t(port));
  const std::string withPort = ":" + std::to_string(port);
  const std::vector<std::string> targets = {"localhost", "localhost" + withPort,
                                            "127.0.0.1" + withPort};
  for (const std::string& target : targets) {
    const auto res = get("/probe?target=" + target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 200) << target << ": " << res->body;
    EXPECT_NE(res->body.find("\nqsw_up 1\n"), std::string::npos) << target << ": " << res->body;
  }

  // IPv6: nothing listens on [::1] at that port, and the refusal shows that the
  // probe connected over IPv6.
  const auto v6 = get("/probe?target=%5B::1%5D" + withPort);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->status, 200) << v6->body;
  EXPECT_NE(v6->body.find("qsw_probe_failed{reason=\"refused\"} 1"), std::string::npos) << v6->body;

  const auto unknown = get("/probe?target=no-such-switcher.invalid");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 200) << unknown->body;
  EXPECT_NE(unknown->body.find("\nqsw_up 0\n"), std::string::npos) << unknown->body;
  EXPECT_NE(unknown->body.find("qsw_probe_failed{reason=\"resolve\"} 1"), std::string::npos)
      << unknown->body;
  const auto metrics = get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("qsw_exporter_probe_failures_total{reason=\"resolve\"} 1\n"),
            std::string::npos)
      << metrics->body;
}

// --allow-targets holds for the address a name resolves to.
TEST_F(ExporterTest, AllowedNetworksAreCheckedAfterResolving) {
  startDevices(9);
  std::vector<Ipv4Network> networks;
  std::string error;
  ASSERT_TRUE(parseNetworks(address(1) + "/32", networks, error)) << error;
  startExporter(2s, 16, DevicePort, networks);
  const auto byName = get("/probe?target=localhost");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->status, 403) << byName->body;
  EXPECT_NE(byName->body.find("localhost (127.0.0.1)"), std::string::npos) << byName->body;
  const auto v6 = get("/probe?target=%5B::1%5D");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->status, 403) << v6->body;
  const auto allowed = get("/probe?target=" + address(1) + ":10001");
  ASSERT_TRUE(allowed);
  EXPECT_NE(allowed->body.find("\nqsw_up 1\n"), std::string::npos) << allowed->body;
  const auto metrics = get("/metrics");
  EXPECT_NE(metrics->body.find("qsw_exporter_forbidden_targets_total 2\n"), std::string::npos)
      << metrics->body;
}

// With every thread held by silent devices, a queued scrape whose time has run
// out is answered 503 at once instead of probing past its limit.
TEST_F(ExporterTest, AScrapeWhoseTimePassedInTheQueueIsRefused) {
  startDevices(5);
  // One thread and a limit of 1.5 s, shorter than the device layer's 2 s. The silent probe thus
  // occupies the exporter for about 1.5 s, well past the 0.5 s the queued scrape allows.
  startExporter(1500ms, 1);
  auto silent =
      std::async(std::launch::async, [this] { return get("/probe?target=" + address(9)); });
  // The silent probe must own the only thread before the next scrape is sent; otherwise that one
  // could run first and succeed.
  ASSERT_TRUE(WaitUntil([&] { return devices[4]->received().size() == 1; }));
  const auto queued =
      get("/probe?target=" + address(1), {{"X-Prometheus-Scrape-Timeout-Seconds", "0.5"}});
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 503) << queued->body;
  EXPECT_TRUE(silent.get());
  const auto metrics = get("/metrics");
  EXPECT_NE(metrics->body.find("qsw_exporter_expired_scrapes_total 1\n"), std::string::npos)
      << metrics->body;
}

// A scrape that gets a probe thread with less than half its limit left is
// refused: a device answering in 300 ms would otherwise be reported down.
TEST_F(ExporterTest, AScrapeLeftTooLittleTimeIsRefusedNotBlamedOnTheDevice) {
  startDevices(7);
  auto slow = std::make_unique<DevSim>(address(5));
  DevSimFaults faults;
  faults.replyDelayMs = 300;
  slow->setFaults(faults);
  ASSERT_TRUE(slow->start());
  std::FILE* logFile = std::tmpfile();
  ASSERT_NE(logFile, nullptr);
  ExporterLog log(LogLevel::Debug, LogFormat::Logfmt, logFile);
  startExporter(2s, 1, DevicePort, {}, &log);
  auto silent =
      std::async(std::launch::async, [this] { return get("/probe?target=" + address(9)); });
  ASSERT_TRUE(WaitUntil([&] { return devices[4]->received().size() == 1; }));
  // Accepted now, it waits about as long as its own limit for the one thread.
  const auto queued = get("/probe?target=" + address(5));
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 503) << queued->body;
  EXPECT_TRUE(slow->received().empty()) << "the device was never asked";
  ASSERT_TRUE(silent.get());
  // With the thread free the same device is up.
  const auto again = get("/probe?target=" + address(5));
  ASSERT_TRUE(again);
  EXPECT_NE(again->body.find("\nqsw_up 1\n"), std::string::npos) << again->body;
  const auto metrics = get("/metrics");
  EXPECT_NE(metrics->body.find("qsw_exporter_expired_scrapes_total 1\n"), std::string::npos)
      << metrics->body;
  EXPECT_NE(metrics->body.find("qsw_exporter_probe_failures_total{reason=\"no_reply\"} 1\n"),
            std::string::npos)
      << "only the silent device counts as down: " << metrics->body;
  // The log has the 503 and the silent device's failed probe, one line each.
  exporter->stop();
  std::rewind(logFile);
  std::string text;
  for (int c; (c = std::fgetc(logFile)) != EOF;)
    text += char(c);
  std::fclose(logFile);
  EXPECT_NE(text.find("level=debug msg=\"scrape expired\" status=503 target=" + address(5)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("level=debug msg=\"probe failed\" target=" + address(9) + " reason=no_reply"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST_F(ExporterTest, TargetsOutsideTheAllowedNetworksAreForbidden) {
  startDevices(8);
  ExporterSettings settings;
  settings.listen = {{"127.0.0.1", 0}};
  std::string error;
  ASSERT_TRUE(parseNetworks(address(1) + "/32,127.0.12.82/31", settings.allowTargets, error));
  exporter = std::make_unique<ProbeExporter>(settings);
  ASSERT_TRUE(exporter->start(error)) << error;
  for (const auto& [i, status] :
       std::vector<std::pair<int, int>>{{1, 200}, {2, 200}, {3, 200}, {4, 403}, {9, 403}}) {
    const auto res = get("/probe?target=" + address(i));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status) << address(i) << ": " << res->body;
  }
  EXPECT_TRUE(devices[3]->received().empty()) << "a forbidden target is never reached";
  const auto metrics = get("/metrics");
  EXPECT_NE(metrics->body.find("qsw_exporter_forbidden_targets_total 2\n"), std::string::npos)
      << metrics->body;
}

// The landing page links what the exporter serves; /metrics carries the process
// metrics and the version; every listening address serves, IPv6 included.
TEST_F(ExporterTest, LandingPageSelfMetricsAndSeveralAddresses) {
  startDevices(6);
  ExporterSettings settings;
  settings.listen = {{"127.0.0.1", 0}, {"::1", 0}};
  exporter = std::make_unique<ProbeExporter>(settings);
  std::string error;
  // A start that fails on one address fails as a whole, so the second attempt uses a new exporter
  // with IPv4 only. The later size check compares with the shortened list and holds in both cases.
  if (!exporter->start(error)) {
    settings.listen.pop_back();  // no IPv6 on this machine
    exporter = std::make_unique<ProbeExporter>(settings);
    ASSERT_TRUE(exporter->start(error)) << error;
  }
  const auto page = get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  for (const char* part : {"href=\"metrics\"", "action=\"probe\"", "name=\"target\""})
    EXPECT_NE(page->body.find(part), std::string::npos) << part;

  const auto metrics = get("/metrics");
  ASSERT_TRUE(metrics);
  // The newline before and the space after each name match a sample line with exactly that name,
  // not its help text or a longer name.
  for (const char* name :
       {"process_cpu_seconds_total ", "process_resident_memory_bytes ",
        "process_virtual_memory_bytes ", "process_open_fds ", "process_max_fds ",
        "process_start_time_seconds ", "qsw_exporter_build_info{version=\"" QSW_VERSION "\"} 1\n"})
    EXPECT_NE(metrics->body.find(std::string("\n") + name), std::string::npos) << name;
  const size_t at = metrics->body.find("\nprocess_start_time_seconds ");
  // 28 is the length of the searched text: the newline, 26 characters of name and the space. The
  // number starts right after it, and stod stops at the end of the line.
  const double started = std::stod(metrics->body.substr(at + 28));
  EXPECT_NEAR(started, double(std::time(nullptr)), 120.0) << "seconds since the epoch";
  expectValidExposition(metrics->body);

  const std::vector<std::string> bound = exporter->boundAddresses();
  ASSERT_EQ(bound.size(), settings.listen.size());
  if (bound.size() == 2) {
    // Addresses come back in the order of settings.listen, so the second is IPv6. Its prefix
    // "[::1]:" has 6 characters, hence substr(6) leaves the port; the client takes the host
    // without brackets.
    EXPECT_EQ(bound[1].rfind("[::1]:", 0), 0u) << bound[1];
    httplib::Client v6("::1", std::stoi(bound[1].substr(6)));
    const auto res = v6.Get(("/probe?target=" + address(1)).c_str());
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("\nqsw_up 1\n"), std::string::npos);
  }
}

TEST(ExporterOptions, ListenAddressesInEveryForm) {
  ProbeOptions options;
  std::string error;
  ASSERT_TRUE(parseProbeArgs({"--web.listen-address", ":9810", "--web.listen-address", "[::1]:9811",
                              "--web.listen-address", "localhost:9812", "--serve", "9813"},
                             options, error))
      << error;
  ASSERT_EQ(options.listen.size(), 4u);
  // Repeated options add up in the order given. ":9810" leaves the host empty, brackets are
  // removed from an IPv6 host, and a bare port after --serve means 127.0.0.1.
  const std::vector<std::pair<std::string, int>> expected = {
      {"", 9810}, {"::1", 9811}, {"localhost", 9812}, {"127.0.0.1", 9813}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(options.listen[i].host, expected[i].first) << i;
    EXPECT_EQ(options.listen[i].port, expected[i].second) << i;
  }
}

TEST(ExporterOptions, ListensOnLoopbackUnlessTold) {
  ProbeOptions options;
  std::string error;
  ASSERT_TRUE(parseProbeArgs({"--serve", "9810"}, options, error)) << error;
  ASSERT_EQ(options.listen.size(), 1u);
  EXPECT_EQ(options.listen[0].host, "127.0.0.1");
  EXPECT_EQ(options.listen[0].port, 9810);
  ProbeOptions everywhere;
  ASSERT_TRUE(parseProbeArgs({"--serve", "0.0.0.0:9811", "--timeout", "1.5"}, everywhere, error))
      << error;
  ASSERT_EQ(everywhere.listen.size(), 1u);
  EXPECT_EQ(everywhere.listen[0].host, "0.0.0.0");
  EXPECT_EQ(everywhere.listen[0].port, 9811);
  // The option takes seconds with a fraction, kept as milliseconds: "1.5" becomes 1500.
  EXPECT_EQ(everywhere.timeout, std::chrono::milliseconds(1500));
}

// The service runs "qsw-probe --exporter $ARGS": with ARGS empty it serves on the
// default address, and a listening address given in ARGS wins.
TEST(ExporterOptions, ExporterModeHasADefaultAddress) {
  ProbeOptions options;
  std::string error;
  ASSERT_TRUE(parseProbeArgs({"--exporter"}, options, error)) << error;
  EXPECT_TRUE(options.serve);
  ASSERT_EQ(options.listen.size(), 1u);
  EXPECT_EQ(options.listen[0].host, "127.0.0.1");
  EXPECT_EQ(options.listen[0].port, 9810);
  ProbeOptions given;
  ASSERT_TRUE(parseProbeArgs({"--exporter", "--web.listen-address", ":9811"}, given, error))
      << error;
  ASSERT_EQ(given.listen.size(), 1u);
  EXPECT_EQ(given.listen[0].host, "");
  EXPECT_EQ(given.listen[0].port, 9811);
  ProbeOptions withTarget;
  EXPECT_FALSE(parseProbeArgs({"--exporter", "-H", "localhost"}, withTarget, error));
}

// systemctl reload sends SIGHUP: the exporter goes on serving, and SIGTERM still
// ends it with status 0.
TEST(ExporterProgram, KeepsServingThroughSighup) {
  const std::string host = loopback(LoopbackBlock::ProbeExporter, 250);
  const int port = freePort(host);
  ASSERT_NE(port, 0);
  const std::string listen = host + ":" + std::to_string(port);
  ProgramProcess exporter;
  ASSERT_TRUE(exporter.start({PROBE_EXE, "--exporter", "--web.listen-address", listen}));
  ASSERT_TRUE(WaitUntil([&] { return exporter.out().contains(QStringLiteral("serving on")); }))
      << qPrintable(exporter.err());
  exporter.sendSignal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return exporter.out().contains(QStringLiteral("SIGHUP")); }))
      << qPrintable(exporter.out()) << qPrintable(exporter.err());
  httplib::Client client(host, port);
  const auto res = client.Get("/metrics");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(exporter.terminate(SIGTERM), 0) << qPrintable(exporter.err());
}

// Socket activation: systemd's own systemd-socket-activate holds the listening
// socket and starts the exporter on the first connection, handing the socket
// over as systemd does (LISTEN_FDS); the exporter serves on it, names its
// address, and ends on SIGTERM. Without a socket handed over it does not start.
TEST(ExporterProgram, ServesOnTheSocketSystemdPasses) {
  const char* const activate = "/usr/bin/systemd-socket-activate";
  if (access(activate, X_OK) != 0)
    GTEST_SKIP() << "systemd-socket-activate is not installed (Debian package systemd; "
                    "scripts/install-deps installs it)";
  const std::string host = loopback(LoopbackBlock::ProbeExporter, 249);
  const int port = freePort(host);
  ASSERT_NE(port, 0);
  const std::string listen = host + ":" + std::to_string(port);
  ProgramProcess exporter;
  ASSERT_TRUE(
      exporter.start({activate, "-l", listen, PROBE_EXE, "--exporter", "--web.systemd-socket"}));
  ASSERT_TRUE(WaitUntil([&] { return exporter.err().contains(QStringLiteral("Listening on")); }))
      << qPrintable(exporter.err());
  httplib::Client client(host, port);
  client.set_read_timeout(30s);
  const auto res = client.Get("/metrics");
  ASSERT_TRUE(res) << qPrintable(exporter.err());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("qsw_exporter_probes_total"), std::string::npos);
  ASSERT_TRUE(WaitUntil([&] {
    return exporter.out().contains(QString::fromStdString("serving on http://" + listen + "/"));
  })) << qPrintable(exporter.out());
  EXPECT_EQ(exporter.terminate(SIGTERM), 0) << qPrintable(exporter.err());

  const ProgramRun alone = runProgram(PROBE_EXE, {"--exporter", "--web.systemd-socket"});
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_NE(alone.err.find("systemd passed no socket"), std::string::npos) << alone.err;
  ProbeOptions options;
  std::string error;
  EXPECT_FALSE(
      parseProbeArgs({"--web.systemd-socket", "--web.listen-address", ":9810"}, options, error));
}
