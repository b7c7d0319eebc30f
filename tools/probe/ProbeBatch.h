// Probes several devices at once, each with the same time limit, and returns the
// results in the order of the addresses.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/probe/DeviceProbe.h"

std::vector<ProbeResult> probeDevices(const std::vector<std::string>& addresses, uint16_t port,
                                      std::chrono::milliseconds timeout, int concurrency,
                                      DeadlineWatch& watch);
// Throws std::system_error when a thread cannot be created, after joining the ones made.
