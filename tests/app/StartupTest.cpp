// The program's start as a process: a settings file that is there but cannot be
// read is never saved over (the run goes on with defaults and ends with exit code
// 1), a dangling symbolic link is saved through to its target, and a termination
// signal during start-up ends the run with its end line, leaving every file alone.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QByteArray OperatorsSettings =
    "[WINDOW]\nLEFT=10\nTOP=20\n[CONN0]\nAUTO=1\nEMER=1\nADDR=127.0.0.1\n# the operator's\n";

// What a path holds, without following a link: enough to tell it was left alone.
struct PathState {
  mode_t mode = 0;
  off_t size = 0;
  timespec modified{};
  QByteArray linkTarget;
  QByteArray head;  // the first bytes of a regular file
  bool operator==(const PathState& o) const {
    return mode == o.mode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && linkTarget == o.linkTarget && head == o.head;
  }
};

std::optional<PathState> StateOf(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (lstat(name.constData(), &st) != 0)
    return std::nullopt;
  PathState state{st.st_mode, st.st_size, st.st_mtim, {}, {}};
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(name.constData(), target, sizeof target);
    state.linkTarget = QByteArray(target, int(n > 0 ? n : 0));
  } else if (S_ISREG(st.st_mode)) {
    // Read as root or as the owner may not be possible: compared when it is.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
      state.head = file.read(4096);
  }
  return state;
}

std::string Describe(const std::optional<PathState>& s) {
  if (!s)
    return "nothing";
  return "mode " + std::to_string(s->mode) + ", " + std::to_string(s->size) + " bytes" +
         (s->linkTarget.isEmpty() ? "" : ", link to " + s->linkTarget.toStdString());
}

class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // Reachable by an unprivileged user too, for the cases that run the program as one.
    ASSERT_EQ(chmod(QFile::encodeName(Dir.path()).constData(), 0777), 0);
    Program = Dir.filePath("QSW2x1");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QSW2X1_BINARY), Program));
  }

  QString Path(const char* name) const { return Dir.filePath(QString::fromUtf8(name)); }

  // Offscreen, as the user given (setpriv) or as the test runs.
  bool Start(const QStringList& arguments, std::optional<passwd> as = std::nullopt) {
    const ProgramProcess::Environment offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
    if (!as)
      return Process.start(Program, arguments, offscreen);
    QStringList wrapped = {QStringLiteral("--reuid=%1").arg(as->pw_uid),
                           QStringLiteral("--regid=%1").arg(as->pw_gid), "--clear-groups", "--",
                           Program};
    return Process.start("/usr/bin/setpriv", wrapped + arguments, offscreen);
  }

  QTemporaryDir Dir;
  QString Program;
  ProgramProcess Process;
};

// ---- settings files that are there but cannot be read

struct ReadErrorCase {
  const char* name;
  // Makes the settings path in the folder; false when it cannot.
  std::function<bool(const QString& path)> make;
  // Why the file is refused (in the log line); null: it is not refused.
  const char* reason;
  // Run as an unprivileged user: the superuser reads any file.
  bool unprivileged = false;
};

void PrintTo(const ReadErrorCase& c, std::ostream* out) { *out << c.name; }

bool MakeLink(const QString& path, const char* target) {
  return symlink(target, QFile::encodeName(path).constData()) == 0;
}

const ReadErrorCase ReadErrorCases[] = {
    {"Unreadable",
     [](const QString& path) {
       return WriteFile(path, OperatorsSettings) &&
              chmod(QFile::encodeName(path).constData(), 0200) == 0;
     },
     "нет доступа", true},
    {"Fifo",
     [](const QString& path) { return mkfifo(QFile::encodeName(path).constData(), 0666) == 0; },
     "это не обычный файл"},
    {"LinkLoop", [](const QString& path) { return MakeLink(path, "QSW2x1.ini"); },
     "петля символических ссылок"},
    {"Oversize",
     [](const QString& path) {
       // The operator's settings, then a 16 MiB comment.
       return WriteFile(path, OperatorsSettings + "#" + QByteArray(16 << 20, 'x') + "\n");
     },
     "файл больше 16 МиБ"},
    {"DanglingLink", [](const QString& path) { return MakeLink(path, "target/QSW2x1.ini"); },
     nullptr},
};

