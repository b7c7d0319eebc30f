// logfmt quotes a value that holds a space, a quote, an equals sign or a control
// character, with Go's escapes; JSON escapes as JSON does. Neither lets a target
// or a header a client sent break a line.
#include "tools/probe/ExporterLog.h"

#include <chrono>
#include <ctime>

namespace {

// Turns a log event into one line of logfmt or JSON and writes it to the log's stream. write()
// drops events below the configured level, takes the current time and has line() build the whole
// text; the lock is held only for the output itself. Both formats share one escaping routine, and
// one table of level names serves the output as well as parseLogLevel().
const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters; as unsigned they reach the last branch, so UTF-8 text stays as it is.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string logfmtValue(const std::string& value) {
  // An empty value is quoted too, giving key="" rather than a bare key=.
  bool quote = value.empty();
  for (const char c : value)
    quote = quote || c == ' ' || c == '"' || c == '=' || c == '\\' ||
            static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  return quote ? '"' + escaped(value) + '"' : value;
}

std::string now() {
  const auto time = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // Only the part below a second is kept: 1700000000123 ms since the epoch leaves 123, printed as
  // .123.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
  return text;
}

}  // namespace

bool parseLogLevel(const std::string& text, LogLevel& level) {
  // Tries the names levelName() writes, so the match is exact and case-sensitive; level keeps its
  // old value when none fits.
  for (const LogLevel l : {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error})
    if (text == levelName(l)) {
      level = l;
      return true;
    }
  return false;
}

bool parseLogFormat(const std::string& text, LogFormat& format) {
  if (text == "logfmt")
    format = LogFormat::Logfmt;
  else if (text == "json")
    format = LogFormat::Json;
  else
    return false;
  return true;
}

std::string ExporterLog::line(LogFormat format, const std::string& time, LogLevel level,
                              const std::string& message, const Fields& fields) {
  std::string text;
  if (format == LogFormat::Json) {
    // The time goes in unescaped, so callers must pass one that needs no escaping, as now() does.
    text = "{\"ts\":\"" + time + "\",\"level\":\"" + levelName(level) + "\",\"msg\":\"" +
           escaped(message) + '"';
    for (const auto& [key, value] : fields)
      text += ",\"" + escaped(key) + "\":\"" + escaped(value) + '"';
    return text + "}\n";
  }
  text = "ts=" + time + " level=" + levelName(level) + " msg=" + logfmtValue(message);
  for (const auto& [key, value] : fields)
    text += ' ' + key + '=' + logfmtValue(value);
  return text + '\n';
}

void ExporterLog::write(LogLevel level, const std::string& message, const Fields& fields) {
  if (!enabled(level))
    return;
  const std::string text = line(m_format, now(), level, message, fields);
  // Held over both calls, so lines from several threads do not mix.
  std::lock_guard guard(m_lock);
  std::fputs(text.c_str(), m_out);
  std::fflush(m_out);
}
