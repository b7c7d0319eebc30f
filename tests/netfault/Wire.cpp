// The wire's thread: poll() on both TUN devices and a wake-up pipe, a queue of
// held-back packets per direction, each sent on when its time has come.
#include "Wire.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct HeldPacket {
  Clock::time_point Due;
  std::vector<uint8_t> Bytes;
};

void CloseFd(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

}  // namespace

Wire::Wire(int tunA, int tunB) : m_tun{tunA, tunB} {}

Wire::~Wire() {
  Stop();
  CloseFd(m_tun[0]);
  CloseFd(m_tun[1]);
}

bool Wire::Start() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
    return false;
  m_wakeRead = fds[0];
  m_wakeWrite = fds[1];
  m_stopping = false;
  m_thread = std::thread(&Wire::Run, this);
  return true;
}

void Wire::Stop() {
  if (!m_thread.joinable())
    return;
  m_stopping = true;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(m_wakeWrite, &byte, 1);
  m_thread.join();
  CloseFd(m_wakeRead);
  CloseFd(m_wakeWrite);
}

void Wire::Run() {
  std::deque<HeldPacket> held[2];  // held[i]: packets read from side i, going to the other side
  std::minstd_rand random(20260101);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<uint8_t> buffer(65536);

  while (!m_stopping) {
    // Send on what is due; a device that is not up yet takes nothing (the packet is lost).
    const auto now = Clock::now();
    int timeout = 200;
    for (int side = 0; side < 2; ++side) {
      while (!held[side].empty() && held[side].front().Due <= now) {
        const HeldPacket& p = held[side].front();
        [[maybe_unused]] ssize_t ignored = write(m_tun[1 - side], p.Bytes.data(), p.Bytes.size());
        held[side].pop_front();
        ++m_carried;
      }
      if (!held[side].empty()) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(held[side].front().Due - now);
        timeout = std::min<int>(timeout, int(std::max<long long>(wait.count(), 0)));
      }
    }

    pollfd fds[3] = {{m_tun[0], POLLIN, 0}, {m_tun[1], POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    if (poll(fds, 3, timeout) < 0)
      continue;  // EINTR; anything else shows again at once and Stop still ends the loop
    for (int side = 0; side < 2; ++side) {
      if ((fds[side].revents & POLLIN) == 0)
        continue;
      for (;;) {
        const ssize_t got = read(m_tun[side], buffer.data(), buffer.size());
        if (got <= 0)
          break;
        // Only IPv4 crosses: the IPv6 chatter of a link coming up has nobody to talk to.
        if ((buffer[0] >> 4) != 4)
          continue;
        if (percent(random) < m_lossPercent.load()) {
          ++m_dropped;
          continue;
        }
        const auto due = Clock::now() + std::chrono::milliseconds(m_delayMs.load());
        held[side].push_back({due, std::vector<uint8_t>(buffer.begin(), buffer.begin() + got)});
      }
    }
  }
}
