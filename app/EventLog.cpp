// A handler of our own rather than qSetMessagePattern: the pattern only shapes
// Qt's default handler, which writes to stderr alone and cannot add the file.
#include "app/EventLog.h"

#include <cstdio>
#include <mutex>

Q_LOGGING_CATEGORY(lcApp, "qsw.app", QtInfoMsg)

namespace {

// Messages come from any thread (Qt warns from its own threads too). A standard
// mutex rather than QMutex, whose futex ThreadSanitizer cannot see.
std::mutex LogMutex;
EventLog* ActiveLog = nullptr;
// A message raised while a line is being written (by the file, say) goes to
// stderr alone instead of waiting for the lock its own thread holds.
thread_local bool InHandler = false;

const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "debug";
    case QtInfoMsg:
      return "info";
    case QtWarningMsg:
      return "warning";
    case QtCriticalMsg:
      return "critical";
    case QtFatalMsg:
      return "fatal";
  }
  return "info";
}

QString oneLine(const QString& text) {
  QString line;
  line.reserve(text.size());
  for (const QChar c : text) {
    // C1 too: code page 1251 has one (0x98), and a terminal acts on them.
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
      line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      line += c;
  }
  return line;
}

}  // namespace

QString formatLogLine(const QDateTime& when, QtMsgType type, const char* category,
                      const QString& text) {
  // Local time with its offset, so that lines from either side of a change to or
  // from summer time still sort and compare.
  const QDateTime local = when.toLocalTime();
  const QString stamp = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
  return QStringLiteral("%1 %2 %3: %4\n")
      .arg(stamp, QLatin1String(levelName(type)),
           QLatin1String(category && *category ? category : "default"), oneLine(text));
}

EventLog::~EventLog() {
  std::lock_guard lock(LogMutex);
  if (m_installed) {
    qInstallMessageHandler(m_previous);
    ActiveLog = nullptr;
  }
}

bool EventLog::openFile(const QString& path) {
  m_file.setFileName(path);
  // Unbuffered: each line is one write() on a file opened for appending, so lines
  // of several processes sharing the file do not interleave.
  if (m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    m_error.clear();
    return true;
  }
  m_error = QStringLiteral("Cannot open the log file '%1': %2.").arg(path, m_file.errorString());
  return false;
}

void EventLog::install() {
  std::lock_guard lock(LogMutex);
  ActiveLog = this;
  if (!m_installed)
    m_previous = qInstallMessageHandler(&EventLog::handleMessage);
  m_installed = true;
}

void EventLog::handleMessage(QtMsgType type, const QMessageLogContext& context,
                             const QString& text) {
  if (InHandler) {
    const QByteArray line =
        formatLogLine(QDateTime::currentDateTime(), type, context.category, text).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return;
  }
  InHandler = true;
  {
    std::lock_guard lock(LogMutex);
    // The time is taken under the lock too: the C library's time-zone state is
    // shared between threads, and the lines then stand in the order of their stamps.
    const QByteArray line =
        formatLogLine(QDateTime::currentDateTime(), type, context.category, text).toUtf8();
    if (ActiveLog)
      ActiveLog->write(line);
  }
  InHandler = false;
}

void EventLog::write(const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  if (m_file.isOpen())
    m_file.write(line);
}
