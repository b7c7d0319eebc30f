// Link failures sorted by reason and in words for the event log.
#include "device/LinkFailure.h"

#include <cerrno>

// Sorting and wording are two steps: failureReason reduces an exchange error to one reason, and
// describeFailure switches on that reason to pick the text. The system cause affects the sorting
// only for ConnectError. It reaches the text through systemText for failed connects without a
// reason of their own, failed sends and failed receives. So ConnectError with EHOSTUNREACH reads
// "no route", while one with an errno not listed here reads as the system's message.
FailureReason failureReason(const ExchangeFailure& failure) {
  switch (failure.error) {
    case ExchangeError::None:
      return FailureReason::Unknown;
    case ExchangeError::Refused:
      return FailureReason::Refused;
    case ExchangeError::ConnectTimeout:
      return FailureReason::ConnectTimeout;
    case ExchangeError::ConnectError:
      // Only the number is compared, not the error category, so the cause must carry an errno
      // value for these cases to match.
      switch (failure.cause.value()) {
        case EHOSTUNREACH:
        case ENETUNREACH:
          return FailureReason::NoRoute;
        // A connect refuses an address it cannot use with EINVAL (a broadcast
        // address, say) as with EADDRNOTAVAIL: to the operator both mean the
        // address typed is wrong.
        case EADDRNOTAVAIL:
        case EINVAL:
          return FailureReason::InvalidAddress;
        default:
          return FailureReason::ConnectError;
      }
    case ExchangeError::SendError:
      return FailureReason::SendError;
    case ExchangeError::NoReply:
      return FailureReason::NoReply;
    case ExchangeError::Closed:
      return FailureReason::Closed;
    case ExchangeError::WrongLength:
    case ExchangeError::BadChecksum:
      return FailureReason::BadReply;
    case ExchangeError::ReceiveError:
      return FailureReason::ReceiveError;
    case ExchangeError::Stopped:
      return FailureReason::Stopped;
  }
  // Reached only by a value outside the cases above; with no default, compilers can warn when a
  // new enumerator is left out.
  return FailureReason::Unknown;
}

QString systemText(const ExchangeFailure& failure) {
  return QString::fromStdString(failure.cause.message());
}

QString describeFailure(const ExchangeFailure& failure) {
  switch (failureReason(failure)) {
    case FailureReason::Unknown:
      return QStringLiteral("no reason known");
    case FailureReason::Refused:
      return QStringLiteral("refused");
    case FailureReason::ConnectTimeout:
      return QStringLiteral("timed out");
    case FailureReason::NoRoute:
      return QStringLiteral("no route");
    case FailureReason::InvalidAddress:
      return QStringLiteral("invalid address");
    case FailureReason::ConnectError:
      return systemText(failure);
    case FailureReason::SendError:
      return QStringLiteral("send failed (%1)").arg(systemText(failure));
    case FailureReason::NoReply:
      return QStringLiteral("no valid reply in time");
    case FailureReason::Closed:
      return QStringLiteral("closed by the device");
    case FailureReason::BadReply:
      return QStringLiteral("bad checksum or length");
    case FailureReason::ReceiveError:
      return QStringLiteral("receive failed (%1)").arg(systemText(failure));
    case FailureReason::Stopped:
      return QStringLiteral("stopped by the panel");
  }
  // failureReason returns only reasons handled above, so the empty text appears only if a reason
  // is added without its words.
  return QString();
}
