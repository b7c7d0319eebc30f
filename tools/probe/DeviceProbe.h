// One probe of one device: connect, send one status poll, read and validate one
// reply with the protocol library's own receive code, send the end-of-connection
// request, close. The whole probe keeps to one deadline.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/probe/DeadlineWatch.h"
#include "protocol/StatusReply.h"
#include "protocol/Frame.h"

// Why a device counts as down: the exchange's failure as the panel's link sorts
// it (the probe folds the link's other receive errors into Closed and a deadline
// into a time-out), or a name that did not resolve.
enum class ProbeFailure : uint8_t {
  None,
  Resolve,  // the target's name gave no address within the time limit
  Refused,
  ConnectTimeout,
  ConnectError,
  SendError,
  NoReply,
  Closed,
  WrongLength,
  BadChecksum,
};
constexpr ProbeFailure AllProbeFailures[] = {
    ProbeFailure::Resolve,      ProbeFailure::Refused,     ProbeFailure::ConnectTimeout,
    ProbeFailure::ConnectError, ProbeFailure::SendError,   ProbeFailure::NoReply,
    ProbeFailure::Closed,       ProbeFailure::WrongLength, ProbeFailure::BadChecksum};

const char* probeFailureName(ProbeFailure failure);  // "refused", "no_reply", ...
const char* probeFailureText(ProbeFailure failure);  // "connection refused", ...

// A device's numeric address. The devices speak IPv4; IPv6 is for a site that
// reaches them through a translating router.
struct DeviceAddress {
  bool ipv6 = false;
  std::array<uint8_t, 16> bytes{};  // network order; an IPv4 address in the first four

  std::string text() const;  // "192.0.2.1" or "2001:db8::1"
};

// A dotted quad (exactly that form, as the panel takes it) or an IPv6 address in
// its text form; false for anything else, names included.
bool parseDeviceAddress(const std::string& text, DeviceAddress& address);

struct ProbeResult {
  std::string address;                // the target as given: a name or an address
  std::string resolved;               // the address probed when address is a name, else empty
  std::optional<StatusReply> status;  // set exactly when a valid reply came
  ProbeFailure failure = ProbeFailure::None;
  std::string detail;  // the system's word for a connect error
  double seconds = 0;  // from the start of the connect to the close

  bool up() const { return status.has_value(); }
};

// True for an IPv4 address in dotted-quad form.
bool isProbeAddress(const std::string& address);

// Probes one device at address and port; gives up at the deadline. The result's
// address is the address's text.
ProbeResult probeDevice(const DeviceAddress& address, uint16_t port,
                        DeadlineWatch::Clock::time_point deadline, DeadlineWatch& watch);
// The same for a dotted quad.
ProbeResult probeDevice(const std::string& address, uint16_t port,
                        DeadlineWatch::Clock::time_point deadline, DeadlineWatch& watch);
