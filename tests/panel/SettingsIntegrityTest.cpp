// The settings file under adverse conditions: a process killed at random points
// of its saves always leaves exactly the old or the new settings; a file that is
// read-only, a folder on a read-only disk and a full disk each give one error box
// naming the file, leave the old file whole, and the window still ends every
// connection.
#include "tests/support/Loopback.h"
#include "PanelTestSupport.h"
#include "SettingsStates.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>

#include "tools/devsim/DevSim.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

// "SECTION/KEY" -> value of every line of the file; a key seen twice fails the test.
std::map<QString, QString> KeysOf(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
  std::map<QString, QString> keys;
  QString section;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromLatin1(raw).trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      section = line.mid(1, line.size() - 2);
    } else if (const qsizetype eq = line.indexOf('='); eq > 0) {
      const QString key = section + "/" + line.left(eq).trimmed();
      EXPECT_FALSE(keys.count(key)) << qPrintable(line);
      keys[key] = line.mid(eq + 1).trimmed();
    }
  }
  return keys;
}

std::map<QString, QString> StateWithExtra(int which) {
  auto keys = SettingsStateKeys(which);
  keys[QStringLiteral("EXTRA/KEEP")] = QStringLiteral("me");
  return keys;
}

// Starts the saver on path; it saves count times (-1: until it is killed).
bool StartSaver(ProgramProcess& saver, const QString& path, const char* count) {
  return saver.start(QStringLiteral(SETTINGS_SAVER_EXE), {path, QString::fromLatin1(count)});
}

// Waits up to limitMs until the saver has reported the given number of saves.
bool SaverHasSaved(const ProgramProcess& saver, int saves, int limitMs) {
  return WaitUntil([&] { return saver.out().count(QStringLiteral("saved\n")) >= saves; }, limitMs);
}

int RunSaver(const QString& path, const char* count) {
  ProgramProcess saver;
  return StartSaver(saver, path, count) ? saver.waitForExit() : -1;
}

class SettingsIntegrityTest : public PanelFixture {
protected:
  void TearDown() override {
    PanelFixture::TearDown();
    for (auto it = Mounts.rbegin(); it != Mounts.rend(); ++it)
      umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
  }

  // A tmpfs of the given size at a new folder inside the test's folder; false
  // (and a skip reason) where mounting is not permitted.
  bool MountTmpfs(const QString& folder, const char* options, QString& why) {
    if (!QDir().mkpath(folder)) {
      why = "cannot make " + folder;
      return false;
    }
    if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
              options) != 0) {
      why = QStringLiteral("mounting a tmpfs is not permitted here: %1").arg(std::strerror(errno));
      return false;
    }
    Mounts.push_back(folder);
    return true;
  }

  // Two devices on rows 2 and 7, connected.
  void ConnectDevices(MainWindow& f, int firstHost) {
    const int rows[] = {2, 7};
    for (int i = 0; i < 2; ++i) {
      auto sim =
          std::make_unique<DevSim>(loopback(LoopbackBlock::SettingsIntegrity, firstHost + i));
      ASSERT_TRUE(sim->start());
      f.row(rows[i]).addressEdit()->setText(QStringLiteral("127.0.8.%1").arg(firstHost + i));
      f.row(rows[i]).linkBox()->setChecked(true);
      Sims.push_back(std::move(sim));
    }
    ASSERT_TRUE(WaitUntil([&] {
      return takesRequests(f.row(2).link().state()) && takesRequests(f.row(7).link().state());
    }));
  }

  // Each device was told the end and its link is closed.
  bool EveryConnectionEnded() const {
    const std::vector<uint8_t> bye = {0x02, 0x99, 0x67};
    for (const auto& sim : Sims) {
      const auto got = sim->received();
      if (got.empty() || got.back() != bye || sim->openLinks() != 0)
        return false;
    }
    return true;
  }

  // The files of a folder, sorted, as one text.
  std::string FolderEntries(const QString& folder) const {
    return QDir(folder)
        .entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)
        .join(", ")
        .toStdString();
  }

  std::vector<QString> Mounts;
  std::vector<std::unique_ptr<DevSim>> Sims;
};

TEST_F(SettingsIntegrityTest, KilledDuringSavesLeavesTheOldOrTheNewFile) {
  const QString path = IniPath();
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[EXTRA]\nKEEP=me\n");
  }
  ASSERT_EQ(RunSaver(path, "2"), 0);  // set 1, then set 0
  ASSERT_EQ(KeysOf(path), StateWithExtra(0));

  std::mt19937 random(8031);
  int sawOld = 0, sawNew = 0;
  constexpr int Kills = 40;
  for (int round = 0; round < Kills; ++round) {
    ProgramProcess saver;
    ASSERT_TRUE(StartSaver(saver, path, "-1"));
    // After a random number of whole saves, so that either set may be the last one
    // complete however slow the disk is, and then at a random point of the next saves.
    const bool saving = SaverHasSaved(saver, 1 + int(random() % 4), 30000);
    if (saving)
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
    const int status = saver.terminate(SIGKILL);
    ASSERT_TRUE(saving) << "round " << round;
    ASSERT_EQ(status, ProgramProcess::KilledBase + SIGKILL)
        << "round " << round << ": the saver ended by itself";

    ASSERT_TRUE(QFile::exists(path)) << "round " << round;
    const auto keys = KeysOf(path);
    const bool isOld = keys == StateWithExtra(0), isNew = keys == StateWithExtra(1);
    ASSERT_TRUE(isOld || isNew) << "round " << round << ": the file holds neither set";
    sawOld += isOld;
    sawNew += isNew;
  }
  // Both outcomes came up: the kills met the loop at different points.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);

  // The next orderly save leaves no temporary file of a killed one behind.
  ASSERT_EQ(RunSaver(path, "1"), 0);
  EXPECT_EQ(KeysOf(path), StateWithExtra(1));
  EXPECT_EQ(FolderEntries(Dir.path()), "QSW2x1.ini");
}

