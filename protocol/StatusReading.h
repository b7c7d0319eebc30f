// What a decoded status says beyond its raw fields, for the programs that report
// it to monitoring systems.
#pragma once

#include "protocol/StatusReply.h"
#include "protocol/DeviceTypes.h"

// Whether the supply bytes of this status mean anything (the type table says).
inline bool reportsPowerSupplies(const ReplyFields& s) { return reportsSupplies(s.type); }

// The channel switched through, or 0 when the two channel bits say nothing (0 or 3).
inline int channelOf(const ReplyFields& s) {
  const int bits = s.channelBits();
  return bits == 1 || bits == 2 ? bits : 0;
}
