// What a probe result means to a monitoring system, by the Nagios plugin
// convention: OK, WARNING (redundancy degraded, or bypass left on), CRITICAL (down,
// an alarm, no input at all). Automatic mode is normal operation and counts as OK.
#pragma once

#include <string>
#include <vector>

#include "tools/probe/DeviceProbe.h"

enum class ProbeState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

const char* probeStateName(ProbeState state);  // "OK", "WARNING", ...

struct ProbeVerdict {
  ProbeState state = ProbeState::Ok;
  std::vector<std::string> problems;  // in words, the worst first; empty when OK
};

ProbeVerdict judgeProbe(const ProbeResult& result);

// The worse of two states; UNKNOWN ranks above WARNING and below CRITICAL, as
// monitoring engines order them for a service.
ProbeState worseState(ProbeState a, ProbeState b);
