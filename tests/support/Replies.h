// Status replies as a device sends them, built from a few named fields, for tests
// that hand a device state to a link without a worker.
#pragma once

#include <array>
#include <cstring>

#include <QString>

#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"
#include "protocol/Text1251.h"

struct ReplyState {
  uint8_t type = 125;
  uint8_t flags = 1;
  bool signal1 = true, signal2 = true, power1 = true, power2 = true;
  const char* name = "";  // UTF-8
  uint8_t byte91 = 0;
};

// A valid 93-byte reply (bypass is bit 3 of flags).
inline std::array<uint8_t, ReplySize> MakeReply(const ReplyState& s) {
  std::array<uint8_t, ReplySize> r{};
  r[0] = ReplyLength;
  r[ReplyByte::Type] = s.type;
  r[ReplyByte::Signal1] = s.signal1;
  r[ReplyByte::Signal2] = s.signal2;
  r[ReplyByte::Power1] = s.power1;
  r[ReplyByte::Power2] = s.power2;
  r[ReplyByte::Flags] = s.flags;
  const QByteArray name = toCp1251(QString::fromUtf8(s.name)).left(int(ReplyByte::NameSize));
  std::memcpy(&r[ReplyByte::Name], name.constData(), size_t(name.size()));
  r[ReplyByte::Byte91] = s.byte91;
  completeFrame(r.data());
  return r;
}
