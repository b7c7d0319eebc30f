// A plain blocking TCP client for talking to the simulated device in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using ByteVector = std::vector<uint8_t>;

class RawClient {
public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Connects to address:port; false with errno set (ECONNREFUSED when nobody listens).
  bool Connect(const std::string& address, uint16_t port = 10001);
  bool Send(const ByteVector& bytes);
  // Exactly count bytes, or nothing when the limit runs out or the peer closes first.
  std::optional<ByteVector> Read(size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Whatever one recv() returns within the limit: empty on time-out or close.
  ByteVector ReadSome(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the peer closes the link (or resets it) within the limit; bytes still
  // arriving before the close are skipped.
  bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void Close();
  int Fd() const { return m_fd; }

private:
  int m_fd = -1;
};

// Frames on the wire, written out as a capture would show them.
const ByteVector PollFrame = {0x02, 0x01, 0xFF};
const ByteVector ByeFrame = {0x02, 0x99, 0x67};
ByteVector ControlFrame(uint8_t value);
ByteVector SetNameFrame(const std::string& field);  // field cut or zero-padded to 64 bytes

// Sends a request and reads the 93-byte reply to it (zeros when none comes, with a
// test failure recorded).
ByteVector Exchange(RawClient& client, const ByteVector& request);
// The name field of a reply, up to its first zero byte.
std::string NameField(const ByteVector& reply);
