// The probe on the panel's own connection and frame code. This file is the
// only place where the probe touches net/ and device/ calls directly.
#include "tools/probe/DeviceProbe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "protocol/AddressText.h"
#include "protocol/Frame.h"
#include "net/TcpConnection.h"
#include "protocol/ExchangeError.h"

#include <arpa/inet.h>

namespace {

using Clock = DeadlineWatch::Clock;

// The link's failures in the probe's terms: every receive error it does not tell
// apart is a closed link, and a stop is a deadline.
ProbeFailure probeFailureOf(ExchangeError error) {
  switch (error) {
    case ExchangeError::None:
      return ProbeFailure::None;
    case ExchangeError::Refused:
      return ProbeFailure::Refused;
    case ExchangeError::ConnectTimeout:
      return ProbeFailure::ConnectTimeout;
    case ExchangeError::ConnectError:
      return ProbeFailure::ConnectError;
    case ExchangeError::SendError:
      return ProbeFailure::SendError;
    case ExchangeError::NoReply:
    case ExchangeError::Stopped:
      return ProbeFailure::NoReply;
    case ExchangeError::Closed:
    case ExchangeError::ReceiveError:
      return ProbeFailure::Closed;
    case ExchangeError::WrongLength:
      return ProbeFailure::WrongLength;
    case ExchangeError::BadChecksum:
      return ProbeFailure::BadChecksum;
  }
  return ProbeFailure::Closed;
}

}  // namespace

std::string DeviceAddress::text() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
  return text;
}

bool parseDeviceAddress(const std::string& text, DeviceAddress& address) {
  if (text.find('\0') != std::string::npos)
    return false;
  DeviceAddress parsed;
  if (const auto v4 = parseIPv4(text, AddressSyntax::DottedQuad)) {
    std::memcpy(parsed.bytes.data(), &*v4, 4);
  } else if (inet_pton(AF_INET6, text.c_str(), parsed.bytes.data()) == 1) {
    parsed.ipv6 = true;
  } else {
    return false;
  }
  address = parsed;
  return true;
}

const char* probeFailureName(ProbeFailure failure) {
  switch (failure) {
    case ProbeFailure::None:
      return "none";
    case ProbeFailure::Resolve:
      return "resolve";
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
      return "closed";
    case ProbeFailure::WrongLength:
      return "wrong_length";
    case ProbeFailure::BadChecksum:
      return "bad_checksum";
  }
  return "unknown";
}

const char* probeFailureText(ProbeFailure failure) {
  switch (failure) {
    case ProbeFailure::None:
      return "answered";
    case ProbeFailure::Resolve:
      return "the name does not resolve";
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
      return "the device closed the connection";
    case ProbeFailure::WrongLength:
      return "reply of the wrong length";
    case ProbeFailure::BadChecksum:
      return "reply with a bad checksum";
  }
  return "unknown";
}

bool isProbeAddress(const std::string& address) {
  return parseIPv4(address, AddressSyntax::DottedQuad).has_value();
}

ProbeResult probeDevice(const std::string& address, uint16_t port, Clock::time_point deadline,
                        DeadlineWatch& watch) {
  DeviceAddress parsed;
  // Text that is no address connects to none: the connect refuses address 0.
  (void)parseDeviceAddress(address, parsed);
  ProbeResult result = probeDevice(parsed, port, deadline, watch);
  result.address = address;
  return result;
}

ProbeResult probeDevice(const DeviceAddress& address, uint16_t port, Clock::time_point deadline,
                        DeadlineWatch& watch) {
  ProbeResult result;
  result.address = address.text();
  const auto start = Clock::now();
  CancelFlag cancel{false};
  DeadlineWatch::Scope watching(watch, cancel, deadline);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - start);

  TcpConnection connection;
  std::error_code error = connection.openShortLived(address.ipv6);
  const auto limit = std::max(left, std::chrono::milliseconds::zero());
  if (!error) {
    if (address.ipv6) {
      error = connection.connect6(address.bytes.data(), port, limit, cancel);
    } else {
      uint32_t v4 = 0;
      std::memcpy(&v4, address.bytes.data(), 4);
      error = connection.connect(v4, port, limit, cancel);
    }
  }
  if (error) {
    ExchangeFailure failure = connectFailure(error);
    // A connect the deadline cut short is one that took too long.
    if (cancel && failure.error != ExchangeError::Refused)
      failure = {ExchangeError::ConnectTimeout, {}};
    result.failure = probeFailureOf(failure.error);
    if (failure.error == ExchangeError::ConnectError)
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
      result.status = decodeStatusReply(frame.data());
    else
      result.failure =
          cancel ? ProbeFailure::NoReply : probeFailureOf(receiveFailure(received, frame).error);
  }

  // Every connection ends with the end-of-connection request, as the panel's do;
  // the device sends nothing back to it. A plain close follows, no shutdown first.
  buildByeRequest(frame);
  (void)sendFrame(connection, frame);
  connection.close();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}
