// The event log's line format and where the lines go: stderr and the log file,
// both whole lines, filtered by the logging rules as usual.
#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "app/EventLog.h"
#include "model/LogCategories.h"

namespace {

// A file that cannot be opened reads as empty, the same as an empty one.
QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One message as the handler would receive it. Category may be null, which the expected line shows
// as "default".
struct LineCase {
  const char* Name;
  QtMsgType Type;
  const char* Category;
  QString Text;
  QString Expected;  // the line after the time stamp
};

// Cases print as their names in test reports.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }

class LogLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLineTest, StampLevelCategoryAndOneLineOfText) {
  const LineCase& c = GetParam();
  // The instant is fixed so that the pattern below can demand ".234"; the hour and offset depend
  // on the machine's time zone and are matched by shape only.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(1765877001234);  // an instant with .234 ms
  const QString line = formatLogLine(when, c.Type, c.Category, c.Text);
  ASSERT_TRUE(line.endsWith('\n'));
  EXPECT_EQ(line.count('\n'), 1);
  // The stamp holds no space, so the first one ends it and the rest is level, category and text.
  const qsizetype space = line.indexOf(' ');
  const QString stamp = line.left(space);
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.234(Z|[+-]\d\d:\d\d)$)"))
                  .match(stamp)
                  .hasMatch())
      << qPrintable(stamp);
  // Local time with its offset: the stamp names exactly the instant.
  EXPECT_EQ(QDateTime::fromString(stamp, Qt::ISODateWithMs).toMSecsSinceEpoch(),
            when.toMSecsSinceEpoch());
  EXPECT_EQ(line.mid(space + 1), c.Expected + '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineTest,
    ::testing::Values(
        LineCase{"Info", QtInfoMsg, "qsw.app", "started", "info qsw.app: started"},
        LineCase{"Warning", QtWarningMsg, "qsw.settings", "save failed",
                 "warning qsw.settings: save failed"},
        LineCase{"Critical", QtCriticalMsg, "qsw.link", "x", "critical qsw.link: x"},
        LineCase{"Debug", QtDebugMsg, "qsw.link", "x", "debug qsw.link: x"},
        LineCase{"QtsOwnWithoutCategory", QtWarningMsg, nullptr, "QFont", "warning default: QFont"},
        LineCase{"LineBreaksAreShownNotWritten", QtInfoMsg, "qsw.link",
                 QStringLiteral("name \"A\nB\r\"\t<-"),
                 "info qsw.link: name \"A\\x0aB\\x0d\"\\x09<-"},
        // Code page 1251's 0x98 decodes to a C1 control; ESC and BEL would reach a terminal.
        LineCase{"TerminalControlsAreShownNotWritten", QtInfoMsg, "qsw.link",
                 QStringLiteral("X") + QChar(0x98) + QStringLiteral("\x1b[31m\x07\x7f"),
                 "info qsw.link: X\\x98\\x1b[31m\\x07\\x7f"},
        LineCase{"CyrillicStaysAsItIs", QtInfoMsg, "qsw.command", QStringLiteral("Студия А"),
                 QStringLiteral("info qsw.command: Студия А")}),
    [](const auto& info) { return std::string(info.param.Name); });

// Captures what the process writes to stderr while it lives.
class StderrCapture {
public:
  // m_path is built from m_dir, so m_dir has to stay declared before it. The flush sends text
  // already buffered to the old stderr instead of into the capture.
  StderrCapture() : m_path(m_dir.filePath(QStringLiteral("stderr"))) {
    std::fflush(stderr);
    m_saved = dup(2);
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 2 now refers to the file by itself, so fd can be closed; m_saved keeps the real
    // stderr for restore().
    dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  // Reading ends the capture: stderr is put back first, so whatever is written afterwards is not
  // in the result.
  QByteArray text() {
    restore();
    return BytesOf(m_path);
  }

private:
  // Runs from both text() and the destructor; m_saved at -1 marks stderr as already put back and
  // makes the second call do nothing.
  void restore() {
    if (m_saved < 0)
      return;
    // Flushed while descriptor 2 is still the file, or buffered text would come out on the real
    // stderr.
    std::fflush(stderr);
    dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }
  QTemporaryDir m_dir;
  QString m_path;
  int m_saved = -1;
};

class EventLogTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
  // Filter rules belong to the whole process, so a test that sets them would otherwise change what
  // later tests log.
  void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
  QString LogPath() const { return Dir.filePath(QStringLiteral("events.log")); }
  QTemporaryDir Dir;
};

