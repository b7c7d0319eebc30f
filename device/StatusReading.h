// What a decoded status says beyond its raw fields, for the programs that report
// it to monitoring systems.
#pragma once

#include "DeviceStatus.h"

// Types 20 and 21 have no power supply monitoring: their supply bytes mean nothing.
inline bool reportsPowerSupplies(const DeviceStatus& s) { return s.type != 20 && s.type != 21; }

// The channel switched through, or 0 when the two channel bits say nothing (0 or 3).
inline int channelOf(const DeviceStatus& s) {
  const int bits = s.channelBits();
  return bits == 1 || bits == 2 ? bits : 0;
}
