// qsw-probe run as a program against simulated devices (127.0.11.x): the state
// and exit code of every kind of device in all three formats, several devices at
// once, device names, the time limit, and bad usage.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <functional>
#include <memory>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "ProbeTestSupport.h"
#include "tests/support/Wait.h"

namespace {

// Runs the command-line programs against simulated devices and checks exit codes and output text.
// A table of StateCase entries drives the main test: each setUp alters a default device,
// startDevice() brings it up, and the probe then runs once in each format. The remaining tests
// cover several devices in one run, names with awkward characters, the time limit, bad usage and
// the plugin program. Each device has its own loopback address, so the tests do not meet each
// other's devices.
struct StateCase {
  const char* what;
  std::function<void(DevSimState&, DevSimFaults&)> setUp;
  int exitCode;  // the nagios format's, 0 OK, 1 WARNING, 2 CRITICAL
  bool up;
  const char* problem;  // words the summary must hold ("" for none)
  const char* reason;   // the JSON reason of a device that is down
};

// The exit code is the index, so it must lie between 0 and 3.
const char* stateName(int exitCode) {
  static const char* names[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  return names[exitCode];
}

// setUp gets a default state without faults, so a case names just what differs from a healthy
// device. Both are handed over before start(), so the first connection already sees them.
std::unique_ptr<DevSim> startDevice(const std::string& address,
                                    const std::function<void(DevSimState&, DevSimFaults&)>& setUp) {
  auto sim = std::make_unique<DevSim>(address);
  DevSimState state;
  DevSimFaults faults;
  setUp(state, faults);
  sim->setState(state);
  sim->setFaults(faults);
  EXPECT_TRUE(sim->start()) << address;
  return sim;
}

QJsonArray parseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  // Text that does not parse gives an empty array here, so a caller that expects devices has to
  // check the size before it takes one.
  return doc.array();
}

}  // namespace

