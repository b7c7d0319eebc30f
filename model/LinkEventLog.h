// What the event log says about the device rows: a plain record per row of its
// link state, since when, and what has already been reported, so that each state
// change gives one line and a device retried every second for an hour gives one.
// The window writes the lines; this class only decides them and words them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "device/LinkFailure.h"
#include "model/RowState.h"

// "row 3 127.0.0.1": the row as the operator counts it (1..10) and the address.
QString rowTag(int row, const QString& address);
// "4.2 s", "2 min 05 s", "3 h 02 min 05 s".
QString formatDuration(int64_t ms);
// "row 3", "rows 3, 4", "no row" (rows 0-based in, 1-based out).
QString rowListText(const std::vector<int>& rows);
// The words for a control value: "channel 1", "channel 2", "auto", "bypass on", ...
QString controlText(uint8_t value);
// A text off the network or typed by the operator (a device name), in double
// quotes, with its own quotes and backslashes escaped: a name cannot close the
// quotes and imitate the line's further fields.
QString quotedText(const QString& text);

class LinkEventLog {
public:
  using Clock = std::function<int64_t()>;  // milliseconds of a steady clock

  struct AlarmLine {
    bool on;
    QString text;
  };

  explicit LinkEventLog(Clock clock = steadyClock);

  // Each returns the line to write, or nothing when the row's state has not changed.
  // A connection attempt failed.
  QString cannotConnect(int row, const QString& address, const ExchangeFailure& failure);
  // The first status of a run arrived.
  QString connected(int row, const QString& address, const QString& typeLabel, const QString& name);
  // A run that had connected ended.
  QString lost(int row, const QString& address, const ExchangeFailure& failure);
  // A run ended that had opened the connection but got no valid reply.
  QString noValidReply(int row, const QString& address, const ExchangeFailure& failure);
  // A status arrived: one line per fan or temperature alarm that came or went.
  std::vector<AlarmLine> alarms(int row, const QString& address, uint8_t flags);
  // How long the row's link has been up, in ms; -1 while it is not.
  int64_t upForMs(int row) const;
  // The operator cleared the row's link box: whatever comes next is news again.
  void forget(int row);

  static int64_t steadyClock();

private:
  // Down: cannot connect (or not yet tried again); Hung: connects, no valid reply.
  enum class State { Idle, Up, Down, Hung };
  struct RowState {
    State state = State::Idle;
    int64_t since = 0;             // when the state began
    bool wasUp = false;            // the row has been connected before this down spell
    bool failureReported = false;  // a line was written for this spell of Down or Hung
    QString reportedAddress;       // the address that line named
    uint8_t alarms = 0;            // alarm flags of the run, as last reported
  };

  void enterFailure(RowState& s, State state, const QString& address);

  Clock m_clock;
  std::array<RowState, RowCount> m_rows;
};
