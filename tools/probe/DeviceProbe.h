// One probe of one device: connect, send one status poll, read and validate one
// reply with the protocol library's own receive code, send the end-of-connection
// request, close. The whole probe keeps to one deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/probe/DeadlineWatch.h"
#include "protocol/DeviceStatus.h"
#include "protocol/ExchangeError.h"

// Why a device counts as down: the exchange's failure as the panel's link sorts
// it. The probe folds the link's other receive errors into Closed and a deadline
// into a time-out, so it reports the reasons listed here only.
using ProbeFailure = ExchangeError;
constexpr ProbeFailure AllProbeFailures[] = {
    ProbeFailure::Refused,     ProbeFailure::ConnectTimeout, ProbeFailure::ConnectError,
    ProbeFailure::SendError,   ProbeFailure::NoReply,        ProbeFailure::Closed,
    ProbeFailure::WrongLength, ProbeFailure::BadChecksum};

const char* probeFailureName(ProbeFailure failure);  // "refused", "no_reply", ...
const char* probeFailureText(ProbeFailure failure);  // "connection refused", ...

struct ProbeResult {
  std::string address;
  std::optional<DeviceStatus> status;  // set exactly when a valid reply came
  ProbeFailure failure = ProbeFailure::None;
  std::string detail;  // the system's word for a connect error
  double seconds = 0;  // from the start of the connect to the close

  bool up() const { return status.has_value(); }
};

// True for an IPv4 address in dotted-quad form, the only form the probe takes.
bool isProbeAddress(const std::string& address);

// Probes one device at address (dotted quad) and port; gives up at the deadline.
ProbeResult probeDevice(const std::string& address, uint16_t port,
                        DeadlineWatch::Clock::time_point deadline, DeadlineWatch& watch);