TEST(ProbeCli, EachKindOfDeviceGivesItsStateInEveryFormat) {
  using S = DevSimState;
  using F = DevSimFaults;
  // The flag bytes add an alarm bit to 0x01, which alone reads as channel 1: 0x11 is the fan
  // alarm, 0x21 the temperature alarm and 0x09 the bypass. One lost input or supply is a WARNING,
  // both are CRITICAL. Type 21 stays OK with both supplies at 0, because that type does not report
  // them.
  const std::vector<StateCase> cases = {
      {"healthy", [](S&, F&) {}, 0, true, "channel 1", ""},
      {"automatic mode on channel 2", [](S& s, F&) { s.flags = 0x82; }, 0, true,
       "channel 2, automatic mode", ""},
      {"fan alarm", [](S& s, F&) { s.flags = 0x11; }, 2, true, "fan alarm", ""},
      {"temperature alarm", [](S& s, F&) { s.flags = 0x21; }, 2, true, "temperature alarm", ""},
      {"input 1 lost", [](S& s, F&) { s.signal1 = 0; }, 1, true, "input signal 1 lost", ""},
      {"both inputs lost", [](S& s, F&) { s.signal1 = s.signal2 = 0; }, 2, true,
       "both input signals lost", ""},
      {"supply 2 lost", [](S& s, F&) { s.power2 = 0; }, 1, true, "power supply 2 lost", ""},
      {"both supplies lost", [](S& s, F&) { s.power1 = s.power2 = 0; }, 2, true,
       "both power supplies lost", ""},
      {"type 21 reports no supplies", [](S& s, F&) { s.devType = 21, s.power1 = s.power2 = 0; }, 0,
       true, "", ""},
      {"bypass on", [](S& s, F&) { s.devType = 20, s.flags = 0x09; }, 1, true, "bypass on", ""},
      {"refused", [](S&, F& f) { f.refuseConnections = true; }, 2, false, "connection refused",
       "refused"},
      {"silent", [](S&, F& f) { f.silent = true; }, 2, false, "no reply", "no_reply"},
      {"bad checksum", [](S&, F& f) { f.badChecksum = true; }, 2, false, "bad checksum",
       "bad_checksum"},
      {"length byte 91", [](S&, F& f) { f.lengthByte = 91; }, 2, false, "wrong length",
       "wrong_length"},
      {"length byte 93", [](S&, F& f) { f.lengthByte = 93; }, 2, false, "wrong length",
       "wrong_length"},
      {"closed mid-reply", [](S&, F& f) { f.closeAfterBytes = 10; }, 2, false, "closed", "closed"},
  };
  const bool havePromtool = !promtoolPath().empty();
  for (size_t i = 0; i < cases.size(); ++i) {
    const StateCase& c = cases[i];
    SCOPED_TRACE(c.what);
    // The 16 cases take hosts 1 to 16, clear of the numbers from 40 upwards that later tests give
    // to their devices.
    const std::string address = loopback(LoopbackBlock::ProbeCli, i + 1);
    const auto sim = startDevice(address, c.setUp);

    const ProgramRun nagios = runProgram(PROBE_EXE, {"--timeout", "0.5", address});
    EXPECT_EQ(nagios.exitCode, c.exitCode);
    const std::string head = std::string("QSW ") + stateName(c.exitCode) + " - " + address;
    // rfind with position 0 can match at the very start alone, so this is a "begins with" test
    // that does not search the rest of the text.
    EXPECT_EQ(nagios.out.rfind(head, 0), 0u) << nagios.out;
    // An empty problem is found at position 0, so cases without one pass here.
    EXPECT_NE(nagios.out.find(c.problem), std::string::npos) << nagios.out;
    EXPECT_NE(nagios.out.find(std::string(" | time=")), std::string::npos) << nagios.out;
    EXPECT_NE(nagios.out.find(c.up ? "up=1" : "up=0"), std::string::npos) << nagios.out;

    const ProgramRun json =
        runProgram(PROBE_EXE, {"--timeout", "0.5", "--format", "json", address});
    // JSON and Prometheus runs exit with 0 even for a device that is down; the state is in their
    // text. The plugin format alone turns it into the exit code.
    EXPECT_EQ(json.exitCode, 0);
    const QJsonArray devices = parseJson(json.out);
    ASSERT_EQ(devices.size(), 1);
    const QJsonObject device = devices[0].toObject();
    EXPECT_EQ(device["address"].toString().toStdString(), address);
    EXPECT_EQ(device["up"].toBool(), c.up);
    EXPECT_EQ(device["state"].toString().toStdString(), stateName(c.exitCode));
    // For a device that is up the expected reason is empty, which is also what toString() gives
    // for a key that is absent.
    EXPECT_EQ(device["reason"].toString().toStdString(), c.reason);

    const ProgramRun prom =
        runProgram(PROBE_EXE, {"--timeout", "0.5", "--format", "prometheus", address});
    EXPECT_EQ(prom.exitCode, 0);
    EXPECT_NE(prom.out.find("qsw_up{address=\"" + address + "\"} " + (c.up ? "1" : "0")),
              std::string::npos)
        << prom.out;
    // A device that is down leaves out its status metrics, so no alarm value of 0 can be mistaken
    // for a reading.
    EXPECT_EQ(prom.out.find("qsw_fan_alarm") != std::string::npos, c.up) << prom.out;
    expectValidExposition(prom.out);

    // Every probe that got a connection ended it with the end-of-connection
    // request, unless the device had closed it already.
    if (!sim->faults().refuseConnections && sim->faults().closeAfterBytes < 0) {
      // Three runs, one for each format, give three such frames. The simulated device may note the
      // last one after the program has exited, hence the wait.
      EXPECT_TRUE(WaitUntil([&] {
        const auto frames = sim->received();
        return std::count(frames.begin(), frames.end(), std::vector<uint8_t>{0x02, 0x99, 0x67}) ==
               3;
      }));
    }
  }
  // The skip comes last so that the other checks have run by then; gtest still reports a failure
  // recorded earlier as a failure.
  if (!havePromtool)
    GTEST_SKIP()
        << "promtool is not installed (Debian package prometheus): output not checked by it";
}

