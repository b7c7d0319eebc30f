// Frame building, checksum, sending, reading and validating replies, and the byte
// map of the status reply. Plain functions over bytes apart from the two that
// touch a socket.
#include "Frame.h"

#include <algorithm>
#include <cstring>

uint8_t FrameChecksum(const uint8_t* frame) {
  const size_t length = frame[0];
  uint8_t sum = 0;
  for (size_t i = 1; i < length; ++i) sum = uint8_t(sum + frame[i]);
  return uint8_t(-sum);
}

void CompleteFrame(uint8_t* frame) { frame[frame[0]] = FrameChecksum(frame); }

void BuildStatusRequest(TFrame& frame) {
  frame[0] = 2;
  frame[1] = cmdStatus;
}

void BuildControlRequest(TFrame& frame, uint8_t value) {
  frame[0] = 3;
  frame[1] = cmdControl;
  frame[2] = value;
}

void BuildSetNameRequest(TFrame& frame, std::string_view name) {
  std::fill_n(frame.begin(), 67, 0);
  frame[0] = 66;
  frame[1] = cmdSetName;
  // The name field is bytes 2..65: up to 63 bytes arrive zero-terminated, 64 fill it.
  const size_t count = std::min(name.size(), NameFieldSize);
  if (count > 0) std::memcpy(&frame[2], name.data(), count);  // an empty view may hold no pointer
}

void BuildByeRequest(TFrame& frame) {
  frame[0] = 2;
  frame[1] = cmdBye;
}

bool SendFrame(TSocket sock, const TFrame& frame) {
  // A private copy of the L+1 bytes that go out; the caller's buffer stays as it is.
  uint8_t wire[256];
  const size_t size = FrameWireSize(frame.data());
  std::memcpy(wire, frame.data(), size);
  CompleteFrame(wire);
  return SockSendAll(sock, wire, int(size), FrameTimeLimitMs);
}

bool ReceiveReply(TSocket sock, TFrame& frame, const TCancelFlag& cancel) {
  TRecvTimeouts timeouts;
  timeouts.Total = FrameTimeLimitMs;
  if (!SockRecvAll(sock, &frame[0], 1, timeouts, cancel)) return false;
  // A wrong length byte still has its bytes read before the reply is refused.
  if (frame[0] > 0 && !SockRecvAll(sock, &frame[1], frame[0], timeouts, cancel)) return false;
  return IsValidReply(frame.data());
}

bool IsValidReply(const uint8_t* frame) {
  return frame[0] == ReplyLength && FrameChecksum(frame) == frame[ReplyLength];
}

bool ReplyDiffers(const uint8_t* reply, const uint8_t* previous) {
  return std::memcmp(reply + 2, previous + 2, ReplyLength - 2) != 0;
}

namespace {

// Text of a fixed field: its bytes up to the first zero, all of them when none.
QByteArray FieldText(const uint8_t* field, size_t size) {
  const auto* end = std::find(field, field + size, uint8_t(0));
  return QByteArray(reinterpret_cast<const char*>(field), int(end - field));
}

}  // namespace

TReplyFields DecodeReply(const uint8_t* reply) {
  TReplyFields f;
  f.StatusB2 = reply[2];
  f.DevType = reply[3];
  f.Signal1 = reply[4] != 0;
  f.Signal2 = reply[5] != 0;
  f.StatusB6 = reply[6];
  f.Power1 = reply[7] != 0;
  f.Power2 = reply[8] != 0;
  f.Flags = reply[9];
  f.Bypass = (reply[9] & 8) != 0;
  f.DevName = FieldText(reply + 10, 65);
  f.DevInfo = FieldText(reply + 75, 16);
  f.StatusB91 = reply[91];
  return f;
}
