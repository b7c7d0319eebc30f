// Hostile device names in the CSV: what a spreadsheet would evaluate starts with a
// quote, and what a terminal would act on is written as \xNN; ordinary names and
// the CSV's own quoting stay as they were.
#include <gtest/gtest.h>

#include "journal/JournalCsv.h"
#include "tests/journal/JournalTestSupport.h"

namespace {

struct NameCase {
  const char* what;
  QString name;
  QByteArray field;  // as it stands in the CSV
};

TEST(JournalCsvTest, HostileNamesAreNeitherFormulasNorTerminalControls) {
  const NameCase cases[] = {
      {"formula with a link", QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
       "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"plus", QStringLiteral("+1+1"), "'+1+1"},
      {"minus", QStringLiteral("-2"), "'-2"},
      {"at", QStringLiteral("@SUM(A1)"), "'@SUM(A1)"},
      {"TAB first", QStringLiteral("\t=1+1"), "'\t=1+1"},
      {"CR first", QStringLiteral("\r=1+1"), "\"'\r=1+1\""},
      {"escape sequences", QStringLiteral("\x1b[2J\x1b]0;owned\x07"), "\\x1b[2J\\x1b]0;owned\\x07"},
      {"C1 and DEL", QString(QChar(0x9b)) + QStringLiteral("31m\x7f"), "\\x9b31m\\x7f"},
      {"NUL", QString(QChar(0)) + QStringLiteral("x"), "\\x00x"},
      {"line break inside", QStringLiteral("a\nb"), "\"a\nb\""},
      {"dash inside", QStringLiteral("Зал-2 = A"), "Зал-2 = A"},
      {"plain", QStringLiteral("Зал 2"), "Зал 2"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    JournalEntry e = Entry(T0, 1, JournalCode::Rename, c.name, c.name);
    e.address = c.name;
    EXPECT_EQ(journalCsvLine(e), "2026-12-16T06:00:00.123Z,1," + c.field + "," + c.field +
                                     ",rename,info," + c.field + ",,,,\r\n");
  }
}

}  // namespace
