// The plugin's verbose lines (-v, -vv): each device's decoded status after the
// state line, and with -vv its raw status bytes as well.
#pragma once

#include <string>
#include <vector>

#include "tools/probe/DeviceProbe.h"

// One line per device with -v; with -vv, a second line per device. Nothing
// for verbosity 0. No device text (name, info) appears, so no line can hold the
// "|" that starts performance data.
std::string probeDetails(const std::vector<ProbeResult>& results, int verbosity);
