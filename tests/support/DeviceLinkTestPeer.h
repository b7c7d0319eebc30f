// Hands a link the notices a worker would send, without a worker: at once, for
// tests of what the panel makes of a device state, or posted to the event loop,
// for tests of the hand-over itself (order, re-entrancy, runs, destroyed links).
#pragma once

#include <ostream>

#include <QMetaEnum>

#include "device/DeviceLink.h"
#include "tests/support/Replies.h"

struct DeviceLinkTestPeer {
  using State = DeviceLink::State;
  using Notice = DeviceLink::Notice;

  // The first valid reply arrived (its status not yet decoded): Connecting,
  // Connected and Linked in turn, from wherever the link is.
  static void linked(DeviceLink& link) {
    if (link.m_state == State::Unconnected)
      link.setState(State::Connecting);
    if (link.m_state == State::Connecting)
      link.deliver(Notice::Opened, 0, nullptr, {});
    link.setState(State::Linked);
  }
  // An attempt that could not open the link.
  static void cannotConnect(DeviceLink& link, ExchangeFailure failure = {}) {
    link.setState(State::Connecting);
    link.deliver(Notice::OpenFailed, 0, nullptr, failure);
  }
  // A reply decoded, whatever the state (the panel shows a status it is given).
  static void status(DeviceLink& link, const uint8_t* reply) { link.deliverStatus(reply); }
  static void ended(DeviceLink& link, RunEnd end, ExchangeFailure failure = {}) {
    link.deliver(Notice::RunEnded, intptr_t(end), nullptr, failure);
  }
  static void rate(DeviceLink& link, int rate) { link.deliver(Notice::Rate, rate, nullptr, {}); }

  // Posted as the worker of the link's current run would post them.
  static void postOpened(DeviceLink& link) { link.post(link.m_run, Notice::Opened); }
  static void postStatus(DeviceLink& link, const ReplyState& state) {
    link.post(link.m_run, Notice::Status, 0, copyFrame(MakeReply(state).data()));
  }
  static void postEnded(DeviceLink& link, RunEnd end = RunEnd::Stopped) {
    link.post(link.m_run, Notice::RunEnded, intptr_t(end));
  }
};

// "Linked" instead of bytes in test failures.
inline void PrintTo(DeviceLink::State state, std::ostream* out) {
  *out << QMetaEnum::fromType<DeviceLink::State>().valueToKey(int(state));
}
