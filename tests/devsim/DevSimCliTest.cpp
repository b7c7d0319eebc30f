// The qsw-devsim program run as a child process: help, bad options, the device it
// serves, its scripts and animation, and a clean end on SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramProcess.h"
#include "RawClient.h"
#include "Version.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

// Runs the simulator executable as a child process and checks what can be seen from outside: its
// exit code, its text on stdout and stderr, and the bytes it serves over loopback TCP. A test that
// needs the device starts the program, retries the connection until the listener is up, polls it
// and then ends it with a signal, expecting exit code 0. A bad option gives 2 and an address in
// use gives 1. The serving tests use different addresses, so none depends on another having let go
// of its own. Temporary file names carry the process id, which keeps two runs apart.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "devsim_" + std::to_string(getpid()) + "_" + name;
}

// The qsw-devsim command with these arguments.
std::vector<std::string> DevSimCommand(const std::vector<std::string>& args) {
  // The program's path goes first and the options follow, in the order of an argv.
  std::vector<std::string> command = {DEVSIM_EXE};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Connects as soon as the program listens.
bool ConnectWhenReady(RawClient& client, const std::string& address) {
  // The child may not be listening yet when start() returns, so a refused attempt is repeated
  // until WaitUntil gives up.
  return WaitUntil([&] { return client.Connect(address); });
}

// When no reply is read, 93 zero bytes stand in for it. Callers can then index any field without a
// bounds check and fail on the value, for example 0 instead of 92 in byte 0.
ByteVector Poll(RawClient& client) {
  EXPECT_TRUE(client.Send(PollFrame));
  return client.Read(93).value_or(ByteVector(93, 0));
}

}  // namespace

