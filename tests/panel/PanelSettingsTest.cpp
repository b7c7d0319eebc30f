// The settings file as the window reads and writes it: defaults without a file,
// every key written at the end, values landing in their controls, and a round
// trip through two runs.
#include "PanelTestSupport.h"
#include "tests/support/Utf8.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>

#include <map>

namespace {

using PanelSettingsTest = PanelFixture;

// section/KEY -> value, as written in the file.
std::map<QString, QString> KeysOf(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  std::map<QString, QString> keys;
  QString section;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromLatin1(raw).trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      section = line.mid(1, line.size() - 2);
    } else if (const qsizetype eq = line.indexOf('='); eq > 0) {
      EXPECT_FALSE(keys.count(section + "/" + line.left(eq).trimmed())) << qPrintable(line);
      keys[section + "/" + line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
  }
  return keys;
}

void WriteFile(const QString& path, const char* text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

TEST_F(PanelSettingsTest, WithoutAFileTheDefaultsAreUsedAndEveryKeyIsWrittenAtTheEnd) {
  MakeWindow();
  EXPECT_FALSE(QFile::exists(IniPath()));  // nothing is written while the window lives
  Window.reset();
  EXPECT_TRUE(Errors.empty());

  std::map<QString, QString> expected = {
      {"WINDOW/LEFT", "100"}, {"WINDOW/TOP", "100"}, {"WINDOW/SOUND", "0"}, {"WINDOW/SYNC", "0"}};
  for (int r = 0; r < RowCount; ++r) {
    const QString s = QStringLiteral("CONN%1/").arg(r);
    expected[s + "AUTO"] = "0";
    expected[s + "EMER"] = "0";
    expected[s + "ADDR"] = "";
  }
  ASSERT_EQ(expected.size(), 34u);
  EXPECT_EQ(KeysOf(IniPath()), expected);
}

TEST_F(PanelSettingsTest, ValuesReachTheirControlsAndSurviveTheNextRun) {
  WriteFile(IniPath(),
            "[window]\nleft=$20\ntop=-40\nsound=1\n"
            "[CONN3]\nAUTO=2\nEMER=0\nADDR=127.0.4.3\n"
            "[conn6]\nemer=-1\naddr=10.1.2.6\n"
            "[CONN9]\nAUTO=yes\nEMER=\n"
            "[EXTRA]\nKEEP=me\n");
  MainWindow& f = MakeWindow();
  EXPECT_EQ(f.pos(), QPoint(32, -40));  // used as read, even off the screen
  EXPECT_TRUE(f.soundOption()->isChecked());
  EXPECT_FALSE(f.feedbackOption()->isChecked());
  for (int r = 0; r < RowCount; ++r) {
    EXPECT_EQ(f.row(r).linkBox()->isChecked(), r == 3) << r;
    EXPECT_EQ(f.row(r).syncBox()->isChecked(), r == 6) << r;
  }
  EXPECT_EQ(f.row(3).addressEdit()->text(), QStringLiteral("127.0.4.3"));
  EXPECT_EQ(f.row(6).addressEdit()->text(), QStringLiteral("10.1.2.6"));
  EXPECT_TRUE(f.row(0).addressEdit()->text().isEmpty());

  // What the operator changes during the run.
  f.row(5).addressEdit()->setText(QStringLiteral(" \t 10.0.0.5  "));
  f.row(6).addressEdit()->clear();
  f.row(0).syncBox()->setChecked(true);
  f.row(3).linkBox()->setChecked(false);
  f.feedbackOption()->setChecked(true);
  f.soundOption()->setChecked(false);
  f.move(300, 200);
  Window.reset();

  const auto keys = KeysOf(IniPath());
  EXPECT_EQ(keys.at("CONN5/ADDR"), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(keys.at("EXTRA/KEEP"), QStringLiteral("me"));

  MainWindow& g = MakeWindow();
  EXPECT_EQ(g.pos(), QPoint(300, 200));
  EXPECT_EQ(g.row(5).addressEdit()->text(), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(g.row(3).addressEdit()->text(), QStringLiteral("127.0.4.3"));
  EXPECT_TRUE(g.row(6).addressEdit()->text().isEmpty());
  for (int r = 0; r < RowCount; ++r) {
    EXPECT_FALSE(g.row(r).linkBox()->isChecked()) << r;
    EXPECT_EQ(g.row(r).syncBox()->isChecked(), r == 0 || r == 6) << r;
  }
  EXPECT_TRUE(g.feedbackOption()->isChecked());
  EXPECT_FALSE(g.soundOption()->isChecked());
}

// The exact bytes of the file the window writes, in code page 1251: the key order,
// blank lines and value forms that stored files have always had.
TEST_F(PanelSettingsTest, SavedFileMatchesTheGoldenFileByteForByte) {
  MainWindow& f = MakeWindow();
  f.move(31, -7);
  f.row(0).linkBox()->setChecked(true);
  f.row(0).syncBox()->setChecked(true);
  f.row(0).addressEdit()->setText(QStringLiteral("  127.0.0.11 "));
  f.row(4).linkBox()->setChecked(true);
  f.row(4).addressEdit()->setText(utf8("Пульт 4"));
  f.row(9).syncBox()->setChecked(true);
  f.row(9).addressEdit()->setText(QStringLiteral("10.0.0.9"));
  f.soundOption()->setChecked(true);
  Window.reset();
  QFile golden(QStringLiteral(PANEL_TEST_DATA "/saved-settings.ini"));
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  QFile saved(IniPath());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), golden.readAll());
}

// A file edited by hand, in the layout the program writes: a run of the window
// that changes nothing writes it back byte for byte, with its comments, unknown
// sections and keys, repeated keys and an unknown key in a known section.
TEST_F(PanelSettingsTest, HandEditedFileComesBackByteForByteFromARun) {
  QByteArray file =
      "; studio 2 panel\n"
      "[WINDOW]\n"
      "LEFT=120\n"
      "TOP=80\n"
      "SCALE=2\n"
      "SOUND=1\n"
      "SCALE=3\n"
      "\n"
      "; feedback stays off during tests\n"
      "SYNC=0\n";
  for (int r = 0; r < RowCount; ++r) {
    file += QStringLiteral("\n\n[CONN%1]\nAUTO=%2\nEMER=0\nADDR=%3\n")
                .arg(r)
                .arg(r == 2 ? 1 : 0)
                .arg(r == 2 ? QStringLiteral("10.0.0.2") : QString())
                .toLatin1();
    if (r == 2)
      file += "NOTE=spare\nNOTE=rack 4\n";
  }
  file += "\n\n[SPARE]\nADDR=10.9.9.9\nADDR=10.9.9.8\n\n; last line\n";
  QFile out(IniPath());
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(file);
  out.close();

  MainWindow& f = MakeWindow();
  EXPECT_EQ(f.pos(), QPoint(120, 80));
  EXPECT_TRUE(f.row(2).linkBox()->isChecked());
  Window.reset();
  ASSERT_TRUE(Errors.empty());

  QFile in(IniPath());
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll().toStdString(), file.toStdString());
}

}  // namespace
