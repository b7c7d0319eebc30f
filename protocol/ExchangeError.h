// Why one exchange with a device failed: the connect, the send of a request or the
// reading of its reply. The panel's poll loop and the probe sort failures the same
// way and put them into their own words.
#pragma once

#include <cstdint>
#include <system_error>

#include "protocol/Frame.h"

enum class ExchangeError : uint8_t {
  None,
  Refused,         // nobody listens at the address
  ConnectTimeout,  // the connection was not made within the time limit
  ConnectError,    // any other failure to connect (no route, invalid address, ...)
  SendError,       // a request could not be sent
  NoReply,         // no complete reply within the time limit
  Closed,          // the device closed or reset the connection
  WrongLength,     // a reply whose length byte is not that of a status reply
  BadChecksum,     // a reply of the right length whose checksum does not match
  ReceiveError,    // any other receive failure
  Stopped,         // the caller gave up on the exchange (a stop, not a fault)
};

struct ExchangeFailure {
  ExchangeError error = ExchangeError::None;
  std::error_code cause;  // the system's error where the step had one

  bool operator==(const ExchangeFailure&) const = default;
};

// The failure of a connect that returned cause.
ExchangeFailure connectFailure(std::error_code cause);
// The failure of a receive that returned cause; frame holds what was read.
ExchangeFailure receiveFailure(std::error_code cause, const Frame& frame);
