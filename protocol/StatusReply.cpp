// Decoding of the status reply's bytes.
#include "protocol/StatusReply.h"

#include <algorithm>
#include <string_view>

#include "protocol/Cp1251.h"

namespace {

// Text of a fixed field: its bytes up to the first zero, all of them when none.
std::string fieldText(const uint8_t* field, size_t size) {
  const auto* end = std::find(field, field + size, uint8_t(0));
  return cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(field), size_t(end - field)));
}

}  // namespace

StatusReply decodeStatusReply(const uint8_t* reply) {
  StatusReply s;
  s.byte2 = reply[ReplyByte::Byte2];
  s.type = reply[ReplyByte::Type];
  s.signal1 = reply[ReplyByte::Signal1] != 0;
  s.signal2 = reply[ReplyByte::Signal2] != 0;
  s.byte6 = reply[ReplyByte::Byte6];
  s.power1 = reply[ReplyByte::Power1] != 0;
  s.power2 = reply[ReplyByte::Power2] != 0;
  s.flags = reply[ReplyByte::Flags];
  s.bypass = (s.flags & StatusFlag::Bypass) != 0;
  s.name = fieldText(reply + ReplyByte::Name, ReplyByte::NameSize);
  s.info = fieldText(reply + ReplyByte::Info, ReplyByte::InfoSize);
  s.byte91 = reply[ReplyByte::Byte91];
  return s;
}