TEST(ProbeCli, SeveralDevicesWorstWinsWithALineEach) {
  const auto healthy =
      startDevice(loopback(LoopbackBlock::ProbeCli, 40), [](DevSimState&, DevSimFaults&) {});
  const auto degraded = startDevice(loopback(LoopbackBlock::ProbeCli, 41),
                                    [](DevSimState& s, DevSimFaults&) { s.power1 = 0; });
  const ProgramRun warning = runProgram(
      PROBE_EXE, {loopback(LoopbackBlock::ProbeCli, 40), loopback(LoopbackBlock::ProbeCli, 41)});
  EXPECT_EQ(warning.exitCode, 1);
  // The performance data of a run with several devices counts those that are up, so up=2 holds
  // although one of them is in WARNING.
  EXPECT_EQ(warning.out.rfind("QSW WARNING - 2 devices: 0 critical, 1 warning, 1 ok | up=2", 0), 0u)
      << warning.out;
  EXPECT_NE(warning.out.find("\nOK - 127.0.11.40"), std::string::npos) << warning.out;
  EXPECT_NE(warning.out.find("\nWARNING - 127.0.11.41"), std::string::npos) << warning.out;

  // 127.0.11.42 has no device: refused, and critical wins over warning.
  const ProgramRun critical = runProgram(
      PROBE_EXE, {loopback(LoopbackBlock::ProbeCli, 41), loopback(LoopbackBlock::ProbeCli, 42),
                  loopback(LoopbackBlock::ProbeCli, 40)});
  EXPECT_EQ(critical.exitCode, 2);
  EXPECT_EQ(critical.out.rfind("QSW CRITICAL - 3 devices: 1 critical, 1 warning, 1 ok", 0), 0u)
      << critical.out;
  // The label has a blank in it, so the plugin format needs the single quotes round it.
  EXPECT_NE(critical.out.find("'127.0.11.42 up'=0"), std::string::npos) << critical.out;

  const ProgramRun prom =
      runProgram(PROBE_EXE, {"--format", "prometheus", loopback(LoopbackBlock::ProbeCli, 40),
                             loopback(LoopbackBlock::ProbeCli, 42)});
  // The first and the last place of the header are the same, so it is not repeated for the second
  // device.
  EXPECT_EQ(prom.out.find("# TYPE qsw_up"), prom.out.rfind("# TYPE qsw_up"))
      << "one family header for all devices";
  expectValidExposition(prom.out);
}

// Names travel in code page 1251 and leave in UTF-8. Quotes, "|" and control
// characters (the code page's 0x98 decodes to a C1 control; ESC, BEL and CR
// would reach a terminal) cannot break the plugin line or the exposition text:
// both escape them; JSON carries the name as it is, in its own escapes.
TEST(ProbeCli, NamesArriveInUtf8AndCannotBreakTheFormats) {
  const auto sim =
      startDevice(loopback(LoopbackBlock::ProbeCli, 50), [](DevSimState& s, DevSimFaults&) {
        // Студія №1 "A" | B\ in code page 1251, then the controls.
        s.name = "\xD1\xF2\xF3\xE4\xB3\xFF \xB9\x31 \"A\" | B\\\x98\x1B[31m\x07\r";
        // The digit 2 is written as \x32 because a plain 2 after \xE2 would be read as part of
        // that hex escape; \x31 in the name has the same reason.
        s.info = "\xAB\xE2\x32\xBB";  // «в2»
      });
  // Finds bytes below 0x20 other than the newline, 0x7F, and the C1 controls, which in UTF-8 are
  // 0xC2 followed by 0x80 to 0x9F. The mask keeps the top three bits: 0x98 gives 0x80 and counts
  // as a control, while the 0xAB of « gives 0xA0 and does not.
  const auto hasRawControl = [](const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\n') || c == 0x7F ||
          (c == 0xC2 && i + 1 < text.size() &&
           (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80))
        return true;
    }
    return false;
  };

  const ProgramRun nagios = runProgram(PROBE_EXE, {loopback(LoopbackBlock::ProbeCli, 50)});
  // On the plugin line the name's "|" turns into "/", since a bar there starts the performance
  // data. Quotes and backslashes get a backslash, and controls become \x and two hex digits.
  EXPECT_NE(nagios.out.find("\"Студія №1 \\\"A\\\" / B\\\\\\x98\\x1b[31m\\x07\\x0d\" type 125"),
            std::string::npos)
      << nagios.out;
  EXPECT_EQ(nagios.out.find('|'), nagios.out.rfind('|')) << "only the perfdata separator";
  EXPECT_FALSE(hasRawControl(nagios.out)) << nagios.out;

  const ProgramRun json =
      runProgram(PROBE_EXE, {"--format", "json", loopback(LoopbackBlock::ProbeCli, 50)});
  const QJsonObject device = parseJson(json.out)[0].toObject();
  EXPECT_EQ(device["name"].toString(), QString::fromUtf8("Студія №1 \"A\" | B\\") + QChar(0x98) +
                                           QStringLiteral("\x1b[31m\x07\r"));
  EXPECT_EQ(device["info"].toString(), QString::fromUtf8("«в2»"));

  const ProgramRun prom =
      runProgram(PROBE_EXE, {"--format", "prometheus", loopback(LoopbackBlock::ProbeCli, 50)});
  // The exposition format knows no \x escape, so the backslash of each escaped control is itself
  // doubled and the output holds \\x1b. The bar has no meaning there and stays.
  EXPECT_NE(
      prom.out.find(
          "name=\"Студія №1 \\\"A\\\" | B\\\\\\\\x98\\\\x1b[31m\\\\x07\\\\x0d\",info=\"«в2»\""),
      std::string::npos)
      << prom.out;
  EXPECT_FALSE(hasRawControl(prom.out)) << prom.out;
  expectValidExposition(prom.out);
}

