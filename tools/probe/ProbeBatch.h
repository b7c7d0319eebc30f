// Probes several devices at once, each with the same time limit, and returns the
// results in the order given.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/probe/DeviceProbe.h"

// A device to probe: its address, and the name or address the user gave for it.
struct NamedDevice {
  std::string shown;
  DeviceAddress address;
};

std::vector<ProbeResult> probeDevices(const std::vector<NamedDevice>& devices, uint16_t port,
                                      std::chrono::milliseconds timeout, int concurrency,
                                      DeadlineWatch& watch);
// Throws std::system_error when a thread cannot be created, after joining the ones made.
