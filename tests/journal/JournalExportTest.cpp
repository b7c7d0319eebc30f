// Where the export writes: a regular file through a temporary renamed only once
// synced (an earlier export survives a full disk), and FIFOs and device nodes
// written into, never replaced; a read-only copy of a journal exports, a FIFO
// journal is refused without blocking.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "journal/JournalCsv.h"
#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

struct stat Stat(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
  return st;
}

class JournalExportTest : public JournalFileTest {
protected:
  void SetUp() override {
    JournalFileTest::SetUp();
    JournalStore store;
    ASSERT_TRUE(store.open(Path())) << qPrintable(store.failureText());
    for (int i = 0; i < Entries; ++i)
      store.record(
          Entry(T0 + i, 1 + i % 10, JournalCode::Command,
                QStringLiteral("entry %1 of the export test, long enough to fill a disk").arg(i)));
    store.flush();
    Expected = CsvBytes();
  }
  QByteArray CsvBytes() const {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(exportJournalCsv(Path(), {}, out), QString());
    return out.data();
  }

  static constexpr int Entries = 3000;
  QByteArray Expected;
};

TEST_F(JournalExportTest, ARegularFileIsReplacedWholeAndALinkStaysALink) {
  const QString target = Dir.filePath(QStringLiteral("out.csv"));
  EXPECT_EQ(exportJournalCsvTo(Path(), {}, target), QString());
  EXPECT_EQ(ReadAll(target), Expected);

  // Through a link: the file it names gets the new export, keeping its mode.
  WriteFile(target, "old");
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
  const QString link = Dir.filePath(QStringLiteral("link.csv"));
  ASSERT_TRUE(QFile::link(target, link));
  EXPECT_EQ(exportJournalCsvTo(Path(), {}, link), QString());
  EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
  EXPECT_EQ(ReadAll(target), Expected);
  EXPECT_EQ(Stat(target).st_mode & 07777, 0640u);
  EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("*.csv*")}, QDir::Files | QDir::System),
            QStringList({QStringLiteral("link.csv"), QStringLiteral("out.csv")}));  // no temporary

  const QString folder = Dir.filePath(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkdir(folder));
  EXPECT_EQ(exportJournalCsvTo(Path(), {}, folder),
            QStringLiteral("cannot write %1: Is a directory").arg(folder));
}

// A FIFO gets the data through itself and stays a FIFO; /dev/null stays the
// device it is.
TEST_F(JournalExportTest, AFifoAndADeviceAreWrittenIntoNotReplaced) {
  const QString fifo = Dir.filePath(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QByteArray received;
  std::thread reader([&] {
    QFile f(fifo);
    if (f.open(QIODevice::ReadOnly))
      received = f.readAll();
  });
  const QString error = exportJournalCsvTo(Path(), {}, fifo);
  reader.join();
  EXPECT_EQ(error, QString());
  EXPECT_EQ(received, Expected);
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));

  const struct stat before = Stat(QStringLiteral("/dev/null"));
  EXPECT_EQ(exportJournalCsvTo(Path(), {}, QStringLiteral("/dev/null")), QString());
  const struct stat after = Stat(QStringLiteral("/dev/null"));
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// The disk fills up during the export: the failure says so, the earlier export is
// as it was, no temporary is left.
TEST_F(JournalExportTest, AFullDiskFailsAndKeepsTheEarlierExport) {
  const QString folder = Dir.filePath(QStringLiteral("small"));
  ScratchMount disk(folder, "size=256k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error().toStdString()
                 << "); the test needs the right to mount";
  ASSERT_GT(Expected.size(), 256 * 1024) << "the export must not fit on the disk";
  const QString target = folder + QStringLiteral("/handover.csv");
  WriteFile(target, "the earlier export\r\n");
  EXPECT_EQ(exportJournalCsvTo(Path(), {}, target),
            QStringLiteral("cannot write %1: No space left on device").arg(target));
  EXPECT_EQ(ReadAll(target), QByteArray("the earlier export\r\n"));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("handover.csv")});
}

// A journal on a read-only disk (an archive) exports, and the disk stays
// untouched; a FIFO in the journal's place is refused at once.
TEST_F(JournalExportTest, AReadOnlyCopyExportsAndAFifoJournalIsRefused) {
  const QString folder = Dir.filePath(QStringLiteral("archive"));
  {
    ScratchMount disk(folder, "size=4m");
    if (!disk.mounted())
      GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error().toStdString()
                   << "); the test needs the right to mount";
    const QString copy = folder + QStringLiteral("/copy.sqlite");
    ASSERT_TRUE(QFile::copy(Path(), copy));
    ASSERT_TRUE(disk.makeReadOnly());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(exportJournalCsv(copy, {}, out), QString());
    EXPECT_EQ(out.data(), Expected);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("copy.sqlite")});
  }
  const QString fifo = Dir.filePath(QStringLiteral("journal-fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  EXPECT_EQ(exportJournalCsv(fifo, {}, out), QStringLiteral("%1 is not a regular file").arg(fifo));
}

}  // namespace
