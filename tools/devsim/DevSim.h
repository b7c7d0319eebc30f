// A simulated switcher that speaks the device protocol as a real device would:
// it listens on an IPv4 address (port 10001 unless told otherwise), answers every
// request with a 93-byte status reply built from its state, applies control and
// set-name requests, stays silent after the end-of-connection request and records
// every frame it receives. State and fault modes can be changed while it runs.
// Used in-process by the tests and by the qsw-devsim program.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TDevSimState {
  uint8_t StatusB1 = 0;   // reply byte 1 (covered by the checksum only)
  uint8_t StatusB2 = 0;
  uint8_t DevType = 125;
  uint8_t Signal1 = 1;
  uint8_t Signal2 = 1;
  uint8_t StatusB6 = 0;
  uint8_t Power1 = 1;
  uint8_t Power2 = 1;
  uint8_t Flags = 1;      // byte 9: channel bits, bypass, alarms, GPI, auto
  std::string Name;       // raw bytes (code page 1251), up to 65 used
  std::string Info;       // raw bytes, up to 16 used
  uint8_t StatusB91 = 0;
};

struct TDevSimFaults {
  bool Silent = false;           // read requests, never answer
  int CloseAfterReplies = -1;    // close the link after this many replies (-1 = never)
  int LengthByte = -1;           // send this length byte (and that many bytes) instead of 92
  bool BadChecksum = false;      // checksum off by one
  uint32_t ReplyDelayMs = 0;     // wait before each reply
  uint32_t DripIntervalMs = 0;   // send the reply one byte at a time, this far apart
  bool RefuseConnections = false;// stop listening: connects are refused
};

class TDevSim {
public:
  explicit TDevSim(std::string address = "127.0.0.1", uint16_t port = 10001);
  ~TDevSim();
  TDevSim(const TDevSim&) = delete;
  TDevSim& operator=(const TDevSim&) = delete;

  bool Start();  // bind and listen, serve on a thread of its own; false on failure
  void Stop();   // close every link and the listener, end the thread

  TDevSimState State() const;
  void SetState(const TDevSimState& state);
  void Update(const std::function<void(TDevSimState&)>& change);
  TDevSimFaults Faults() const;
  void SetFaults(const TDevSimFaults& faults);

  // The status reply the device would send now (93 bytes, checksum included).
  std::vector<uint8_t> BuildReply() const;

  std::vector<std::vector<uint8_t>> Received() const;  // every complete frame, in order
  void ClearReceived();
  int Accepted() const;     // connections accepted since Start
  int RepliesSent() const;
  int OpenLinks() const;    // connections open now
  void DropLinks();         // close every open connection (the device "reboots")
  // ... further members as the implementation needs
};