TEST_F(EventLogTest, LinesGoToStderrAndAreAppendedToTheFile) {
  {
    // The file has content before the log opens it, which shows that opening appends and does not
    // truncate. The inner block closes it first.
    QFile earlier(LogPath());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\n");
  }
  StderrCapture capture;
  {
    // The log lives in a block inside the capture's lifetime, so the warning after the block is
    // still captured but no longer passes through the log.
    EventLog log;
    ASSERT_TRUE(log.openFile(LogPath())) << qPrintable(log.errorText());
    log.install();
    qCInfo(lcApp) << "first";
    qCDebug(lcApp) << "not written: debug lines are off by default";
    qCWarning(lcSettings).noquote() << "second";
  }
  qCWarning(lcSettings) << "after the log ended";  // back to Qt's own handler
  const QByteArray err = capture.text();
  EXPECT_FALSE(BytesOf(LogPath()).contains("after the log ended"));

  const QByteArray file = BytesOf(LogPath());
  ASSERT_TRUE(file.startsWith("earlier\n")) << file.constData();
  // "earlier\n" is 8 bytes, so mid(8) leaves what the log added. Two lines that each end in a
  // newline split into three parts, the last one empty.
  const QList<QByteArray> lines = file.mid(8).split('\n');
  ASSERT_EQ(lines.size(), 3) << file.constData();  // two lines and the end
  EXPECT_TRUE(lines[0].endsWith(" info qsw.app: first")) << lines[0].constData();
  EXPECT_TRUE(lines[1].endsWith(" warning qsw.settings: second")) << lines[1].constData();
  // Only the start is compared, because stderr also holds the warning written after the log ended.
  EXPECT_TRUE(err.startsWith(file.mid(8))) << err.constData();
}

TEST_F(EventLogTest, LoggingRulesFilterBothStderrAndTheFile) {
  StderrCapture capture;
  {
    EventLog log;
    ASSERT_TRUE(log.openFile(LogPath()));
    log.install();
    // The rules work in both directions: they silence a warning that is on by default and let
    // through a debug line that is off by default.
    QLoggingCategory::setFilterRules(
        QStringLiteral("qsw.settings.warning=false\nqsw.app.debug=true"));
    qCWarning(lcSettings) << "filtered out";
    qCDebug(lcApp) << "asked for";
  }
  const QByteArray err = capture.text();
  const QByteArray file = BytesOf(LogPath());
  EXPECT_FALSE(file.contains("filtered out"));
  EXPECT_TRUE(file.contains(" debug qsw.app: asked for\n")) << file.constData();
  // Nothing is logged outside the log's lifetime here, so the two outputs must match byte for
  // byte.
  EXPECT_EQ(err, file);
}

// Workers' threads and Qt's own threads log too; no line may cut into another.
TEST_F(EventLogTest, LinesFromSeveralThreadsStayWhole) {
  StderrCapture capture;
  constexpr int PerThread = 300;
  {
    EventLog log;
    ASSERT_TRUE(log.openFile(LogPath()));
    log.install();
    auto writer = [](char tag) {
      // Each line is one letter repeated 60 times, so a cut shows up as mixed letters or a run of
      // the wrong length.
      const QString text = QString(60, QLatin1Char(tag));
      for (int i = 0; i < PerThread; ++i)
        qCInfo(lcApp).noquote() << text;
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    // Both threads are joined before the block ends, so neither is still logging when the log is
    // destroyed.
    a.join();
    b.join();
  }
  // Called only to put stderr back before the assertions report; the captured text is not used.
  capture.text();
  const QList<QByteArray> lines = BytesOf(LogPath()).split('\n');
  // 300 lines from each of two threads give 600, plus the empty part after the last newline: 601.
  ASSERT_EQ(lines.size(), 2 * PerThread + 1);
  int a = 0, b = 0;
  const QRegularExpression whole(QStringLiteral(R"(^\S+ info qsw\.app: (a{60}|b{60})$)"));
  for (int i = 0; i < 2 * PerThread; ++i) {
    const QString line = QString::fromUtf8(lines[i]);
    ASSERT_TRUE(whole.match(line).hasMatch()) << qPrintable(line);
    (line.endsWith('a') ? a : b)++;
  }
  // With every line whole, equal counts show that neither thread's lines were lost or written
  // twice.
  EXPECT_EQ(a, PerThread);
  EXPECT_EQ(b, PerThread);
}

}  // namespace
