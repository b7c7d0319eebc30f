// What the event log says about the rows' links: a plain record per row of what
// has already been reported and since when, so that each change of a link gives
// one line and a device retried every second for an hour gives one. The recorder
// writes the lines; this class only decides them, in the words of EventTexts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "device/LinkFailure.h"
#include "model/EventTexts.h"
#include "model/RowState.h"

class LinkEventLog {
public:
  using Clock = std::function<int64_t()>;  // milliseconds of a steady clock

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
  // Whether the row's connection has been reported and not its end: the device's
  // alarms are news only then.
  bool up(int row) const;
  // How long the row's link has been up, in ms; -1 while it is not.
  int64_t upForMs(int row) const;
  // The operator cleared the row's link box: whatever comes next is news again.
  void forget(int row);

  static int64_t steadyClock();

private:
  // Down: cannot connect (or not yet tried again); Hung: connects, no valid reply.
  enum class State { Idle, Up, Down, Hung };
  struct Report {
    State state = State::Idle;
    int64_t since = 0;             // when the state began
    bool wasUp = false;            // the row has been connected before this down spell
    bool failureReported = false;  // a line was written for this spell of Down or Hung
    QString reportedAddress;       // the address that line named
  };

  void enterFailure(Report& s, State state, const QString& address);

  Clock m_clock;
  std::array<Report, RowCount> m_rows;
};
