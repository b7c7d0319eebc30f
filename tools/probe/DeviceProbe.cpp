// The probe on the panel's own connection and frame code. This file is the
// only place where the probe touches net/ and device/ calls directly.
#include "tools/probe/DeviceProbe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "protocol/AddressText.h"
#include "protocol/Frame.h"
#include "net/TcpConnection.h"

namespace {

using Clock = DeadlineWatch::Clock;

}  // namespace

const char* probeFailureName(ProbeFailure failure) {
  switch (failure) {
    case ProbeFailure::None:
      return "none";
    case ProbeFailure::Refused:
      return "refused";
    case ProbeFailure::ConnectTimeout:
      return "connect_timeout";
    case ProbeFailure::ConnectError:
      return "connect_error";
    case ProbeFailure::SendError:
      return "send_error";
    case ProbeFailure::NoReply:
      return "no_reply";
    case ProbeFailure::Closed:
    case ProbeFailure::ReceiveError:
      return "closed";
    case ProbeFailure::WrongLength:
      return "wrong_length";
    case ProbeFailure::BadChecksum:
      return "bad_checksum";
    case ProbeFailure::Stopped:
      return "no_reply";
  }
  return "unknown";
}

const char* probeFailureText(ProbeFailure failure) {
  switch (failure) {
    case ProbeFailure::None:
      return "answered";
    case ProbeFailure::Refused:
      return "connection refused";
    case ProbeFailure::ConnectTimeout:
      return "no connection within the time limit";
    case ProbeFailure::ConnectError:
      return "cannot connect";
    case ProbeFailure::SendError:
      return "the poll could not be sent";
    case ProbeFailure::NoReply:
      return "no reply within the time limit";
    case ProbeFailure::Closed:
    case ProbeFailure::ReceiveError:
      return "the device closed the connection";
    case ProbeFailure::WrongLength:
      return "reply of the wrong length";
    case ProbeFailure::BadChecksum:
      return "reply with a bad checksum";
    case ProbeFailure::Stopped:
      return "no reply within the time limit";
  }
  return "unknown";
}

bool isProbeAddress(const std::string& address) {
  return parseIPv4(address, AddressSyntax::DottedQuad).has_value();
}

ProbeResult probeDevice(const std::string& address, uint16_t port, Clock::time_point deadline,
                        DeadlineWatch& watch) {
  ProbeResult result;
  result.address = address;
  const auto start = Clock::now();
  CancelFlag cancel{false};
  DeadlineWatch::Scope watching(watch, cancel, deadline);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - start);

  TcpConnection connection;
  std::error_code error = connection.openShortLived();
  if (!error)
    error = connection.connect(parseIPv4(address, AddressSyntax::DottedQuad).value_or(0), port,
                               std::max(left, std::chrono::milliseconds::zero()), cancel);
  if (error) {
    ExchangeFailure failure = connectFailure(error);
    // A connect the deadline cut short is one that took too long.
    if (cancel && failure.error != ProbeFailure::Refused)
      failure = {ProbeFailure::ConnectTimeout, {}};
    result.failure = failure.error;
    if (failure.error == ProbeFailure::ConnectError)
      result.detail = failure.cause.message();
    connection.close();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  }

  Frame frame;
  buildStatusRequest(frame);
  if (sendFrame(connection, frame)) {
    result.failure = ProbeFailure::SendError;
  } else {
    // One readiness wait up to the deadline before the panel's receive code takes
    // over: its reads poll in 1 ms steps, which costs little on one link but adds
    // up over hundreds of silent devices. A device that never answers is then
    // refused by receiveReply at once, with the cancel flag set; so the wait's own
    // result says nothing the receive does not. The reply has arrived whole by
    // then, so the receive code takes it without the poll loop's pauses: they pace
    // a link that polls again, and a probe does not.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (wait.count() > 0)
      (void)connection.waitReadable(wait);
    frame[0] = 0;
    const std::error_code received =
        receiveReply(connection, frame, cancel, {.pause = {}, .receiveFirst = true});
    if (!received)
      result.status = decodeStatus(frame.data());
    else
      result.failure = cancel ? ProbeFailure::NoReply : receiveFailure(received, frame).error;
    // Any receive error the link tells apart is a closed link to the probe.
    if (result.failure == ProbeFailure::ReceiveError)
      result.failure = ProbeFailure::Closed;
  }

  // Every connection ends with the end-of-connection request, as the panel's do;
  // the device sends nothing back to it. A plain close follows, no shutdown first.
  buildByeRequest(frame);
  (void)sendFrame(connection, frame);
  connection.close();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}
