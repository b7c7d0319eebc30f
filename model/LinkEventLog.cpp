// What is news for the event log about the rows' links.
#include "model/LinkEventLog.h"

#include <chrono>

// Turns the outcomes of link attempts into log lines by keeping one small state per row, where an
// empty string means there is nothing to write. Failures move a row to Down or Hung, a first
// status moves it to Up, and a loss moves it from Up to Down. Durations are differences of
// readings of the same clock, here a steady one that changes of the wall clock don't disturb.
int64_t LinkEventLog::steadyClock() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LinkEventLog::LinkEventLog(Clock clock) : m_clock(std::move(clock)) {}

QString LinkEventLog::cannotConnect(int row, const QString& address,
                                    const ExchangeFailure& failure) {
  Report& s = m_rows[size_t(row)];
  // A stop by the panel is no news; the operator's command said it already.
  if (failure.error == ExchangeError::Stopped)
    return QString();
  // Silent only for a repeat at the same address. A new address, a change from Hung, or the first
  // failed attempt after a loss still gets its line.
  if (s.state == State::Down && s.failureReported && s.reportedAddress == address)
    return QString();
  enterFailure(s, State::Down, address);
  return rowTag(row, address) + QStringLiteral(": ") + cannotConnectText(failure).log;
}

QString LinkEventLog::noValidReply(int row, const QString& address,
                                   const ExchangeFailure& failure) {
  Report& s = m_rows[size_t(row)];
  if (failure.error == ExchangeError::Stopped)
    return QString();
  if (s.state == State::Hung && s.failureReported && s.reportedAddress == address)
    return QString();
  enterFailure(s, State::Hung, address);
  return rowTag(row, address) + QStringLiteral(": ") + noValidReplyText(failure).log;
}

// A spell without a link keeps its start (and whether the row was up before it)
// when it turns from one kind of failure to the other.
void LinkEventLog::enterFailure(Report& s, State state, const QString& address) {
  if (s.state != State::Down && s.state != State::Hung)
    s.since = m_clock();
  s.state = state;
  s.failureReported = true;
  s.reportedAddress = address;
}

QString LinkEventLog::connected(int row, const QString& address, const QString& typeLabel,
                                const QString& name) {
  Report& s = m_rows[size_t(row)];
  const int64_t now = m_clock();
  // A row that failed from the start has wasUp false, so its first connection passes -1 instead of
  // a down time.
  const bool back = (s.state == State::Down || s.state == State::Hung) && s.wasUp;
  const QString line = rowTag(row, address) + QStringLiteral(": ") +
                       connectedText(typeLabel, name, back ? now - s.since : -1).log;
  // Reset only after the line is built, since the line needs the old since. For example, lost at
  // 10000, Hung at 15000 and connected at 20000 reports 10000 ms down.
  s = Report{};
  s.state = State::Up;
  s.since = now;
  return line;
}

QString LinkEventLog::lost(int row, const QString& address, const ExchangeFailure& failure) {
  Report& s = m_rows[size_t(row)];
  // Only a reported connection can be lost, so a second call in a row gives nothing.
  if (s.state != State::Up)
    return QString();
  const int64_t now = m_clock();
  const int64_t upMs = now - s.since;
  // This also clears failureReported, which lets the next failed attempt be written.
  s = Report{};
  s.state = State::Down;
  s.since = now;
  s.wasUp = true;
  return rowTag(row, address) + QStringLiteral(": ") + lostText(failure, upMs).log;
}

bool LinkEventLog::up(int row) const { return m_rows[size_t(row)].state == State::Up; }

int64_t LinkEventLog::upForMs(int row) const {
  const Report& s = m_rows[size_t(row)];
  return s.state == State::Up ? m_clock() - s.since : -1;
}

// Dropping wasUp as well means that the next connection is not reported as a return.
void LinkEventLog::forget(int row) { m_rows[size_t(row)] = Report{}; }
