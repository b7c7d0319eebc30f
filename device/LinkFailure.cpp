// Link failures in words for the event log.
#include "device/LinkFailure.h"

#include <cerrno>

namespace {

QString systemText(std::error_code cause) { return QString::fromStdString(cause.message()); }

QString connectText(std::error_code cause) {
  switch (cause.value()) {
    case EHOSTUNREACH:
    case ENETUNREACH:
      return QStringLiteral("no route");
    case EADDRNOTAVAIL:
      return QStringLiteral("invalid address");
    default:
      return systemText(cause);
  }
}

}  // namespace

QString describeFailure(const ExchangeFailure& failure) {
  switch (failure.error) {
    case ExchangeError::None:
      return QStringLiteral("no reason known");
    case ExchangeError::Refused:
      return QStringLiteral("refused");
    case ExchangeError::ConnectTimeout:
      return QStringLiteral("timed out");
    case ExchangeError::ConnectError:
      return connectText(failure.cause);
    case ExchangeError::SendError:
      return QStringLiteral("send failed (%1)").arg(systemText(failure.cause));
    case ExchangeError::NoReply:
      return QStringLiteral("no valid reply in time");
    case ExchangeError::Closed:
      return QStringLiteral("closed by the device");
    case ExchangeError::WrongLength:
    case ExchangeError::BadChecksum:
      return QStringLiteral("bad checksum or length");
    case ExchangeError::ReceiveError:
      return QStringLiteral("receive failed (%1)").arg(systemText(failure.cause));
    case ExchangeError::Stopped:
      return QStringLiteral("stopped by the panel");
  }
  return QString();
}
