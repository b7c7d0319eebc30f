// Test-side socket client: blocking calls with a short receive time-out, looped
// up to the caller's limit.
#include "RawClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// One recv() waiting at most about 50 ms: >0 bytes, 0 closed, -1 error, -2 nothing yet.
ssize_t RecvOnce(int fd, uint8_t* buffer, size_t count) {
  const ssize_t got = recv(fd, buffer, count, 0);
  if (got >= 0)
    return got;
  // An interrupted call counts as "nothing yet", so a signal makes the callers try again and
  // doesn't look like a broken link.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
    return -2;
  return -1;
}

}  // namespace

RawClient::~RawClient() { Close(); }

bool RawClient::Connect(const std::string& address, uint16_t port) {
  Close();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    // inet_pton() leaves errno alone for malformed text, so it is set here to keep the promise
    // made to callers.
    errno = EINVAL;
    return false;
  }
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0)
    return false;
  // 50000 microseconds: this is what lets the read loops wake up and look at their own limit.
  const timeval timeout{0, 50000};
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // close() may overwrite errno, so the reason for the failed connect is kept across it.
    const int saved = errno;
    Close();
    errno = saved;
    return false;
  }
  return true;
}

bool RawClient::Send(const ByteVector& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE would end the test program.
    const ssize_t sent = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0)
      return false;
    done += size_t(sent);
  }
  return true;
}

// The limit is looked at only when a receive brings nothing, so it can be overrun by about one 50
// ms wait. Bytes already received are lost when the result is empty.
std::optional<ByteVector> RawClient::Read(size_t count, std::chrono::milliseconds limit) {
  ByteVector bytes(count);
  size_t done = 0;
  const auto end = Clock::now() + limit;
  while (done < count) {
    const ssize_t got = RecvOnce(m_fd, bytes.data() + done, count - done);
    if (got == 0 || got == -1)
      return std::nullopt;
    if (got > 0)
      done += size_t(got);
    else if (Clock::now() >= end)
      return std::nullopt;
  }
  return bytes;
}

ByteVector RawClient::ReadSome(std::chrono::milliseconds limit) {
  uint8_t buffer[512];
  const auto end = Clock::now() + limit;
  for (;;) {
    const ssize_t got = RecvOnce(m_fd, buffer, sizeof buffer);
    if (got > 0)
      return ByteVector(buffer, buffer + got);
    if (got != -2 || Clock::now() >= end)
      return {};
  }
}

// A receive error counts as closed too, which is how a reset link gives true.
bool RawClient::WaitClosed(std::chrono::milliseconds limit) {
  uint8_t buffer[512];
  const auto end = Clock::now() + limit;
  for (;;) {
    const ssize_t got = RecvOnce(m_fd, buffer, sizeof buffer);
    if (got == 0 || got == -1)
      return true;
    if (got == -2 && Clock::now() >= end)
      return false;
  }
}

void RawClient::Close() {
  if (m_fd >= 0)
    close(m_fd);
  // Resetting to -1 makes a second Close() harmless, as when the destructor follows an explicit
  // call.
  m_fd = -1;
}

ByteVector ControlFrame(uint8_t value) {
  // The checksum brings the bytes after the length to zero: value 2 gives 256 - 4 = 0xFC. For
  // value 254 the result is 256, which the cast turns into 0.
  return {0x03, 0x02, value, uint8_t(256 - ((2 + value) % 256))};
}

ByteVector SetNameFrame(const std::string& field) {
  // Length, code, 64 name bytes and checksum make 67. The zero fill provides the padding, and the
  // length byte 0x42 = 66 leaves itself out.
  ByteVector frame(67, 0);
  frame[0] = 0x42;
  frame[1] = 0x03;
  for (size_t i = 0; i < field.size() && i < 64; ++i)
    frame[2 + i] = uint8_t(field[i]);
  uint8_t sum = 0;
  for (size_t i = 1; i < 66; ++i)
    sum = uint8_t(sum + frame[i]);
  // Negates the sum modulo 256: an empty name sums to 3 and gives 0xFD.
  frame[66] = uint8_t(0u - sum);
  return frame;
}

ByteVector Exchange(RawClient& client, const ByteVector& request) {
  EXPECT_TRUE(client.Send(request));
  const auto reply = client.Read(93);
  EXPECT_TRUE(reply.has_value()) << "no complete reply";
  return reply.value_or(ByteVector(93, 0));
}

std::string NameField(const ByteVector& reply) {
  std::string name(reply.begin() + 10, reply.begin() + 75);
  // Without a zero, find() gives npos and substr() keeps all 65 bytes.
  return name.substr(0, name.find('\0'));
}
