// Link failures in words for the event log.
#include "LinkFailure.h"

#include <cerrno>
#include <cstring>

namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString connectText(int error) {
  switch (error) {
    case ECONNREFUSED:
      return QStringLiteral("refused");
    case ETIMEDOUT:
      return QStringLiteral("timed out");
    case EHOSTUNREACH:
    case ENETUNREACH:
      return QStringLiteral("no route");
    case EADDRNOTAVAIL:
      return QStringLiteral("invalid address");
    default:
      return systemText(error);
  }
}

}  // namespace

LinkFailure receiveFailure(int error) {
  switch (error) {
    case ETIMEDOUT:
      return {FailedStep::ReadTimedOut, error};
    case ECONNRESET:
      return {FailedStep::PeerClosed, error};
    case EBADMSG:
      return {FailedStep::BadReply, error};
    default:
      return {FailedStep::Receive, error};
  }
}

QString describeFailure(const LinkFailure& failure) {
  switch (failure.step) {
    case FailedStep::None:
      return QStringLiteral("no reason known");
    case FailedStep::Connect:
      return connectText(failure.error);
    case FailedStep::Send:
      return QStringLiteral("send failed (%1)").arg(systemText(failure.error));
    case FailedStep::ReadTimedOut:
      return QStringLiteral("no valid reply in time");
    case FailedStep::PeerClosed:
      return QStringLiteral("closed by the device");
    case FailedStep::BadReply:
      return QStringLiteral("bad checksum or length");
    case FailedStep::Receive:
      return QStringLiteral("receive failed (%1)").arg(systemText(failure.error));
    case FailedStep::Stopped:
      return QStringLiteral("stopped by the panel");
  }
  return QString();
}
