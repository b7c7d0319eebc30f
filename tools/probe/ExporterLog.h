// The exporter's log on stderr, in the Prometheus exporters' way: one line per
// event with a time, a level, a message and fields, as logfmt
// (ts=... level=info msg="..." key=value) or as JSON, and a level below which
// nothing is written (--log.level, --log.format).
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum class LogLevel { Debug, Info, Warn, Error };
enum class LogFormat { Logfmt, Json };

// "debug", "info", "warn", "error" / "logfmt", "json"; false for anything else.
bool parseLogLevel(const std::string& text, LogLevel& level);
bool parseLogFormat(const std::string& text, LogFormat& format);

class ExporterLog {
public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  explicit ExporterLog(LogLevel level = LogLevel::Info, LogFormat format = LogFormat::Logfmt,
                       std::FILE* out = stderr)
      : m_level(level), m_format(format), m_out(out) {}

  bool enabled(LogLevel level) const { return level >= m_level; }
  // Thread-safe; a line is written whole.
  void write(LogLevel level, const std::string& message, const Fields& fields = {});

  // One line as write() makes it, at the given time (for the tests).
  static std::string line(LogFormat format, const std::string& time, LogLevel level,
                          const std::string& message, const Fields& fields);

private:
  const LogLevel m_level;
  const LogFormat m_format;
  std::FILE* const m_out;
  std::mutex m_lock;
};
