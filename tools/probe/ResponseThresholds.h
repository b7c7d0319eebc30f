// The plugin's -w/-c thresholds on a device's response time, in the monitoring
// plugin range syntax: "10" alerts outside 0..10, "10:" below 10, "~:10" above 10,
// "10:20" outside 10..20, and a leading "@" alerts inside the range instead.
#pragma once

#include <optional>
#include <string>

#include "tools/probe/DeviceProbe.h"
#include "tools/probe/ProbeState.h"

struct ThresholdRange {
  std::string text;  // as given, for the performance data
  double start = 0;
  double end = 0;
  bool startInfinite = false;  // "~"
  bool endInfinite = false;    // nothing after the colon
  bool inside = false;         // "@": alert inside the range

  // Parses text; false with a message in error.
  static bool parse(const std::string& text, ThresholdRange& range, std::string& error);
  bool alerts(double value) const;
};

struct ResponseThresholds {
  std::optional<ThresholdRange> warning;
  std::optional<ThresholdRange> critical;
};

// The verdict on a probe with the response time judged as well: a device that
// answered outside the critical range is CRITICAL, outside the warning range at
// least WARNING. A device that did not answer is judged on that alone.
ProbeVerdict judgeWithThresholds(const ProbeResult& result, const ResponseThresholds& thresholds);
