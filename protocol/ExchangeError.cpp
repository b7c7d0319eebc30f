// Sorting of connect and receive failures by the system's error.
#include "protocol/ExchangeError.h"

#include <cerrno>

ExchangeFailure connectFailure(std::error_code cause) {
  switch (cause.value()) {
    case ECONNREFUSED:
      return {ExchangeError::Refused, cause};
    // A connect still under way when the time ran out.
    case 0:
    case ETIMEDOUT:
    case EINPROGRESS:
    case EALREADY:
    case EINTR:
      return {ExchangeError::ConnectTimeout, cause};
    default:
      return {ExchangeError::ConnectError, cause};
  }
}

ExchangeFailure receiveFailure(std::error_code cause, const Frame& frame) {
  switch (cause.value()) {
    case ETIMEDOUT:
      return {ExchangeError::NoReply, cause};
    case ECONNRESET:
      return {ExchangeError::Closed, cause};
    case EBADMSG:
      return {frame[0] != ReplyLength ? ExchangeError::WrongLength : ExchangeError::BadChecksum,
              cause};
    default:
      return {ExchangeError::ReceiveError, cause};
  }
}
