// The settings file on disk: value forms, case, unknown content, code page,
// structure-breaking values, atomic replacement and failures a user can meet.
#include "settings/SettingsFile.h"
#include "protocol/Text1251.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

  QString FilePath() const { return Dir.filePath("QSW2x1.ini"); }

  void WriteBytes(const QByteArray& bytes) const {
    QFile f(FilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }

  QByteArray ReadBytes() const {
    QFile f(FilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The file as text, for readable comparisons.
  std::string Content() const { return ReadBytes().toStdString(); }

  // The settings as the program sees them after loading the given file bytes.
  std::unique_ptr<SettingsFile> Loaded(const QByteArray& bytes) const {
    WriteBytes(bytes);
    auto s = std::make_unique<SettingsFile>(FilePath());
    s->load();
    return s;
  }

  std::unique_ptr<SettingsFile> Reloaded() const {
    auto s = std::make_unique<SettingsFile>(FilePath());
    s->load();
    return s;
  }

  // Everything in the folder but the folder itself: a save leaves just the file.
  QStringList Entries() const {
    return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir Dir;
};

QList<QByteArray> Lines(const QByteArray& bytes) { return bytes.split('\n'); }

TEST(SettingsPath, ExtensionOfTheFileNameIsReplaced) {
  const struct {
    const char* exe;
    const char* ini;
  } cases[] = {
      {"/opt/qsw/QSW2x1", "/opt/qsw/QSW2x1.ini"},
      {"/opt/qsw/QSW2x1.exe", "/opt/qsw/QSW2x1.ini"},
      {"/opt/qsw.d/QSW2x1", "/opt/qsw.d/QSW2x1.ini"},  // a dot in a folder is no extension
      {"/opt/qsw.d/panel.v2.bin", "/opt/qsw.d/panel.v2.ini"},
      {"/opt/qsw/QSW2x1.", "/opt/qsw/QSW2x1.ini"},
      {"QSW2x1", "QSW2x1.ini"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settingsPathFor(c.exe), QString(c.ini)) << c.exe;
}

// The value forms themselves are the integer parser's (its table is in the net
// tests); here only what the file adds: blanks around a value, and the default for
// a value the parser refuses.
TEST_F(SettingsTest, IntegerForms) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"250", 250},        {"  42  ", 42}, {"$20", 32},    {"-0x10", -16},
      {"2147483648", 100}, {"", 100},      {"12abc", 100},
  };
  for (const auto& c : cases) {
    const auto s = Loaded(QByteArray("[WINDOW]\nLEFT=") + c.text + "\n");
    EXPECT_EQ(s->readInteger("WINDOW", "LEFT", 100), c.expected) << '"' << c.text << '"';
  }
}

TEST_F(SettingsTest, BooleanForms) {
  const struct {
    const char* text;
    bool withFalseDefault;
    bool withTrueDefault;
  } cases[] = {
      {"1", true, true},
      {"2", true, true},
      {"-1", true, true},
      {"$10", true, true},
      {"0", false, false},
      {"0x0", false, false},
      // Not an integer: the default.
      {"yes", false, true},
      {"true", false, true},
      {"", false, true},
  };
  for (const auto& c : cases) {
    const auto s = Loaded(QByteArray("[CONN0]\nAUTO=") + c.text + "\n");
    EXPECT_EQ(s->readBool("CONN0", "AUTO", false), c.withFalseDefault) << '"' << c.text << '"';
    EXPECT_EQ(s->readBool("CONN0", "AUTO", true), c.withTrueDefault) << '"' << c.text << '"';
  }
}

TEST_F(SettingsTest, MissingFileSectionOrKeyGivesDefaults) {
  SettingsFile none(FilePath());
  none.load();
  EXPECT_EQ(none.readInteger("WINDOW", "LEFT", 100), 100);
  EXPECT_FALSE(none.readBool("CONN0", "AUTO", false));
  EXPECT_EQ(none.readString("CONN0", "ADDR", "x"), "x");

  const auto s = Loaded("[CONN0]\nADDR=\n");
  EXPECT_EQ(s->readString("CONN0", "ADDR", "x"), "");  // present but empty
  EXPECT_EQ(s->readString("CONN0", "EMER", "x"), "x");
  EXPECT_EQ(s->readString("CONN1", "ADDR", "x"), "x");
}

TEST_F(SettingsTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  auto s = Loaded("[conn3]\naddr=10.0.0.7\nAuto=1\n");
  EXPECT_EQ(s->readString("CONN3", "ADDR", ""), "10.0.0.7");
  EXPECT_TRUE(s->readBool("CONN3", "AUTO", false));

  s->writeString("CONN3", "ADDR", "10.0.0.8");
  s->writeBool("CONN3", "EMER", true);
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();
  // Existing names keep the file's case; a new key gets the program's; no second section.
  EXPECT_EQ(Content(), "[conn3]\naddr=10.0.0.8\nAuto=1\nEMER=1\n");
}

TEST_F(SettingsTest, FreshFileHasPlainLines) {
  SettingsFile s(FilePath());
  s.load();
  s.writeInteger("WINDOW", "LEFT", 100);
  s.writeInteger("WINDOW", "TOP", -20);
  s.writeBool("CONN0", "AUTO", true);
  s.writeBool("CONN0", "EMER", false);
  s.writeString("CONN0", "ADDR", "");
  s.writeString("CONN1", "ADDR", "192.168.0.5");
  s.writeBool("WINDOW", "SOUND", true);
  ASSERT_TRUE(s.save()) << s.errorText().toStdString();
  EXPECT_TRUE(s.errorText().isEmpty());
  EXPECT_EQ(Content(),
            "[WINDOW]\nLEFT=100\nTOP=-20\nSOUND=1\n\n\n"
            "[CONN0]\nAUTO=1\nEMER=0\nADDR=\n\n\n"
            "[CONN1]\nADDR=192.168.0.5\n");
  EXPECT_EQ(Entries(), QStringList{"QSW2x1.ini"});
}

TEST_F(SettingsTest, UnknownSectionsAndKeysSurviveASave) {
  auto s = Loaded(
      "; kept by hand\n"
      "[EXTRA]\nfoo=bar baz\nnote=\n\n"
      "[WINDOW]\nLEFT=5\nCUSTOM=$1F\n\n"
      "[CONN0]\nADDR=10.0.0.1\n");
  s->writeInteger("WINDOW", "LEFT", 300);
  s->writeString("CONN0", "ADDR", "10.0.0.2");
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();

  const auto lines = Lines(ReadBytes());
  const auto extra = lines.indexOf("[EXTRA]");
  ASSERT_GE(extra, 0);
  EXPECT_EQ(lines.value(extra + 1), "foo=bar baz");
  EXPECT_EQ(lines.value(extra + 2), "note=");
  EXPECT_TRUE(lines.contains("; kept by hand"));
  EXPECT_TRUE(lines.contains("CUSTOM=$1F"));

  const auto r = Reloaded();
  EXPECT_EQ(r->readInteger("WINDOW", "LEFT", 100), 300);
  EXPECT_EQ(r->readInteger("WINDOW", "CUSTOM", 0), 31);
  EXPECT_EQ(r->readString("EXTRA", "foo", ""), "bar baz");
  EXPECT_EQ(r->readString("CONN0", "ADDR", ""), "10.0.0.2");
}

// A file edited by hand, already in the layout the program writes (LF, its blank
// lines, "key=value"): comments, unknown sections, an unknown key in a known
// section and repeated unknown keys come back byte for byte when the program
// writes its own keys with the values they have.
TEST_F(SettingsTest, HandEditedFileSurvivesASaveByteForByte) {
  const QByteArray file =
      "; Panel of studio 2, edited by hand\n"
      "; (keep the spare rows)\n"
      "\n\n"
      "; main window\n"
      "[WINDOW]\n"
      "LEFT=120\n"
      "TOP=80\n"
      "THEME=dark\n"
      "SOUND=1\n"
      "\n"
      "; written twice on purpose\n"
      "THEME=light\n"
      "SYNC=0\n"
      "\n\n"
      "[NOTES]\n"
      "line=first\n"
      "line=second\n"
      "other=x\n"
      "line=third\n"
      "\n\n"
      "[CONN0]\n"
      "AUTO=1\n"
      "EMER=0\n"
      "ADDR=10.0.0.1\n"
      "\n"
      "; end of the settings\n";
  auto s = Loaded(file);
  EXPECT_EQ(s->readString("WINDOW", "THEME", ""), "dark");  // the first occurrence counts
  s->writeInteger("WINDOW", "LEFT", s->readInteger("WINDOW", "LEFT", 100));
  s->writeInteger("WINDOW", "TOP", s->readInteger("WINDOW", "TOP", 100));
  s->writeBool("CONN0", "AUTO", s->readBool("CONN0", "AUTO", false));
  s->writeBool("CONN0", "EMER", s->readBool("CONN0", "EMER", false));
  s->writeString("CONN0", "ADDR", s->readString("CONN0", "ADDR", ""));
  s->writeBool("WINDOW", "SOUND", s->readBool("WINDOW", "SOUND", false));
  s->writeBool("WINDOW", "SYNC", s->readBool("WINDOW", "SYNC", false));
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();
  EXPECT_EQ(Content(), file.toStdString());

  // A changed value changes its own line only.
  s = Reloaded();
  s->writeString("CONN0", "ADDR", "10.0.0.9");
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();
  QByteArray changed = file;
  changed.replace("ADDR=10.0.0.1", "ADDR=10.0.0.9");
  EXPECT_EQ(Content(), changed.toStdString());
}

// Blank lines and line endings are the program's own; every other line stays,
// in its order.
TEST_F(SettingsTest, OnlyBlankLinesAndLineEndingsChange) {
  const QByteArray file =
      "[WINDOW]\r\nLEFT=5\r\n; spare\r\nSPARE=1\r\nSPARE=2\r\n\r\n"
      "# other comment style\r\n[EXTRA]\r\nfoo=bar baz\r\nnote=\r\n"
      "[CONN2]\r\nADDR=10.0.0.2\r\nSPARE=3\r\n;last\r\n;lines\r\n";
  auto s = Loaded(file);
  s->writeInteger("WINDOW", "LEFT", 7);
  s->writeString("CONN2", "ADDR", "10.0.0.3");
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();

  auto nonBlank = [](QByteArray bytes) {
    bytes.replace("\r\n", "\n");
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeAll(QByteArray());
    return lines;
  };
  QByteArray expected = file;
  expected.replace("LEFT=5", "LEFT=7").replace("ADDR=10.0.0.2", "ADDR=10.0.0.3");
  EXPECT_EQ(nonBlank(ReadBytes()), nonBlank(expected)) << Content();
  EXPECT_FALSE(ReadBytes().contains('\r'));
}

// A key the program reads and writes, written more than once by hand: the first
// occurrence is read, and after a write the key stands once, where it first
// stood, with its comment and its spelling. Unknown repeated keys all stay.
TEST_F(SettingsTest, RepeatedKnownKeyIsReadFromItsFirstOccurrenceAndWrittenOnce) {
  auto s = Loaded(
      "[CONN4]\n"
      "; the studio's switcher\n"
      "Addr=10.0.0.4\n"
      "AUTO=1\n"
      "ADDR=10.0.0.40\n"
      "AUTO=0\n"
      "X=1\n"
      "X=2\n"
      "addr=10.0.0.41\n");
  EXPECT_EQ(s->readString("CONN4", "ADDR", ""), "10.0.0.4");
  EXPECT_TRUE(s->readBool("CONN4", "AUTO", false));
  s->writeString("CONN4", "ADDR", "10.0.0.5");
  s->writeBool("CONN4", "AUTO", false);
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();
  EXPECT_EQ(Content(),
            "[CONN4]\n"
            "\n; the studio's switcher\n"
            "Addr=10.0.0.5\n"
            "AUTO=0\n"
            "X=1\n"
            "X=2\n");
}

// A section whose heading appears twice keeps the keys of both, in their order,
// under the first heading.
TEST_F(SettingsTest, KeysOfARepeatedSectionHeadingAreKept) {
  auto s = Loaded("[EXTRA]\na=1\n[WINDOW]\nLEFT=1\n[extra]\nb=2\na=3\n");
  s->writeInteger("WINDOW", "LEFT", 2);
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();
  EXPECT_EQ(Content(), "[EXTRA]\na=1\nb=2\na=3\n\n\n[WINDOW]\nLEFT=2\n");
}

TEST_F(SettingsTest, TextIsCodePage1251OnDisk) {
  const QString name = QString::fromUtf8("Пульт №2");
  const QByteArray bytes("\xCF\xF3\xEB\xFC\xF2 \xB9\x32");
  {
    SettingsFile s(FilePath());
    s.writeString("CONN1", "ADDR", name);
    ASSERT_TRUE(s.save()) << s.errorText().toStdString();
  }
  EXPECT_EQ(Content(), ("[CONN1]\nADDR=" + bytes + "\n").toStdString());
  EXPECT_EQ(Reloaded()->readString("CONN1", "ADDR", ""), name);

  // A hand-written file in the same code page reads the same.
  EXPECT_EQ(Loaded("[conn1]\nADDR=" + bytes + "\r\n")->readString("CONN1", "ADDR", ""), name);
}

TEST_F(SettingsTest, ValueCannotBreakTheFileStructure) {
  {
    SettingsFile s(FilePath());
    s.writeInteger("WINDOW", "LEFT", 300);
    s.writeString("CONN2", "ADDR",
                  QString("10.0.0.1\n[WINDOW]\nLEFT=5\r\tX") + QChar(0) + "\x7f" + "Y");
    ASSERT_TRUE(s.save()) << s.errorText().toStdString();
  }
  const QByteArray bytes = ReadBytes();
  EXPECT_EQ(Lines(bytes).count("[WINDOW]"), 1);
  EXPECT_FALSE(Lines(bytes).contains("LEFT=5"));
  for (char c : bytes)
    EXPECT_TRUE(c == '\n' || (uchar(c) >= 32 && uchar(c) != 127)) << int(c);

  const auto r = Reloaded();
  EXPECT_EQ(r->readInteger("WINDOW", "LEFT", 100), 300);
  EXPECT_EQ(r->readString("CONN2", "ADDR", ""), "10.0.0.1 [WINDOW] LEFT=5  X  Y");
}

TEST_F(SettingsTest, TextIsCutAt2047Characters) {
  const QString latin(3000, u'a');
  const QString cyrillic(3000, QChar(0x0416));  // one byte per character on disk
  {
    SettingsFile s(FilePath());
    s.writeString("CONN0", "ADDR", latin);
    s.writeString("CONN1", "ADDR", cyrillic);
    ASSERT_TRUE(s.save()) << s.errorText().toStdString();
  }
  EXPECT_TRUE(ReadBytes().contains("ADDR=" + QByteArray(3000, 'a') + "\n"));  // written whole
  const auto r = Reloaded();
  EXPECT_EQ(r->readString("CONN0", "ADDR", ""), latin.left(2047));
  EXPECT_EQ(r->readString("CONN1", "ADDR", ""), cyrillic.left(2047));
}

TEST_F(SettingsTest, SaveReplacesTheFileAndKeepsItsMode) {
  WriteBytes("[WINDOW]\nLEFT=1\n");
  ASSERT_TRUE(
      QFile::setPermissions(FilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  for (int left : {2, 3}) {
    auto s = Reloaded();
    EXPECT_EQ(s->readInteger("WINDOW", "LEFT", 0), left - 1);
    s->writeInteger("WINDOW", "LEFT", left);
    ASSERT_TRUE(s->save()) << s->errorText().toStdString();
    EXPECT_EQ(Entries(), QStringList{"QSW2x1.ini"});  // no temporary left behind
  }
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(FilePath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Content(), "[WINDOW]\nLEFT=3\n");
}

// A settings file kept elsewhere and linked in: the save replaces the file the
// link points to and keeps the link.
TEST_F(SettingsTest, SaveThroughASymbolicLinkReplacesItsTarget) {
  ASSERT_TRUE(QDir(Dir.path()).mkdir("store"));
  const QString target = Dir.filePath("store/panel.ini");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[WINDOW]\nLEFT=1\n");
  }
  ASSERT_TRUE(QFile::link(target, FilePath()));
  auto s = Reloaded();
  EXPECT_EQ(s->readInteger("WINDOW", "LEFT", 0), 1);
  s->writeInteger("WINDOW", "LEFT", 2);
  ASSERT_TRUE(s->save()) << s->errorText().toStdString();
  EXPECT_TRUE(QFileInfo(FilePath()).isSymLink());
  EXPECT_EQ(QFileInfo(FilePath()).symLinkTarget(), target);
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("[WINDOW]\nLEFT=2\n"));
  EXPECT_EQ(QDir(Dir.filePath("store")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"panel.ini"});
}

// Failures that hold even for the superuser, which the tests may run as.
TEST_F(SettingsTest, SaveFailureNamesTheFileAndChangesNothing) {
  const QString missingFolder = Dir.filePath("missing/QSW2x1.ini");
  {
    SettingsFile s(missingFolder);
    s.writeInteger("WINDOW", "LEFT", 1);
    EXPECT_FALSE(s.save());
    EXPECT_TRUE(s.errorText().contains(missingFolder)) << s.errorText().toStdString();
    EXPECT_FALSE(QDir(Dir.filePath("missing")).exists());
  }
  {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("QSW2x1.ini"));  // a folder where the file belongs
    SettingsFile s(FilePath());
    s.writeInteger("WINDOW", "LEFT", 1);
    EXPECT_FALSE(s.save());
    EXPECT_TRUE(s.errorText().contains(FilePath())) << s.errorText().toStdString();
    EXPECT_EQ(Entries(), QStringList{"QSW2x1.ini"});
    ASSERT_TRUE(QDir(Dir.path()).rmdir("QSW2x1.ini"));
  }
  {
    WriteBytes("[WINDOW]\nLEFT=1\n");
    ASSERT_TRUE(
        QFile::setPermissions(FilePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    auto s = Reloaded();
    s->writeInteger("WINDOW", "LEFT", 2);
    EXPECT_FALSE(s->save());
    EXPECT_TRUE(s->errorText().contains(FilePath())) << s->errorText().toStdString();
    EXPECT_EQ(Content(), "[WINDOW]\nLEFT=1\n");
    EXPECT_EQ(Entries(), QStringList{"QSW2x1.ini"});

    // Once writable again, the same object saves and clears the error.
    ASSERT_TRUE(QFile::setPermissions(FilePath(), QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(s->save());
    EXPECT_TRUE(s->errorText().isEmpty());
    EXPECT_EQ(Content(), "[WINDOW]\nLEFT=2\n");
  }
}

// A full disk, imitated by a file size limit: the write fails part way and the
// old file must stay whole.
TEST_F(SettingsTest, SaveFailsWhenTheDataDoesNotFit) {
  WriteBytes("[WINDOW]\nLEFT=1\n");
  auto s = Reloaded();
  s->writeString("CONN0", "ADDR", QString(20000, u'a'));

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = s->save();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_TRUE(s->errorText().contains(FilePath())) << s->errorText().toStdString();
  EXPECT_EQ(Content(), "[WINDOW]\nLEFT=1\n");
  EXPECT_EQ(Entries(), QStringList{"QSW2x1.ini"});
}

TEST_F(SettingsTest, OddFilesReadWithoutHarm) {
  // The rest of the file after a NUL byte still counts.
  auto s = Loaded(QByteArray("[A]\nX=1\0junk\n[WINDOW]\nLEFT=7\n", 28));
  EXPECT_EQ(s->readInteger("WINDOW", "LEFT", 100), 7);

  // A huge line, with and without a newline after it.
  s = Loaded(QByteArray(4 << 20, 'k') + "\n[WINDOW]\nLEFT=9\n" + QByteArray(4 << 20, '['));
  EXPECT_EQ(s->readInteger("WINDOW", "LEFT", 100), 9);

  // Bytes that are not text, a section split over two places, a key without value.
  s = Loaded("\xFF\xFE\x98\x01\n[WINDOW]\nLEFT=1\n[CONN0]\nAUTO\nADDR=\x98\xFF\n[window]\nTOP=2\n");
  EXPECT_EQ(s->readInteger("WINDOW", "LEFT", 100), 1);
  EXPECT_EQ(s->readInteger("WINDOW", "TOP", 100), 2);
  EXPECT_FALSE(s->readBool("CONN0", "AUTO", false));
  EXPECT_EQ(s->readString("CONN0", "ADDR", "").size(), 2);
  EXPECT_TRUE(s->save()) << s->errorText().toStdString();

  // Not a regular file: a pipe must not block the reader.
  ASSERT_TRUE(QFile::remove(FilePath()));
  ASSERT_EQ(mkfifo(QFile::encodeName(FilePath()).constData(), 0600), 0);
  SettingsFile fifo(FilePath());
  fifo.load();
  EXPECT_EQ(fifo.readInteger("WINDOW", "LEFT", 100), 100);
}

TEST_F(SettingsTest, RandomBytesNeitherCrashNorBreakTheNextSave) {
  std::mt19937 random(1251);
  const char alphabet[] = "[]=;#\n\r\t \0aZ9$x-\x98\xFF";
  for (int round = 0; round < 300; ++round) {
    QByteArray bytes(int(random() % 2000), '\0');
    for (char& c : bytes)
      c = alphabet[random() % (sizeof alphabet - 1)];
    auto s = Loaded(bytes);
    s->readInteger("WINDOW", "LEFT", 100);
    s->readString("CONN0", "ADDR", "");
    s->writeInteger("WINDOW", "LEFT", round);
    ASSERT_TRUE(s->save()) << s->errorText().toStdString();
    ASSERT_EQ(Reloaded()->readInteger("WINDOW", "LEFT", -1), round) << bytes.toHex().toStdString();
  }
}

}  // namespace