// The device layer reads for up to 2 s per read; the probe's own limit ends it sooner.
TEST(ProbeCli, TimeoutEndsAProbeOfASilentDevice) {
  const auto sim = startDevice(loopback(LoopbackBlock::ProbeCli, 60),
                               [](DevSimState&, DevSimFaults& f) { f.silent = true; });
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run =
      runProgram(PROBE_EXE, {"--timeout", "0.3", loopback(LoopbackBlock::ProbeCli, 60)});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitCode, 2);
  // The bound lies under the 2 s of one device read, so a probe that waited for the read to end
  // would fail, while 0.3 s plus the program's start leaves ample room.
  EXPECT_LT(took, std::chrono::milliseconds(1900));
  EXPECT_TRUE(WaitUntil([&] { return sim->received().size() == 2; }))
      << "the poll and the end-of-connection request";
}

TEST(ProbeCli, BadUsageIsUnknownWithExitThree) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"127.0.11.1.5"},
      {"localhost"},
      {loopback(LoopbackBlock::ProbeCli, 1), "300.1.1.1"},
      {"--format", "xml", loopback(LoopbackBlock::ProbeCli, 1)},
      {"--port", "0", loopback(LoopbackBlock::ProbeCli, 1)},
      {"--port", "65536", loopback(LoopbackBlock::ProbeCli, 1)},
      {"--timeout", "0", loopback(LoopbackBlock::ProbeCli, 1)},
      {"--timeout", "soon", loopback(LoopbackBlock::ProbeCli, 1)},
      {"--bogus", loopback(LoopbackBlock::ProbeCli, 1)},
      {"--serve", "127.0.0.1:"},
      {"--serve", "::1:9810"},
      {"--web.listen-address", "9810"},
      {"--web.listen-address", ":0"},
      {"--serve", "9810", "--allow-targets", "10.0.0.0/33"},
      {"--serve", "9810", "--allow-targets", "10.0.0.0/8,"},
      {"--serve", "9810", loopback(LoopbackBlock::ProbeCli, 1)},
  };
  for (const auto& args : cases) {
    const ProgramRun run = runProgram(PROBE_EXE, args);
    // back() must not be called on an empty list, and the first case has no arguments.
    EXPECT_EQ(run.exitCode, 3) << (args.empty() ? "(none)" : args.back());
    EXPECT_EQ(run.out.rfind("QSW UNKNOWN - ", 0), 0u) << run.out;
  }
  const ProgramRun help = runProgram(PROBE_EXE, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: qsw-probe ", 0), 0u) << help.out;
  for (const char* option : {"--format", "--port", "--timeout", "--serve", "--concurrency"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// check_qsw, the plugin the package installs for Nagios and Icinga, is the same
// command line without the exporter: the same output for a device, and the
// exporter's options refused with UNKNOWN.
TEST(ProbeCli, CheckQswIsThePluginWithoutTheExporter) {
  const std::string address = loopback(LoopbackBlock::ProbeCli, 240);
  DevSim sim(address);
  ASSERT_TRUE(sim.start());
  const ProgramRun plugin = runProgram(CHECK_QSW_EXE, {"-H", address, "-w", "1"});
  const ProgramRun probe = runProgram(PROBE_EXE, {"-H", address, "-w", "1"});
  EXPECT_EQ(plugin.exitCode, 0) << plugin.out;
  // Cuts from "time=" up to the "s" that ends the value, so "time=0.012s;1" becomes "s;1". The
  // measured time differs between two runs; everything else has to be equal. The text is taken by
  // value because erase changes it.
  const auto withoutTime = [](std::string text) {
    const size_t at = text.find("time=");
    return at == std::string::npos ? text : text.erase(at, text.find('s', at) - at);
  };
  EXPECT_EQ(withoutTime(plugin.out), withoutTime(probe.out));
  for (const char* option : {"--exporter", "--web.listen-address"}) {
    std::vector<std::string> args = {option};
    // --exporter stands alone, while the other option needs a value; without one the run could
    // fail over the missing value instead of the refusal looked for here.
    if (std::string(option) != "--exporter")
      args.push_back("127.0.0.1:9810");
    const ProgramRun refused = runProgram(CHECK_QSW_EXE, args);
    EXPECT_EQ(refused.exitCode, 3) << option;
    EXPECT_EQ(refused.out.rfind("QSW UNKNOWN - check_qsw is the plugin", 0), 0u) << refused.out;
  }
}
