// Device status as Prometheus text exposition (version 0.0.4): one family per
// metric, every sample labelled by the caller (a probe of one target needs no
// label; a panel or a probe of several devices adds row and address). Shared by
// the probe, its exporter and any program that holds decoded replies.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/StatusReply.h"

struct StatusSample {
  std::vector<std::pair<std::string, std::string>> labels;  // name, value (UTF-8)
  std::optional<StatusReply> status;                        // none: the device is down
  std::optional<double> probeSeconds;                       // how long the probe took, when probed
};

// The exposition text of the samples, in their order within each family.
// Samples of a device that is down carry qsw_up 0 and the probe time only.
std::string renderStatusMetrics(const std::vector<StatusSample>& samples);

// A sample value as Prometheus's own client libraries write it: the shortest text
// that reads back as the same double (0.03, not 0.029999999999999999), in
// exponent form below 1e-4 and from 1e6 on (1.7e+09), and NaN, +Inf, -Inf.
std::string metricValue(double value);

// A label value with backslash and double quote escaped. Control characters (C0,
// DEL and C1, a line feed too) are replaced by the text "\xNN", so that no label
// value a device sends can carry one into a dashboard or an alert.
std::string escapeLabelValue(const std::string& value);
