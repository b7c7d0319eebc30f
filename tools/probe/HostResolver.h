// A target's host turned into the address probed: an address as it is, a name
// through the system's resolver, within the probe's time limit.
#pragma once

#include <chrono>
#include <string>

#include "tools/probe/DeviceProbe.h"

// host is a name, a dotted quad or an IPv6 address. A name gives its first IPv4
// address, or its first IPv6 address when it has none (the devices speak IPv4).
// false with the reason in error when the name does not resolve, or not before
// the deadline.
bool resolveDevice(const std::string& host, std::chrono::steady_clock::time_point deadline,
                   DeviceAddress& address, std::string& error);
