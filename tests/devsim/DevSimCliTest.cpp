// The qsw-devsim program run as a child process: help, bad options, the device it
// serves, its scripts and animation, and a clean end on SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DevSim.h"
#include "RawClient.h"
#include "Version.h"
#include "Wait.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string TempPath(const std::string& name) {
  return testing::TempDir() + "devsim_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A running qsw-devsim with its output caught in files; killed if the test leaves it.
class DevSimProcess {
public:
  explicit DevSimProcess(const std::vector<std::string>& args) {
    m_out = TempPath("out.txt");
    m_err = TempPath("err.txt");
    std::vector<std::string> all = {DEVSIM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&m_pid, DEVSIM_EXE, &actions, nullptr, argv.data(), environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~DevSimProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    unlink(m_out.c_str());
    unlink(m_err.c_str());
  }

  bool Started() const { return m_pid > 0; }
  void Signal(int signal) { kill(m_pid, signal); }

  // The exit code once the program has ended by itself, or -1 when it has not
  // within the limit (or ended by a signal).
  int Wait(std::chrono::milliseconds limit = 10s) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
    if (!ended)
      return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Out() const { return ReadFile(m_out); }
  std::string Err() const { return ReadFile(m_err); }

private:
  pid_t m_pid = -1;
  std::string m_out, m_err;
};

// Connects as soon as the program listens.
bool ConnectWhenReady(RawClient& client, const std::string& address) {
  return WaitUntil([&] { return client.Connect(address); });
}

ByteVector Poll(RawClient& client) {
  EXPECT_TRUE(client.Send(PollFrame));
  return client.Read(93).value_or(ByteVector(93, 0));
}

}  // namespace

TEST(DevSimCli, HelpDocumentsTheOptionsAndExitsZero) {
  DevSimProcess program({"--help"});
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Wait(), 0);
  const std::string help = program.Out();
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
    DevSimProcess program({option});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(), 0) << option;
    EXPECT_EQ(program.Out(), "qsw-devsim " QSW_VERSION "\n") << option;
  }
}

TEST(DevSimCli, BadOptionsExitTwoWithAMessage) {
  const std::string badScript = TempPath("bad_script.txt");
  std::ofstream(badScript) << "100 --flags 2\n100 --flags 999\n";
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
    DevSimProcess program(args);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(), 2) << args[0];
    EXPECT_NE(program.Err().find("qsw-devsim: "), std::string::npos) << args[0];
  }
  unlink(badScript.c_str());
}

TEST(DevSimCli, ServesItsStateAndStopsCleanlyOnSignals) {
  struct Case {
    int Signal;
    const char* Address;
  };
  for (const Case& c : {Case{SIGTERM, "127.0.3.80"}, Case{SIGINT, "127.0.3.81"}}) {
    DevSimProcess program({"--listen", c.Address, "--type", "21", "--name", "Пульт 1", "--flags",
                           "0x42", "--power2", "0", "--b91", "5"});
    ASSERT_TRUE(program.Started());
    RawClient client;
    ASSERT_TRUE(ConnectWhenReady(client, c.Address));
    const ByteVector reply = Poll(client);
    EXPECT_EQ(reply[0], 92);
    EXPECT_EQ(reply[3], 21);
    EXPECT_EQ(reply[8], 0);
    EXPECT_EQ(reply[9], 0x42);
    EXPECT_EQ(std::string(reply.begin() + 10, reply.begin() + 18),
              std::string("\xCF\xF3\xEB\xFC\xF2\x20\x31\0", 8));
    EXPECT_EQ(reply[91], 5);

    program.Signal(c.Signal);
    EXPECT_EQ(program.Wait(), 0) << c.Signal;
    EXPECT_TRUE(client.WaitClosed());
  }
}

TEST(DevSimCli, FaultOptionsReachTheDevice) {
  DevSimProcess program(
      {"--listen", "127.0.3.82", "--port", "10001", "--bad-checksum", "--close-after", "1"});
  ASSERT_TRUE(program.Started());
  RawClient client;
  ASSERT_TRUE(ConnectWhenReady(client, "127.0.3.82"));
  const ByteVector reply = Poll(client);
  uint8_t sum = 0;
  for (size_t i = 1; i < reply.size(); ++i)
    sum = uint8_t(sum + reply[i]);
  EXPECT_EQ(sum, 1);  // checksum off by one
  EXPECT_TRUE(client.WaitClosed());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(DevSimCli, AddressInUseExitsOne) {
  DevSim occupant("127.0.3.83");
  ASSERT_TRUE(occupant.Start());
  DevSimProcess program({"--listen", "127.0.3.83"});
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_NE(program.Err().find("127.0.3.83"), std::string::npos);
}

TEST(DevSimCli, ScriptChangesTheStateAtItsTimes) {
  const std::string script = TempPath("script.txt");
  std::ofstream(script) << "# signal 1 drops after the channel changes\n"
                           "0 --flags 2\n"
                           "100 --signal1 0\n"
                           "100 --name Студия\n";
  DevSimProcess program({"--listen", "127.0.3.84", "--script", script});
  ASSERT_TRUE(program.Started());
  RawClient client;
  ASSERT_TRUE(ConnectWhenReady(client, "127.0.3.84"));
  ByteVector reply;
  EXPECT_TRUE(WaitUntil([&] {
    reply = Poll(client);
    return reply[9] == 2 && reply[4] == 0 && reply[10] == 0xD1;
  }));
  EXPECT_EQ(std::string(reply.begin() + 10, reply.begin() + 17),
            std::string("\xD1\xF2\xF3\xE4\xE8\xFF\0", 7));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  unlink(script.c_str());
}

// One process, many devices: each address answers, with the UTF-8 name in code
// page 1251, and each keeps a state of its own (a control request to one changes
// none of the others).
TEST(DevSimCli, CountServesIndependentDevicesOnConsecutiveAddresses) {
  DevSimProcess program(
      {"--listen", "127.0.9.254", "--count", "4", "--name", "Студія №1 «А»", "--flags", "1"});
  ASSERT_TRUE(program.Started());
  const std::vector<std::string> addresses = {"127.0.9.254", "127.0.9.255", "127.0.10.0",
                                              "127.0.10.1"};
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const std::string& address : addresses) {
    clients.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(ConnectWhenReady(*clients.back(), address)) << address;
  }
  for (auto& client : clients) {
    const ByteVector reply = Poll(*client);
    EXPECT_EQ(reply[9], 1);
    EXPECT_EQ(NameField(reply), "\xD1\xF2\xF3\xE4\xB3\xFF \xB9\x31 \xAB\xC0\xBB");
  }
  Exchange(*clients[2], ControlFrame(2));
  EXPECT_EQ(Poll(*clients[2])[9] & 3, 2);
  for (size_t i : {0, 1, 3})
    EXPECT_EQ(Poll(*clients[i])[9] & 3, 1) << addresses[i];
  EXPECT_NE(program.Out().find("127.0.9.254 to 127.0.10.1:10001 (4 devices)"), std::string::npos)
      << program.Out();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(DevSimCli, AnimationShowsLife) {
  DevSimProcess program({"--listen", "127.0.3.85", "--animate", "--interval", "50"});
  ASSERT_TRUE(program.Started());
  RawClient client;
  ASSERT_TRUE(ConnectWhenReady(client, "127.0.3.85"));
  const ByteVector first = Poll(client);
  int changes = 0;
  ByteVector last = first;
  EXPECT_TRUE(WaitUntil([&] {
    const ByteVector now = Poll(client);
    if (now != last)
      ++changes;
    last = now;
    return changes >= 3;
  }));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}
