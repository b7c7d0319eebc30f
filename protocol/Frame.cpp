// Frame building, checksum, sending, reading and validating replies, and the byte
// map of the status reply. Plain functions over bytes apart from the two that
// touch a socket.
#include "protocol/Frame.h"

#include <algorithm>
#include <cstring>

uint8_t frameChecksum(const uint8_t* frame) {
  const size_t length = frame[0];
  uint8_t sum = 0;
  for (size_t i = 1; i < length; ++i)
    sum = uint8_t(sum + frame[i]);
  return uint8_t(-sum);
}

void completeFrame(uint8_t* frame) { frame[frame[0]] = frameChecksum(frame); }

void buildStatusRequest(Frame& frame) {
  frame[0] = 2;
  frame[1] = RequestCode::Status;
}

void buildControlRequest(Frame& frame, uint8_t value) {
  frame[0] = 3;
  frame[1] = RequestCode::Control;
  frame[2] = value;
}

void buildSetNameRequest(Frame& frame, std::string_view name) {
  std::fill_n(frame.begin(), 67, 0);
  frame[0] = 66;
  frame[1] = RequestCode::SetName;
  // The name field is bytes 2..65: up to 63 bytes arrive zero-terminated, 64 fill it.
  const size_t count = std::min(name.size(), NameFieldSize);
  if (count > 0)
    std::memcpy(&frame[2], name.data(), count);  // an empty view may hold no pointer
}

void buildByeRequest(Frame& frame) {
  frame[0] = 2;
  frame[1] = RequestCode::Bye;
}

std::error_code sendFrame(TcpConnection& connection, const Frame& frame) {
  // A private copy of the L+1 bytes that go out; the caller's buffer stays as it is.
  uint8_t wire[MaxFrameSize];
  const size_t size = frameWireSize(frame.data());
  std::memcpy(wire, frame.data(), size);
  completeFrame(wire);
  return connection.sendAll(wire, size, FrameTimeLimit);
}

std::error_code receiveReply(TcpConnection& connection, Frame& frame, const CancelFlag& cancel,
                             RecvPace pace) {
  RecvPace lengthPace = pace;
  lengthPace.pauseAfterLast = true;
  if (const std::error_code error =
          connection.receiveAll(&frame[0], 1, FrameTimeLimit, cancel, lengthPace))
    return error;
  // The rest follows its length byte by a pass, so it has nearly always arrived:
  // it is received at once, and waited for only when it has not (the wait would
  // cost a system call per reply for nothing). The pauses stay where they are.
  RecvPace bodyPace = pace;
  bodyPace.receiveFirst = true;
  // A wrong length byte still has its bytes read before the reply is refused.
  if (frame[0] > 0) {
    if (const std::error_code error =
            connection.receiveAll(&frame[1], frame[0], FrameTimeLimit, cancel, bodyPace))
      return error;
  }
  if (isValidReply(frame.data()))
    return {};
  return std::make_error_code(std::errc::bad_message);
}

bool isValidReply(const uint8_t* frame) {
  return frame[0] == ReplyLength && frameChecksum(frame) == frame[ReplyLength];
}

bool replyDiffers(const uint8_t* reply, const uint8_t* previous) {
  return std::memcmp(reply + 2, previous + 2, ReplyLength - 2) != 0;
}
