// What one 93-byte status reply says about a device: the reply's byte map, the
// bits of its flags byte, and the reply decoded into plain values with its texts
// in UTF-8, for every program, with Qt or without (DeviceStatus is the panel's
// form of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Offsets of the fields in a status reply (byte 0 is the length, 92 the checksum).
namespace ReplyByte {
constexpr size_t Byte2 = 2;  // stored, not interpreted
constexpr size_t Type = 3;
constexpr size_t Signal1 = 4;
constexpr size_t Signal2 = 5;
constexpr size_t Byte6 = 6;  // stored, not interpreted
constexpr size_t Power1 = 7;
constexpr size_t Power2 = 8;
constexpr size_t Flags = 9;
constexpr size_t Name = 10;
constexpr size_t NameSize = 65;
constexpr size_t Info = 75;
constexpr size_t InfoSize = 16;
constexpr size_t Byte91 = 91;  // group following runs only while it is below 4
}  // namespace ReplyByte

// Bits of the flags byte.
namespace StatusFlag {
constexpr uint8_t ChannelMask = 0x03;    // 1 = channel 1 switched through, 2 = channel 2
constexpr uint8_t Signal2Yellow = 0x04;  // signal 2 shown yellow while present
constexpr uint8_t Bypass = 0x08;
constexpr uint8_t FanAlarm = 0x10;
constexpr uint8_t TemperatureAlarm = 0x20;
constexpr uint8_t Gpi = 0x40;
constexpr uint8_t Auto = 0x80;
constexpr uint8_t Alarms = FanAlarm | TemperatureAlarm;
}  // namespace StatusFlag

// The reply's fields other than its two texts.
struct ReplyFields {
  uint8_t byte2 = 0;
  uint8_t type = 0;  // the device's type code
  bool signal1 = false;
  bool signal2 = false;
  uint8_t byte6 = 0;
  bool power1 = false;
  bool power2 = false;
  uint8_t flags = 1;
  bool bypass = false;
  uint8_t byte91 = 0;

  // 0 and 3 say nothing about the channel.
  uint8_t channelBits() const { return flags & StatusFlag::ChannelMask; }
  bool has(uint8_t flag) const { return (flags & flag) != 0; }
};

struct StatusReply : ReplyFields {
  std::string name;  // UTF-8, decoded from code page 1251
  std::string info;
};

// Decodes a reply already validated (93 bytes, good checksum).
StatusReply decodeStatusReply(const uint8_t* reply);
