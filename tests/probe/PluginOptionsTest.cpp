// The probe's monitoring-plugin options against simulated devices (their own block):
// -H with names and addresses, the -w/-c ranges on the response time, and the
// verbose lines of -v and -vv.
#include <gtest/gtest.h>

#include <memory>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "ProbeTestSupport.h"
#include "tools/probe/ResponseThresholds.h"

namespace {

// An address of this test's own block.
std::string at(int host) { return loopback(LoopbackBlock::ProbePlugin, host); }

// Counts line ends, so a last line without a newline is not included.
size_t countLines(const std::string& text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

// The faults are set before start(), so the first connection already meets the delay. The caller
// has to hold the returned pointer for as long as it probes the device.
std::unique_ptr<DevSim> startDevice(const std::string& address, uint16_t port = 10001,
                                    uint32_t replyDelayMs = 0) {
  auto sim = std::make_unique<DevSim>(address, port);
  DevSimFaults faults;
  faults.replyDelayMs = replyDelayMs;
  sim->setFaults(faults);
  EXPECT_TRUE(sim->start()) << address;
  return sim;
}

}  // namespace

// A range alerts on values outside it, and its ends belong to it: "10" means 0 to 10, so 10 is
// quiet while 10.5 and -0.1 alert. "10:" has no upper end and "~" no lower one. A leading "@"
// turns the test round, so "@10:20" alerts at 15 and not at 9.
TEST(ThresholdRange, ReadsThePluginRangeSyntax) {
  struct Case {
    const char* range;
    double value;
    bool alerts;
  };
  const Case cases[] = {{"10", 10, false},    {"10", 10.5, true},    {"10", -0.1, true},
                        {"10", 0, false},     {"10:", 9.9, true},    {"10:", 1e9, false},
                        {"~:10", -5, false},  {"~:10", 10.1, true},  {"10:20", 9, true},
                        {"10:20", 15, false}, {"10:20", 21, true},   {"@10:20", 15, true},
                        {"@10:20", 9, false}, {"@10", 5, true},      {"0.5", 0.6, true},
                        {"0.5", 0.4, false},  {"@~:0.01", 0.0, true}};
  for (const Case& c : cases) {
    ThresholdRange range;
    std::string error;
    ASSERT_TRUE(ThresholdRange::parse(c.range, range, error)) << c.range << ": " << error;
    EXPECT_EQ(range.alerts(c.value), c.alerts) << c.range << " at " << c.value;
  }
  // "10:5" has its start above its end. "nan" and "inf:" are spellings that C's number parsing
  // accepts, yet a range must refuse them.
  for (const char* bad : {"", "@", "abc", "10:5", "1:2:3", "~", "~:", "10x", "nan", "inf:"}) {
    ThresholdRange range;
    std::string error;
    EXPECT_FALSE(ThresholdRange::parse(bad, range, error)) << "'" << bad << "'";
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Hosts by name or address, several of them, together with positional addresses;
// a name that does not resolve is UNKNOWN.
TEST(PluginOptions, HostnameTakesNamesAndAddresses) {
  // --port holds for all devices of a run, so the three simulated ones listen on the same port at
  // different addresses.
  const int port = freePort("127.0.0.1");
  ASSERT_NE(port, 0);
  const auto local = startDevice("127.0.0.1", uint16_t(port));
  const auto other = startDevice(at(2), uint16_t(port));
  const auto third = startDevice(at(3), uint16_t(port));
  const std::string portText = std::to_string(port);

  // The name as given on the plugin line, the address it resolved to in -v.
  const ProgramRun byName = runProgram(PROBE_EXE, {"-H", "localhost", "--port", portText});
  EXPECT_EQ(byName.exitCode, 0) << byName.out;
  EXPECT_EQ(byName.out.rfind("QSW OK - localhost ", 0), 0u) << byName.out;
  const ProgramRun verbose = runProgram(PROBE_EXE, {"-H", "localhost", "--port", portText, "-v"});
  EXPECT_NE(verbose.out.find("\nlocalhost (127.0.0.1): type "), std::string::npos) << verbose.out;
  const ProgramRun byAddress = runProgram(PROBE_EXE, {"-H", at(2), "--port", portText, "-v"});
  EXPECT_NE(byAddress.out.find("\n" + at(2) + ": type "), std::string::npos) << byAddress.out;

  const ProgramRun several =
      runProgram(PROBE_EXE, {"--hostname", "localhost", "-H", at(2), "--port", portText, at(3)});
  EXPECT_EQ(several.exitCode, 0) << several.out;
  EXPECT_EQ(several.out.rfind("QSW OK - 3 devices: 0 critical, 0 warning, 3 ok", 0), 0u)
      << several.out;
  for (const std::string& address :
       {std::string("\nOK - localhost "), "\nOK - " + at(2) + " ", "\nOK - " + at(3) + " "})
    EXPECT_NE(several.out.find(address), std::string::npos) << address << "\n" << several.out;

  // The top-level domain .invalid is reserved and never resolves. One name that fails makes the
  // whole run UNKNOWN, although the device beside it answers.
  const ProgramRun unknown =
      runProgram(PROBE_EXE, {"-H", at(2), "-H", "no-such-host.invalid", "--port", portText});
  EXPECT_EQ(unknown.exitCode, 3) << unknown.out;
  EXPECT_EQ(unknown.out.rfind("QSW UNKNOWN - cannot resolve 'no-such-host.invalid': ", 0), 0u)
      << unknown.out;
}

// A healthy device whose reply comes after 200 ms, judged by each pair of ranges.
TEST(PluginOptions, ResponseTimeThresholdsRaiseTheState) {
  const auto slow = startDevice(at(10), 10001, 200);
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    const char* perfdata;  // the time's warning, critical, minimum and maximum fields
  };
  // The reply takes a little over 0.2 s. That is outside 0 to 0.05, so -w 0.05 warns, and with -c
  // 0.1 the critical range is broken too and wins. It lies inside 0.1:60, which is quiet, while
  // "@0.1:60" alerts for the same reason. The ranges come back in the performance data as they
  // were given, and the maximum is the time limit, 2 s unless -t sets it.
  const Case cases[] = {
      {{}, 0, ";;;0;2.000000 "},
      {{"-w", "30", "-c", "60"}, 0, ";30;60;0;2.000000 "},
      {{"-w", "0.05"}, 1, ";0.05;;0;2.000000 "},
      {{"-w", "0.05", "-c", "0.1"}, 2, ";0.05;0.1;0;2.000000 "},
      {{"--critical", "0.1:60"}, 0, ";;0.1:60;0;2.000000 "},
      {{"--warning", "@0.1:60", "-t", "5"}, 1, ";@0.1:60;;0;5.000000 "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(at(10));
    const ProgramRun run = runProgram(PROBE_EXE, args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    // Indexed by the exit code, so a case that expects 3 would need a fourth name.
    const char* names[] = {"OK", "WARNING", "CRITICAL"};
    EXPECT_EQ(run.out.rfind(std::string("QSW ") + names[c.exitCode] + " - " + at(10) + " ", 0), 0u)
        << run.out;
    // The summary mentions the response time just when a range raised the state.
    EXPECT_EQ(run.out.find("response time") != std::string::npos, c.exitCode != 0) << run.out;
    // The leading "s" is the unit after the measured time, so the match starts behind the number
    // that varies from run to run.
    EXPECT_NE(run.out.find(std::string("s") + c.perfdata), std::string::npos) << c.perfdata << "\n"
                                                                              << run.out;
  }
  // A device that is down stays CRITICAL for being down, whatever the ranges say.
  const ProgramRun down = runProgram(PROBE_EXE, {"-w", "@0:60", at(11)});
  EXPECT_EQ(down.exitCode, 2) << down.out;
  EXPECT_EQ(down.out.find("response time"), std::string::npos) << down.out;
}

TEST(PluginOptions, VerboseAddsTheDecodedStatusOfEachDevice) {
  const auto up = startDevice(at(20));
  const std::vector<std::string> devices = {at(20), at(21)};  // .21 is down
  const ProgramRun quiet = runProgram(PROBE_EXE, devices);
  std::vector<std::string> once = {"-v"}, twice = {"-vv"};
  once.insert(once.end(), devices.begin(), devices.end());
  twice.insert(twice.end(), devices.begin(), devices.end());
  const ProgramRun v = runProgram(PROBE_EXE, once);
  const ProgramRun vv = runProgram(PROBE_EXE, twice);
  EXPECT_EQ(v.exitCode, quiet.exitCode);
  EXPECT_EQ(vv.exitCode, quiet.exitCode);
  // Two devices are probed, so -v adds one line for each and -vv two for each, also for the one
  // that is down.
  EXPECT_EQ(countLines(v.out), countLines(quiet.out) + 2) << v.out;
  EXPECT_EQ(countLines(vv.out), countLines(quiet.out) + 4) << vv.out;
  EXPECT_NE(v.out.find("\n" + at(20) +
                       ": type 125, channel 1, manual mode, bypass off, signal 1 "
                       "present, signal 2 present, power supply 1 present, power supply 2 "
                       "present, GPI off, fan alarm off, temperature alarm off, response "),
            std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("\n" + at(21) + ": down, connection refused"), std::string::npos) << v.out;
  EXPECT_NE(vv.out.find("\n" + at(20) + ": flags 0x01, byte 2 0x00"), std::string::npos) << vv.out;
  // The verbose lines add no second performance data separator.
  EXPECT_EQ(vv.out.find('|'), vv.out.rfind('|')) << vv.out;
}

TEST(PluginOptions, BadRangesAndHostsAreUnknown) {
  // In order: a range that is no number, a start above its end, an empty host, a missing value,
  // and a host given together with the exporter's option.
  const std::vector<std::vector<std::string>> cases = {
      {"-w", "soon", at(30)},
      {"-c", "5:1", at(30)},
      {"-H", ""},
      {"-H"},
      {"--serve", "9810", "-H", at(30)},
  };
  for (const auto& args : cases) {
    const ProgramRun run = runProgram(PROBE_EXE, args);
    EXPECT_EQ(run.exitCode, 3) << args.back();
    EXPECT_EQ(run.out.rfind("QSW UNKNOWN - ", 0), 0u) << run.out;
  }
}
