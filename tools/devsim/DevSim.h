// A simulated switcher that speaks the device protocol as a real device would:
// it listens on an IPv4 address (port 10001 unless told otherwise), answers every
// request with a 93-byte status reply built from its state, applies control and
// set-name requests, stays silent after the end-of-connection request and records
// every frame it receives. State and fault modes can be changed while it runs.
// Used in-process by the tests and by the qsw-devsim program.
//
// How requests are treated (see DevSimWire.h for the details):
// - every complete frame is recorded, whatever it holds;
// - a frame whose checksum is wrong is answered with the status but not acted on
//   (its value or name may be the corrupted part);
// - the end-of-connection request 02 99 67 gets no answer; the link stays open
//   until the peer closes it;
// - any other frame, known or not, is answered with the status.
// Noise (the Garbage and Flood faults) never holds the byte 92, so no stretch of it
// can pass for a status reply.
// A request takes effect before the reply to it is built, and the reply is built
// when the request arrives (a reply delay does not make it newer).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "net/TcpListener.h"

struct DevSimState {
  uint8_t statusB1 = 0;  // reply byte 1 (covered by the checksum only)
  uint8_t statusB2 = 0;
  uint8_t devType = 125;
  uint8_t signal1 = 1;
  uint8_t signal2 = 1;
  uint8_t statusB6 = 0;
  uint8_t power1 = 1;
  uint8_t power2 = 1;
  uint8_t flags = 1;  // byte 9: channel bits, bypass, alarms, GPI, auto
  std::string name;   // raw bytes (code page 1251), up to 65 used
  std::string info;   // raw bytes, up to 16 used
  uint8_t statusB91 = 0;
};

struct DevSimFaults {
  bool silent = false;         // read (record and apply) requests, never answer
  int closeAfterReplies = -1;  // close the link after this many replies (-1 = never; 0 = at accept)
  int lengthByte = -1;  // send this length byte (and that many bytes) instead of 92 (-1 = normal)
  bool badChecksum = false;        // checksum off by one
  uint32_t replyDelayMs = 0;       // wait before each reply
  uint32_t dripIntervalMs = 0;     // send the reply one byte at a time, this far apart
  bool refuseConnections = false;  // stop listening: connects are refused
  int closeAfterBytes = -1;  // close the link once this many bytes of a reply are out (0 = before
                             // its length byte; -1 = never)
  bool resetLinks =
      false;  // links the device closes itself (faults, dropLinks) are reset (RST) instead
  bool garbage = false;      // answer each request with 256 bytes of noise instead of the reply
  bool readNothing = false;  // leave requests unread in a small receive buffer; never answer
  bool flood = false;        // send noise without pause, asked or not, instead of replies
};

class DevSim {
public:
  explicit DevSim(std::string address = "127.0.0.1", uint16_t port = 10001);
  ~DevSim();
  DevSim(const DevSim&) = delete;
  DevSim& operator=(const DevSim&) = delete;

  // Bind and listen, serve on a thread of its own; false on failure, with the
  // reason in error (invalid_argument for an address that is not a dotted quad,
  // connection_already_in_progress when running, else the listener's own).
  // accepted() and repliesSent() start again from 0; received() is kept.
  bool start(std::error_code& error);
  bool start();
  void stop();  // close every link and the listener, end the thread

  DevSimState state() const;
  void setState(const DevSimState& state);
  void update(const std::function<void(DevSimState&)>& change);
  DevSimFaults faults() const;
  // Takes effect before it returns as far as the listener is concerned: once it
  // returns, connects are refused (or accepted again). Reply faults apply to the
  // requests that arrive from then on.
  void setFaults(const DevSimFaults& faults);

  // The status reply the device would send now (93 bytes, checksum included).
  std::vector<uint8_t> buildReply() const;

  std::vector<std::vector<uint8_t>> received() const;  // every complete frame, in order
  std::vector<std::vector<uint8_t>> takeReceived();    // received() and clearReceived() in one step
  void clearReceived();
  int accepted() const;     // connections accepted since start()
  int repliesSent() const;  // replies sent completely since start()
  int openLinks() const;    // connections open now
  void dropLinks();  // close every open connection (the device "reboots"); done when it returns

  const std::string& address() const { return m_address; }
  uint16_t port() const { return m_port; }

private:
  void serve();
  // Asks the serving thread to apply changed faults (and a drop of the links when
  // asked) and waits until it has.
  void syncWithServer(bool dropLinks);
  void wake();

  const std::string m_address;
  const uint16_t m_port;

  mutable std::mutex m_lock;  // guards everything down to m_serving
  std::condition_variable m_synced;
  DevSimState m_state;
  DevSimFaults m_faults;
  std::vector<std::vector<uint8_t>> m_received;
  uint64_t m_syncWanted = 0;  // bumped by SyncWithServer
  uint64_t m_syncDone = 0;    // last request the serving thread has handled
  bool m_dropWanted = false;
  bool m_serving = false;  // the serving thread runs and takes sync requests

  std::atomic<int> m_accepted{0};
  std::atomic<int> m_repliesSent{0};
  std::atomic<int> m_openLinks{0};
  std::atomic<bool> m_stopping{false};

  // Owned by start() and stop() while no thread runs, by the serving thread meanwhile.
  TcpListener m_listener;
  std::thread m_thread;
};