class SettingsReadErrorTest : public StartupTest,
                              public ::testing::WithParamInterface<ReadErrorCase> {};

TEST_P(SettingsReadErrorTest, RunsWithDefaultsAndLeavesTheFileAsItWas) {
  const ReadErrorCase& c = GetParam();
  std::optional<passwd> user;
  if (c.unprivileged && geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs the user 'nobody' and setpriv (util-linux) to run unprivileged";
    user = *nobody;
  }
  const QString path = Path("QSW2x1.ini");
  ASSERT_TRUE(QDir(Dir.path()).mkpath("target"));
  ASSERT_TRUE(c.make(path)) << c.name;
  if (user) {
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid), 0);
  }
  const auto before = StateOf(path);

  ASSERT_TRUE(Start({"--settings", path}, user));
  ASSERT_TRUE(WaitUntil([&] { return Process.catchesTerminate(); })) << qPrintable(Process.err());
  const int exitCode = Process.terminate(SIGTERM);
  const QString log = Process.err();

  if (!c.reason) {
    // Missing: defaults, and the save goes to where the link points.
    EXPECT_EQ(exitCode, 0) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("no file %1 yet, defaults used").arg(path)))
        << qPrintable(log);
    EXPECT_EQ(StateOf(path), before) << "the link itself stays";
    EXPECT_TRUE(BytesOf(Path("target/QSW2x1.ini")).contains("[CONN9]\n")) << qPrintable(log);
    return;
  }
  EXPECT_EQ(exitCode, 1) << qPrintable(log);
  const auto after = StateOf(path);
  EXPECT_TRUE(after == before) << "before: " << Describe(before) << "\nafter: " << Describe(after);
  EXPECT_TRUE(log.contains(QStringLiteral("warning qsw.settings: cannot read %1: %2")
                               .arg(path, QString::fromUtf8(c.reason))))
      << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral("warning qsw.settings: save failed: ")))
      << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral(", exit code 1\n"))) << qPrintable(log);
  EXPECT_TRUE(
      QDir(Dir.path()).entryList({"QSW2x1.ini.tmp*"}, QDir::System | QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsReadErrorTest, ::testing::ValuesIn(ReadErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a termination signal during start-up

TEST_F(StartupTest, SignalDuringStartUpEndsTheRunAndTouchesNoFile) {
  const QString path = Path("QSW2x1.ini");
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string name = sigabbrev_np(signalNumber);
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFile(path, OperatorsSettings));
    const QString logPath = Path("events.log");
    QFile::remove(logPath);
    QStringList filesBefore = QDir(Dir.path()).entryList(QDir::Files | QDir::System);
    filesBefore << "events.log";

    ASSERT_TRUE(Start({"--settings", path, "--log-file", logPath}));
    // Held from the program's first steps: the signal waits for start-up to take it.
    ASSERT_TRUE(WaitUntil([&] { return Process.holdsTerminate() || Process.waitForExit(0) >= 0; }));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(Process.terminate(signalNumber), 0) << qPrintable(Process.err());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));

    EXPECT_EQ(BytesOf(path), OperatorsSettings);
    const QStringList filesAfter = QDir(Dir.path()).entryList(QDir::Files | QDir::System);
    EXPECT_EQ(QSet<QString>(filesBefore.begin(), filesBefore.end()),
              QSet<QString>(filesAfter.begin(), filesAfter.end()))
        << "no settings saved, no journal made: " << qPrintable(filesAfter.join(' '));
    const QByteArray log = BytesOf(logPath);
    EXPECT_TRUE(log.contains(" info qsw.app: SIG" + QByteArray(name.c_str()) +
                             " received during start-up, ending\n"))
        << log.constData();
    EXPECT_TRUE(log.contains("ended (closed by SIG" + QByteArray(name.c_str()) +
                             " during start-up), settings file " + QFile::encodeName(path) +
                             ", exit code 0\n"))
        << log.constData();
    EXPECT_FALSE(log.contains("saved")) << log.constData();
  }
}

}  // namespace
