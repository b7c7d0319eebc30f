// Frame handling of the simulated device, kept apart from its sockets so that the
// byte-level rules can be read (and tested) on their own.
#include "tools/devsim/DevSimWire.h"

#include <algorithm>
#include <cstring>

namespace {

// Requests change a caller-owned DevSimState and replies are laid out from it; nothing is kept
// here between calls. devSimApplyRequest needs one whole frame, whose extent
// devSimCompleteFrameSize finds, and devSimShapeReply distorts what devSimBuildReply made.
constexpr uint8_t CodeControl = 2;
constexpr uint8_t CodeSetName = 3;
constexpr uint8_t CodeBye = 0x99;

void applyControl(DevSimState& state, uint8_t value) {
  switch (value) {
    case 1:
    case 2:
      // The low two bits hold one choice, so both are cleared first: flags 11 with value 1 become
      // 9, bit 3 kept.
      state.flags = uint8_t((state.flags & ~3u) | value);
      break;
    case 16:
      state.flags = uint8_t(state.flags & ~8u);
      break;
    case 32:
      state.flags = uint8_t(state.flags | 8u);
      break;
    case 128:
      state.flags = uint8_t(state.flags | 128u);
      break;
    default:
      break;  // a real unit ignores values it does not know
  }
}

// Writes no terminator: shorter text ends at the reply's zero fill, longer text is cut at size.
void copyField(std::vector<uint8_t>& reply, size_t at, size_t size, const std::string& text) {
  std::memcpy(reply.data() + at, text.data(), std::min(size, text.size()));
}

}  // namespace

uint8_t devSimChecksum(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i)
    sum = uint8_t(sum + bytes[i]);
  // Bytes 1 and 2 sum to 3 and give 253, so summing all three wraps to 0.
  return uint8_t(0u - sum);
}

bool devSimFrameChecksumOk(const std::vector<uint8_t>& frame) {
  if (frame.empty() || frame.size() != size_t(frame[0]) + 1)
    return false;
  if (frame[0] == 0)
    return true;
  return devSimChecksum(frame.data() + 1, frame.size() - 1) == 0;
}

size_t devSimCompleteFrameSize(const uint8_t* data, size_t count) {
  if (count == 0)
    return 0;
  // Byte 0 does not count itself: a 2 there means three bytes in total, and bytes after them are
  // left alone.
  const size_t size = size_t(data[0]) + 1;
  return count >= size ? size : 0;
}

std::vector<uint8_t> devSimBuildReply(const DevSimState& state) {
  std::vector<uint8_t> reply(DevSimReplySize, 0);
  reply[0] = DevSimReplyLength;
  reply[1] = state.statusB1;
  reply[2] = state.statusB2;
  reply[3] = state.devType;
  reply[4] = state.signal1;
  reply[5] = state.signal2;
  reply[6] = state.statusB6;
  reply[7] = state.power1;
  reply[8] = state.power2;
  reply[9] = state.flags;
  copyField(reply, 10, DevSimNameSize, state.name);
  copyField(reply, 75, DevSimInfoSize, state.info);
  reply[91] = state.statusB91;
  // Must come last, since it covers bytes 1 to 91; the length byte stays outside the sum.
  reply[92] = devSimChecksum(reply.data() + 1, 91);
  return reply;
}

std::vector<uint8_t> devSimShapeReply(std::vector<uint8_t> reply, const DevSimFaults& faults) {
  if (faults.badChecksum)
    reply[92] = uint8_t(reply[92] + 1);
  if (faults.lengthByte < 0 || faults.lengthByte > 255 || faults.lengthByte == DevSimReplyLength)
    return reply;
  const size_t length = size_t(faults.lengthByte);
  // Padding zeros leave the sum unchanged, so a lengthened reply still passes the checksum unless
  // badChecksum altered byte 92.
  reply.resize(length + 1, 0);  // cuts the reply short, or pads it with zeros
  reply[0] = uint8_t(length);
  return reply;
}

std::vector<uint8_t> devSimNoise(uint32_t& state, size_t count) {
  std::vector<uint8_t> noise(count);
  for (uint8_t& b : noise) {
    if (state == 0)
      state = 0x9E3779B9u;  // xorshift never leaves 0
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = uint8_t(state >> 24);
    if (b == DevSimReplyLength)
      b = DevSimReplyLength + 1;
  }
  return noise;
}

bool devSimApplyRequest(DevSimState& state, const std::vector<uint8_t>& frame) {
  if (!devSimFrameChecksumOk(frame))
    return true;  // answered, but a corrupted request is not acted on
  const size_t length = frame[0];
  // Below 2 there is no room for both a code and a checksum, and with length 0 frame[1] does not
  // exist.
  if (length < 2)
    return true;
  const uint8_t code = frame[1];
  if (code == CodeBye && length == 2)
    return false;
  if (code == CodeControl && length == 3)
    applyControl(state, frame[2]);
  // Length 66 is the code, 64 name bytes and the checksum; without a zero all 64 bytes become the
  // name.
  if (code == CodeSetName && length == 2 + DevSimSetNameFieldSize) {
    const auto field = frame.begin() + 2;
    const auto end = std::find(field, field + DevSimSetNameFieldSize, uint8_t(0));
    state.name.assign(field, end);
  }
  return true;
}
