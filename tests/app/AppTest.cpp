// The QSW2x1 program run as a process: it starts the rows its settings file ticks,
// and on a termination signal it closes like the operator closing the window:
// settings written, every device told the end of the connection, exit code 0.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DevSim.h"

namespace {

const std::vector<uint8_t> ByeRequest = {0x02, 0x99, 0x67};

bool WaitUntil(const std::function<bool()>& condition, int limitMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// section/KEY -> value.
std::map<std::string, std::string> KeysOf(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::map<std::string, std::string> keys;
  std::string section;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const std::string line = raw.trimmed().toStdString();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      section = line.substr(1, line.size() - 2);
    else if (const auto eq = line.find('='); eq != std::string::npos && eq > 0)
      keys[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// A copy of the program in a folder of its own, so that its settings file is there.
class AppTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Program = Dir.filePath("QSW2x1");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QSW2X1_BINARY), Program));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  void TearDown() override {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }

  QString IniPath() const { return Dir.filePath("QSW2x1.ini"); }

  void Launch() {
    const std::string program = Program.toStdString();
    Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // True once the program catches SIGTERM, i.e. its window is up.
  bool CatchesTerminate() const {
    QFile status(QString("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
      return false;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("SigCgt:"))
        return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
  }

  // Sends SIGTERM and returns the exit status (-1 when it did not end in time).
  int Terminate() {
    kill(Pid, SIGTERM);
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, 30000);
    if (!ended)
      return -1;
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  QTemporaryDir Dir;
  QString Program;
  pid_t Pid = -1;
};

TEST_F(AppTest, StartsTheTickedRowsAndEndsEveryConnectionOnTerminate) {
  TDevSim first("127.0.5.1"), second("127.0.5.2");
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  {
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[WINDOW]\nLEFT=10\nTOP=20\n"
              "[CONN0]\nAUTO=1\nADDR=127.0.5.1\n"
              "[CONN7]\nAUTO=1\nEMER=1\nADDR=127.0.5.2\n");
  }
  Launch();
  ASSERT_TRUE(WaitUntil([&] { return first.RepliesSent() > 0 && second.RepliesSent() > 0; }));

  EXPECT_EQ(Terminate(), 0);
  for (TDevSim* sim : {&first, &second}) {
    EXPECT_TRUE(WaitUntil([&] { return sim->OpenLinks() == 0; })) << sim->Address();
    const auto got = sim->Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), ByeRequest) << sim->Address();
  }
  const auto keys = KeysOf(IniPath());
  EXPECT_EQ(keys.size(), 34u);
  EXPECT_EQ(keys.at("CONN0/AUTO"), "1");
  EXPECT_EQ(keys.at("CONN0/ADDR"), "127.0.5.1");
  EXPECT_EQ(keys.at("CONN7/EMER"), "1");
  EXPECT_EQ(keys.at("CONN7/ADDR"), "127.0.5.2");
  EXPECT_EQ(keys.at("CONN3/AUTO"), "0");
  first.Stop();
  second.Stop();
}

TEST_F(AppTest, StartsWithoutSettingsFileAndWritesOneAtTheEnd) {
  Launch();
  ASSERT_TRUE(WaitUntil([&] { return CatchesTerminate(); }));
  EXPECT_EQ(Terminate(), 0);
  const auto keys = KeysOf(IniPath());
  EXPECT_EQ(keys.size(), 34u);
  EXPECT_EQ(keys.at("WINDOW/LEFT"), "100");
  EXPECT_EQ(keys.at("WINDOW/TOP"), "100");
  EXPECT_EQ(keys.at("WINDOW/SOUND"), "0");
  EXPECT_EQ(keys.at("CONN9/ADDR"), "");
}

}  // namespace
