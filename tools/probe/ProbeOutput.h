// The three outputs of qsw-probe for a set of probe results: the Nagios/Icinga
// plugin line (with long output for several devices), JSON for scripts and
// Zabbix, and the Prometheus text exposition.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/probe/DeviceProbe.h"
#include "tools/probe/ProbeState.h"
#include "tools/probe/ResponseThresholds.h"

// "QSW <STATE> - <summary> | <perfdata>", then one line per device when several were probed.
// Response times outside the thresholds' ranges raise a device's state; the time
// limit is the time's maximum in the performance data.
std::string nagiosOutput(const std::vector<ProbeResult>& results,
                         const ResponseThresholds& thresholds = {},
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
// A JSON array with one object per device, in the order probed.
std::string jsonOutput(const std::vector<ProbeResult>& results);
// Prometheus text; with labelAddress each sample carries address="...".
std::string prometheusOutput(const std::vector<ProbeResult>& results, bool labelAddress);

// The worst state among the devices (OK for none).
ProbeState overallState(const std::vector<ProbeResult>& results,
                        const ResponseThresholds& thresholds = {});
