// The reply reader and decoder fed an arbitrary byte stream by a socket peer: every
// reply accepted must be valid and decode; nothing may crash, hang or leak.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;  // well inside a socket buffer: the peer never blocks
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0)
    return 0;
  if (size > 0 && send(fds[1], data, size, MSG_NOSIGNAL) != ssize_t(size))
    std::abort();
  close(fds[1]);  // the device goes away after its bytes: every read ends
  TcpConnection connection(fds[0]);
  CancelFlag cancel{false};
  Frame frame{};
  Frame previous{};
  bool havePrevious = false;
  while (!receiveReply(connection, frame, cancel)) {
    if (!isValidReply(frame.data()))
      std::abort();
    // Code page 1251 gives one character per byte.
    const DeviceStatus s = decodeStatus(frame.data());
    if (size_t(s.name.size()) > ReplyByte::NameSize || size_t(s.info.size()) > ReplyByte::InfoSize)
      std::abort();
    if (s.bypass != s.has(StatusFlag::Bypass))
      std::abort();
    if (havePrevious)
      replyDiffers(frame.data(), previous.data());
    previous = frame;
    havePrevious = true;
  }
  return 0;
}