TEST(DevSimCli, HelpDocumentsTheOptionsAndExitsZero) {
  ProgramProcess program;
  ASSERT_TRUE(program.start(DevSimCommand({"--help"})));
  EXPECT_EQ(program.waitForExit(10s), 0);
  // Taken after the exit, so the whole help text is there to search.
  const std::string help = program.out().toStdString();
  for (const char* option : {"--listen",
                             "--port",
                             "--type",
                             "--name",
                             "--info",
                             "--flags",
                             "--signal1",
                             "--power2",
                             "--b91",
                             "--silent",
                             "--close-after",
                             "--length-byte",
                             "--bad-checksum",
                             "--delay",
                             "--drip",
                             "--refuse",
                             "--close-after-bytes",
                             "--reset",
                             "--garbage",
                             "--read-nothing",
                             "--flood",
                             "--animate",
                             "--seed",
                             "--script",
                             "--count"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(DevSimCli, VersionShowsNameAndVersionAndExitsZero) {
  for (const char* option : {"--version", "-V"}) {
    ProgramProcess program;
    ASSERT_TRUE(program.start(DevSimCommand({option})));
    EXPECT_EQ(program.waitForExit(10s), 0) << option;
    // The literals join into one string at compile time, so the output must be the name, the
    // version and one newline, with nothing else around them.
    EXPECT_EQ(program.out().toStdString(), "qsw-devsim " QSW_VERSION "\n") << option;
  }
}

TEST(DevSimCli, BadOptionsExitTwoWithAMessage) {
  const std::string badScript = TempPath("bad_script.txt");
  // The first line is valid and only the second is wrong, as 999 does not fit the flags byte. One
  // bad line anywhere must refuse the script at start-up, not when its time comes.
  std::ofstream(badScript) << "100 --flags 2\n100 --flags 999\n";
  // The numeric cases sit just outside what fits: 256 is one more than the type byte holds, and
  // 300 is no valid octet. A lone "--listen" lacks its value.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--port", "none"},
      {"--listen"},
      {"--listen", "300.1.1.1"},
      {"--type", "256"},
      {"--close-after", "x"},
      {"--script", TempPath("no_such_script.txt")},
      {"--script", badScript},
  };
  for (const auto& args : cases) {
    ProgramProcess program;
    ASSERT_TRUE(program.start(DevSimCommand(args)));
    EXPECT_EQ(program.waitForExit(10s), 2) << args[0];
    EXPECT_NE(program.err().toStdString().find("qsw-devsim: "), std::string::npos) << args[0];
  }
  unlink(badScript.c_str());
}

TEST(DevSimCli, ServesItsStateAndStopsCleanlyOnSignals) {
  struct Case {
    int Signal;
    std::string Address;
  };
  // Each signal gets an address of its own, so the second run does not rely on the first one's
  // address being free again.
  for (const Case& c : {Case{SIGTERM, loopback(LoopbackBlock::DevSim, 80)},
                        Case{SIGINT, loopback(LoopbackBlock::DevSim, 81)}}) {
    ProgramProcess program;
    ASSERT_TRUE(
        program.start(DevSimCommand({"--listen", c.Address, "--type", "21", "--name", "Пульт 1",
                                     "--flags", "0x42", "--power2", "0", "--b91", "5"})));
    RawClient client;
    ASSERT_TRUE(ConnectWhenReady(client, c.Address));
    const ByteVector reply = Poll(client);
    // Byte 0 counts the bytes that follow it: 92 in a reply of 93. The other bytes checked here
    // each come from one option of the command line.
    EXPECT_EQ(reply[0], 92);
    EXPECT_EQ(reply[3], 21);
    EXPECT_EQ(reply[8], 0);
    EXPECT_EQ(reply[9], 0x42);
    // The name is seven bytes in code page 1251 and then a zero. The length 8 is passed because a
    // string built from the literal alone would stop at that zero and leave the end of the name
    // unchecked.
    EXPECT_EQ(std::string(reply.begin() + 10, reply.begin() + 18),
              std::string("\xCF\xF3\xEB\xFC\xF2\x20\x31\0", 8));
    EXPECT_EQ(reply[91], 5);

    // The client is still connected here, so the program has to end without waiting for its peer
    // to leave.
    program.sendSignal(c.Signal);
    EXPECT_EQ(program.waitForExit(10s), 0) << c.Signal;
    EXPECT_TRUE(client.WaitClosed());
  }
}

TEST(DevSimCli, FaultOptionsReachTheDevice) {
  ProgramProcess program;
  // Connect takes an address and no port, so the port given here must be the one the client uses.
  ASSERT_TRUE(
      program.start(DevSimCommand({"--listen", loopback(LoopbackBlock::DevSim, 82), "--port",
                                   "10001", "--bad-checksum", "--close-after", "1"})));
  RawClient client;
  ASSERT_TRUE(ConnectWhenReady(client, loopback(LoopbackBlock::DevSim, 82)));
  const ByteVector reply = Poll(client);
  uint8_t sum = 0;
  // Starts after the length byte, which the checksum leaves out. In a good frame the remaining
  // bytes, checksum included, add up to 0 modulo 256.
  for (size_t i = 1; i < reply.size(); ++i)
    sum = uint8_t(sum + reply[i]);
  EXPECT_EQ(sum, 1);  // checksum off by one
  EXPECT_TRUE(client.WaitClosed());
  program.sendSignal(SIGTERM);
  EXPECT_EQ(program.waitForExit(10s), 0);
}

TEST(DevSimCli, AddressInUseExitsOne) {
  // This device runs inside the test process and holds the address, so the child's options are
  // fine but it cannot listen: exit code 1, not 2.
  DevSim occupant(loopback(LoopbackBlock::DevSim, 83));
  ASSERT_TRUE(occupant.start());
  ProgramProcess program;
  ASSERT_TRUE(program.start(DevSimCommand({"--listen", loopback(LoopbackBlock::DevSim, 83)})));
  EXPECT_EQ(program.waitForExit(10s), 1);
  EXPECT_NE(program.err().toStdString().find(loopback(LoopbackBlock::DevSim, 83)),
            std::string::npos);
}

TEST(DevSimCli, ScriptChangesTheStateAtItsTimes) {
  const std::string script = TempPath("script.txt");
  // Each entry is a time followed by an option, and a line starting with # is skipped. Two entries
  // share the time 100, and both must take effect.
  std::ofstream(script) << "# signal 1 drops after the channel changes\n"
                           "0 --flags 2\n"
                           "100 --signal1 0\n"
                           "100 --name Студия\n";
  ProgramProcess program;
  ASSERT_TRUE(program.start(
      DevSimCommand({"--listen", loopback(LoopbackBlock::DevSim, 84), "--script", script})));
  RawClient client;
  ASSERT_TRUE(ConnectWhenReady(client, loopback(LoopbackBlock::DevSim, 84)));
  ByteVector reply;
  // The client may connect before or after any of the script's times, so only the final state is
  // certain. The poll repeats until flags, signal 1 and the first letter of the name have all
  // changed, and the last reply is kept for the check below.
  EXPECT_TRUE(WaitUntil([&] {
    reply = Poll(client);
    return reply[9] == 2 && reply[4] == 0 && reply[10] == 0xD1;
  }));
  EXPECT_EQ(std::string(reply.begin() + 10, reply.begin() + 17),
            std::string("\xD1\xF2\xF3\xE4\xE8\xFF\0", 7));
  program.sendSignal(SIGTERM);
  EXPECT_EQ(program.waitForExit(10s), 0);
  unlink(script.c_str());
}

// One process, many devices: each address answers, with the UTF-8 name in code
// page 1251, and each keeps a state of its own (a control request to one changes
// none of the others).
TEST(DevSimCli, CountServesIndependentDevicesOnConsecutiveAddresses) {
  ProgramProcess program;
  ASSERT_TRUE(
      program.start(DevSimCommand({"--listen", loopback(LoopbackBlock::DevSimRange, 254), "--count",
                                   "4", "--name", "Студія №1 «А»", "--flags", "1"})));
  const std::vector<std::string> addresses = {
      loopback(LoopbackBlock::DevSimRange, 254), loopback(LoopbackBlock::DevSimRange, 255),
      loopback(LoopbackBlock::DevSimRangeEnd, 0), loopback(LoopbackBlock::DevSimRangeEnd, 1)};
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const std::string& address : addresses) {
    clients.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(ConnectWhenReady(*clients.back(), address)) << address;
  }
  for (auto& client : clients) {
    const ByteVector reply = Poll(*client);
    EXPECT_EQ(reply[9], 1);
    // The digit 1 is written as \x31 because a plain 1 after \xB9 would be read as a further digit
    // of that hex escape.
    EXPECT_EQ(NameField(reply), "\xD1\xF2\xF3\xE4\xB3\xFF \xB9\x31 \xAB\xC0\xBB");
  }
  Exchange(*clients[2], ControlFrame(2));
  // The mask keeps the two low bits, where request 2 turns the initial 1 into 2.
  EXPECT_EQ(Poll(*clients[2])[9] & 3, 2);
  for (size_t i : {0, 1, 3})
    EXPECT_EQ(Poll(*clients[i])[9] & 3, 1) << addresses[i];
  EXPECT_NE(program.out().toStdString().find("127.0.9.254 to 127.0.10.1:10001 (4 devices)"),
            std::string::npos)
      << program.out().toStdString();
  program.sendSignal(SIGTERM);
  EXPECT_EQ(program.waitForExit(10s), 0);
}

TEST(DevSimCli, AnimationShowsLife) {
  ProgramProcess program;
  ASSERT_TRUE(program.start(DevSimCommand(
      {"--listen", loopback(LoopbackBlock::DevSim, 85), "--animate", "--interval", "50"})));
  RawClient client;
  ASSERT_TRUE(ConnectWhenReady(client, loopback(LoopbackBlock::DevSim, 85)));
  const ByteVector first = Poll(client);
  int changes = 0;
  ByteVector last = first;
  // Each reply is compared with the one before it, not with the first, so a value that swings back
  // still counts as a change. Three changes show that the animation goes on and is not a single
  // step.
  EXPECT_TRUE(WaitUntil([&] {
    const ByteVector now = Poll(client);
    if (now != last)
      ++changes;
    last = now;
    return changes >= 3;
  }));
  program.sendSignal(SIGTERM);
  EXPECT_EQ(program.waitForExit(10s), 0);
}
