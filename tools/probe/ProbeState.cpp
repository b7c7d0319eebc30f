// The state table of one probe result; docs/monitoring.md shows it to users.
#include "tools/probe/ProbeState.h"

#include "protocol/StatusReading.h"

namespace {

// Turns one probe result into a state with its problems in words, and picks the worse of two
// states. judgeProbe treats a missing status as a failed probe and stops there; otherwise it sorts
// its findings into critical and warning ones, and the gravest kind present sets the state.
// worseState compares ranks instead of enum values, because Unknown has the highest value, 3, but
// must rank below Critical.
int rank(ProbeState s) {
  switch (s) {
    case ProbeState::Ok:
      return 0;
    case ProbeState::Warning:
      return 1;
    case ProbeState::Unknown:
      return 2;
    case ProbeState::Critical:
      return 3;
  }
  return 2;
}

}  // namespace

const char* probeStateName(ProbeState state) {
  switch (state) {
    case ProbeState::Ok:
      return "OK";
    case ProbeState::Warning:
      return "WARNING";
    case ProbeState::Critical:
      return "CRITICAL";
    case ProbeState::Unknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

// Ranks are distinct for the four states, so a tie means both are the same state.
ProbeState worseState(ProbeState a, ProbeState b) { return rank(a) >= rank(b) ? a : b; }

ProbeVerdict judgeProbe(const ProbeResult& result) {
  ProbeVerdict verdict;
  if (!result.status) {
    verdict.state = ProbeState::Critical;
    std::string why = probeFailureText(result.failure);
    if (!result.detail.empty())
      why += ": " + result.detail;
    verdict.problems.push_back(why);
    return verdict;
  }
  std::vector<std::string> critical, warning;
  const StatusReply& s = *result.status;
  if (s.has(StatusFlag::FanAlarm))
    critical.push_back("fan alarm");
  if (s.has(StatusFlag::TemperatureAlarm))
    critical.push_back("temperature alarm");
  // Both inputs are tested together first, so losing both is one critical problem and not two
  // warnings.
  if (!s.signal1 && !s.signal2)
    critical.push_back("both input signals lost");
  else if (!s.signal1)
    warning.push_back("input signal 1 lost");
  else if (!s.signal2)
    warning.push_back("input signal 2 lost");
  if (reportsPowerSupplies(s)) {
    if (!s.power1 && !s.power2)
      critical.push_back("both power supplies lost");
    else if (!s.power1)
      warning.push_back("power supply 1 lost");
    else if (!s.power2)
      warning.push_back("power supply 2 lost");
  }
  if (s.bypass)
    warning.push_back("bypass on");
  verdict.state = !critical.empty()  ? ProbeState::Critical
                  : !warning.empty() ? ProbeState::Warning
                                     : ProbeState::Ok;
  // The state is settled before this move, which takes the contents of critical away. A fan alarm
  // with signal 2 lost gives Critical and the list "fan alarm", "input signal 2 lost".
  verdict.problems = std::move(critical);
  verdict.problems.insert(verdict.problems.end(), warning.begin(), warning.end());
  return verdict;
}