// How the save is made to fail, and the reason the box must give.
enum class SaveFailure { ReadOnlyFile, ReadOnlyDisk, FullDisk };

struct FailureCase {
  const char* Name;
  SaveFailure Failure;
  const char* Reason;
  int FirstHost;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class SettingsFailureTest : public SettingsIntegrityTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SettingsFailureTest, ErrorBoxNamesTheFileOldFileStaysAndEveryConnectionEnds) {
  const FailureCase& c = GetParam();
  QString folder = Dir.path();
  QString why;
  if (c.Failure != SaveFailure::ReadOnlyFile) {
    folder = Dir.filePath(QStringLiteral("disk"));
    if (!MountTmpfs(folder,
                    c.Failure == SaveFailure::FullDisk ? "size=64k,mode=0755" : "size=1m,mode=0755",
                    why))
      GTEST_SKIP() << qPrintable(why);
  }
  const QString path = folder + QStringLiteral("/QSW2x1.ini");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[EXTRA]\nKEEP=me\n");
  }
  ASSERT_EQ(RunSaver(path, "2"), 0);
  const auto oldKeys = KeysOf(path);
  ASSERT_EQ(oldKeys, StateWithExtra(0));

  MainWindow& f = MakeWindow(path);
  ApplySettingsState(f, 1);  // changes to save; rows 2 and 7 then get the devices
  ConnectDevices(f, c.FirstHost);

  switch (c.Failure) {
    case SaveFailure::ReadOnlyFile:
      ASSERT_TRUE(
          QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
      break;
    case SaveFailure::ReadOnlyDisk:
      ASSERT_EQ(mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                      MS_REMOUNT | MS_RDONLY, nullptr),
                0)
          << std::strerror(errno);
      break;
    case SaveFailure::FullDisk: {
      // Fill what is left of the disk.
      QFile filler(folder + QStringLiteral("/filler"));
      ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
      const QByteArray block(4096, 'x');
      while (filler.write(block) == block.size() && filler.flush()) {}
      filler.close();
      break;
    }
  }

  Window.reset();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Errors[0].contains(path)) << qPrintable(Errors[0]);
  EXPECT_TRUE(Errors[0].contains(QString::fromUtf8(c.Reason))) << qPrintable(Errors[0]);
  EXPECT_EQ(KeysOf(path), oldKeys);
  EXPECT_EQ(FolderEntries(folder),
            c.Failure == SaveFailure::FullDisk ? "filler, QSW2x1.ini" : "QSW2x1.ini");
  EXPECT_TRUE(WaitUntil([&] { return EveryConnectionEnded(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SettingsFailureTest,
    ::testing::Values(
        FailureCase{"ReadOnlyFile", SaveFailure::ReadOnlyFile, "только для чтения", 101},
        FailureCase{"ReadOnlyDisk", SaveFailure::ReadOnlyDisk, "только для чтения", 103},
        FailureCase{"FullDisk", SaveFailure::FullDisk, "нет места на диске", 105}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.Name); });

// The real error box: a critical message box that names the file, shown while the
// window is going away; once it is closed the connections end.
TEST_F(SettingsIntegrityTest, FailedSaveShowsACriticalMessageBox) {
  const QString path = IniPath();
  ASSERT_EQ(RunSaver(path, "2"), 0);
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

  Window = std::make_unique<MainWindow>(path);  // keeps its own error box
  Window->setTonePlayer(nullptr);
  ConnectDevices(*Window, 107);

  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  int openLinksWhileShown = -1;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
      return;
    icon = box->icon();
    text = box->text();
    openLinksWhileShown = Sims[0]->openLinks() + Sims[1]->openLinks();
    box->accept();
  });
  closer.start();
  // Bounded in case no box ever comes up: the test then fails below.
  QTimer::singleShot(20000, [] {
    if (auto* w = QApplication::activeModalWidget())
      w->close();
  });
  Window.reset();
  closer.stop();

  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(text.contains(path)) << qPrintable(text);
  EXPECT_EQ(openLinksWhileShown, 2);  // the box comes first, then the connections end
  EXPECT_TRUE(WaitUntil([&] { return EveryConnectionEnded(); }));
}

}  // namespace
