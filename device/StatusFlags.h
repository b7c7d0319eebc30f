// Named bits of the status reply's flags byte (byte 9), and what the device type
// says about the fields a reply carries.
#pragma once

#include <cstdint>

namespace StatusFlag {
constexpr uint8_t ChannelMask = 0x03;       // 1 = channel 1 switched through, 2 = channel 2
constexpr uint8_t Signal2Yellow = 0x04;
constexpr uint8_t Bypass = 0x08;
constexpr uint8_t FanAlarm = 0x10;
constexpr uint8_t TemperatureAlarm = 0x20;
constexpr uint8_t Gpi = 0x40;
constexpr uint8_t AutoMode = 0x80;
}  // namespace StatusFlag

// Types 20 and 21 have no power supply monitoring: their supply bytes mean nothing.
inline bool reportsPowerSupplies(uint8_t deviceType) { return deviceType != 20 && deviceType != 21; }

// The channel the flags name, or 0 when their two channel bits say nothing (0 or 3).
inline int channelOf(uint8_t flags) {
  const int bits = flags & StatusFlag::ChannelMask;
  return bits == 1 || bits == 2 ? bits : 0;
}
