// A plain blocking TCP client for talking to the simulated device in tests, and
// a helper that waits for a condition with a generous limit instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

class TRawClient {
public:
  TRawClient() = default;
  ~TRawClient();
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  // Connects to address:port; false with errno set (ECONNREFUSED when nobody listens).
  bool Connect(const std::string& address, uint16_t port = 10001);
  bool Send(const TBytes& bytes);
  // Exactly count bytes, or nothing when the limit runs out or the peer closes first.
  std::optional<TBytes> Read(size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Whatever one recv() returns within the limit: empty on time-out or close.
  TBytes ReadSome(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the peer closes the link (or resets it) within the limit; bytes still
  // arriving before the close are skipped.
  bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void Close();
  int Fd() const { return FFd; }

private:
  int FFd = -1;
};

// Polls the condition every few milliseconds until it holds or the limit runs out.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// Frames on the wire, written out as a capture would show them.
const TBytes PollFrame = {0x02, 0x01, 0xFF};
const TBytes ByeFrame = {0x02, 0x99, 0x67};
TBytes ControlFrame(uint8_t value);
TBytes SetNameFrame(const std::string& field);  // field cut or zero-padded to 64 bytes

// Sends a request and reads the 93-byte reply to it (zeros when none comes, with a
// test failure recorded).
TBytes Exchange(TRawClient& client, const TBytes& request);
// The name field of a reply, up to its first zero byte.
std::string NameField(const TBytes& reply);
