// Why a device link could not be opened or why its run ended: the step that
// failed and the system's error code, carried from the worker to the UI thread
// with the end notice and put into words for the event log.
#pragma once

#include <cstdint>

#include <QString>

enum class FailedStep : uint8_t {
  None,          // no failure (yet)
  Connect,       // the connection could not be opened; error tells why
  Send,          // a request could not be sent
  ReadTimedOut,  // no complete reply within the time limit
  PeerClosed,    // the device closed the connection
  BadReply,      // a reply with a wrong length byte or checksum
  Receive,       // any other receive error
  Stopped,       // the panel stopped the link
};

struct LinkFailure {
  FailedStep step = FailedStep::None;
  int error = 0;  // errno where the step had one

  bool operator==(const LinkFailure&) const = default;
};

// The failure of a receive, from the errno the socket layer left.
LinkFailure receiveFailure(int error);

// "refused", "timed out", "no route", "closed by the device", ...
QString describeFailure(const LinkFailure& failure);
