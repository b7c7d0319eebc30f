// The event log: every message of the program and of Qt goes to stderr and, when
// a log file is given, is appended to that file too, one line per message:
//
//   2026-12-16T09:23:21.616+03:00 info qsw.app: QSW2x1 1.52 started, settings file /x/QSW2x1.ini
//
// local time (ISO 8601, milliseconds, offset from UTC), level, category, text.
// Which categories and levels are written is chosen as usual with
// QT_LOGGING_RULES.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

// The program's own start and end lines.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

// One log line, newline included. Control characters in the text (C0, DEL and
// C1: a line break inside a device name, say) are written as \xNN, so every
// message stays one line and no device can send a terminal a command.
QString formatLogLine(const QDateTime& when, QtMsgType type, const char* category,
                      const QString& text);

class EventLog {
public:
  EventLog() = default;
  // Restores the message handler that was installed before.
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Opens the file for appending, creating it if need be. On failure returns false
  // and sets errorText to a line that names the file and the reason.
  bool openFile(const QString& path);
  const QString& errorText() const { return m_error; }
  QString filePath() const { return m_file.fileName(); }

  // Routes every message to this log until it is destroyed.
  void install();

private:
  static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
  void write(const QByteArray& line);

  QFile m_file;
  QString m_error;
  bool m_installed = false;
  QtMessageHandler m_previous = nullptr;
};
