// One probe of one device: connect, send one status poll, read and validate one
// reply with the device layer's own receive code, send the end-of-connection
// request, close. The whole probe keeps to one deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "DeadlineWatch.h"
#include "DeviceStatus.h"
#include "Frame.h"

// Why a device counts as down. The names are the values of the exporter's reason label.
enum class ProbeFailure {
  None,
  Refused,         // nobody listens at the address
  ConnectTimeout,  // the connection was not made within the time limit
  ConnectError,    // any other failure to connect (no route, network down, ...)
  SendError,       // the poll could not be sent
  NoReply,         // no complete reply within the time limit
  Closed,          // the device closed or reset the link before a full reply
  WrongLength,     // a reply whose length byte is not that of a status reply
  BadChecksum,     // a reply of the right length whose checksum does not match
};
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
