// The event log's decisions and words for the device rows.
#include "model/LinkEventLog.h"

#include <chrono>

#include <QStringList>

#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"

QString rowTag(int row, const QString& address) {
  return QStringLiteral("row %1 %2")
      .arg(row + 1)
      .arg(address.isEmpty() ? QStringLiteral("(no address)") : address);
}

QString formatDuration(int64_t ms) {
  if (ms < 0)
    ms = 0;
  if (ms < 60000)  // tenths cut, not rounded: 59.99 s must not read "60.0 s"
    return QStringLiteral("%1.%2 s").arg(ms / 1000).arg((ms % 1000) / 100);
  const int64_t seconds = ms / 1000;
  const QString minSec =
      QStringLiteral("%1 min %2 s")
          .arg((seconds / 60) % 60, seconds >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (seconds < 3600)
    return minSec;
  return QStringLiteral("%1 h ").arg(seconds / 3600) + minSec;
}

QString rowListText(const std::vector<int>& rows) {
  if (rows.empty())
    return QStringLiteral("no row");
  QStringList numbers;
  for (int r : rows)
    numbers << QString::number(r + 1);
  return (rows.size() == 1 ? QStringLiteral("row ") : QStringLiteral("rows ")) +
         numbers.join(QStringLiteral(", "));
}

QString controlText(uint8_t value) {
  switch (value) {
    case ControlValue::Channel1:
      return QStringLiteral("channel 1");
    case ControlValue::Channel2:
      return QStringLiteral("channel 2");
    case ControlValue::Auto:
      return QStringLiteral("auto");
    case ControlValue::BypassOn:
      return QStringLiteral("bypass on");
    case ControlValue::BypassOff:
      return QStringLiteral("bypass off");
  }
  return QStringLiteral("control %1").arg(value);
}

QString quotedText(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
  return u'"' + quoted + u'"';
}

int64_t LinkEventLog::steadyClock() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LinkEventLog::LinkEventLog(Clock clock) : m_clock(std::move(clock)) {}

QString LinkEventLog::cannotConnect(int row, const QString& address,
                                    const ExchangeFailure& failure) {
  RowState& s = m_rows[size_t(row)];
  // A stop by the panel is no news; the operator's command said it already.
  if (failure.error == ExchangeError::Stopped)
    return QString();
  if (s.state == State::Down && s.failureReported && s.reportedAddress == address)
    return QString();
  enterFailure(s, State::Down, address);
  return rowTag(row, address) + QStringLiteral(": cannot connect: ") + describeFailure(failure);
}

QString LinkEventLog::noValidReply(int row, const QString& address,
                                   const ExchangeFailure& failure) {
  RowState& s = m_rows[size_t(row)];
  if (failure.error == ExchangeError::Stopped)
    return QString();
  if (s.state == State::Hung && s.failureReported && s.reportedAddress == address)
    return QString();
  enterFailure(s, State::Hung, address);
  return rowTag(row, address) + QStringLiteral(": no valid reply: ") + describeFailure(failure);
}

// A spell without a link keeps its start (and whether the row was up before it)
// when it turns from one kind of failure to the other.
void LinkEventLog::enterFailure(RowState& s, State state, const QString& address) {
  if (s.state != State::Down && s.state != State::Hung)
    s.since = m_clock();
  s.state = state;
  s.failureReported = true;
  s.reportedAddress = address;
}

QString LinkEventLog::connected(int row, const QString& address, const QString& typeLabel,
                                const QString& name) {
  RowState& s = m_rows[size_t(row)];
  const int64_t now = m_clock();
  QString line = rowTag(row, address);
  if ((s.state == State::Down || s.state == State::Hung) && s.wasUp)
    line += QStringLiteral(": back after %1").arg(formatDuration(now - s.since));
  else
    line += QStringLiteral(": connected");
  line += QStringLiteral(", type %1, name %2").arg(quotedText(typeLabel), quotedText(name));
  s = RowState{};
  s.state = State::Up;
  s.since = now;
  return line;
}

QString LinkEventLog::lost(int row, const QString& address, const ExchangeFailure& failure) {
  RowState& s = m_rows[size_t(row)];
  if (s.state != State::Up)
    return QString();
  const int64_t now = m_clock();
  const QString connectedFor = formatDuration(now - s.since);
  s = RowState{};
  s.state = State::Down;
  s.since = now;
  s.wasUp = true;
  if (failure.error == ExchangeError::Stopped)
    return rowTag(row, address) +
           QStringLiteral(": disconnected by the panel after %1 connected").arg(connectedFor);
  return rowTag(row, address) + QStringLiteral(": lost after %1 connected: %2")
                                    .arg(connectedFor, describeFailure(failure));
}

std::vector<LinkEventLog::AlarmLine> LinkEventLog::alarms(int row, const QString& address,
                                                          uint8_t flags) {
  RowState& s = m_rows[size_t(row)];
  std::vector<AlarmLine> lines;
  if (s.state != State::Up)
    return lines;
  const uint8_t now = flags & StatusFlag::Alarms;
  for (const auto& [flag, what] : {std::pair{StatusFlag::FanAlarm, "fan"},
                                   std::pair{StatusFlag::TemperatureAlarm, "temperature"}}) {
    if ((now & flag) == (s.alarms & flag))
      continue;
    const bool on = (now & flag) != 0;
    lines.push_back(
        {on, rowTag(row, address) + QStringLiteral(": %1 alarm %2")
                                        .arg(QLatin1String(what))
                                        .arg(on ? QStringLiteral("on") : QStringLiteral("off"))});
  }
  s.alarms = now;
  return lines;
}

int64_t LinkEventLog::upForMs(int row) const {
  const RowState& s = m_rows[size_t(row)];
  return s.state == State::Up ? m_clock() - s.since : -1;
}

void LinkEventLog::forget(int row) { m_rows[size_t(row)] = RowState{}; }
