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

struct THeld {
  Clock::time_point Due;
  std::vector<uint8_t> Bytes;
};

void CloseFd(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

}  // namespace

TWire::TWire(int tunA, int tunB) : FTun{tunA, tunB} {}

TWire::~TWire() {
  Stop();
  CloseFd(FTun[0]);
  CloseFd(FTun[1]);
}

bool TWire::Start() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
    return false;
  FWakeRead = fds[0];
  FWakeWrite = fds[1];
  FStopping = false;
  FThread = std::thread(&TWire::Run, this);
  return true;
}

void TWire::Stop() {
  if (!FThread.joinable())
    return;
  FStopping = true;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(FWakeWrite, &byte, 1);
  FThread.join();
  CloseFd(FWakeRead);
  CloseFd(FWakeWrite);
}

void TWire::Run() {
  std::deque<THeld> held[2];  // held[i]: packets read from side i, going to the other side
  std::minstd_rand random(20260101);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<uint8_t> buffer(65536);

  while (!FStopping) {
    // Send on what is due; a device that is not up yet takes nothing (the packet is lost).
    const auto now = Clock::now();
    int timeout = 200;
    for (int side = 0; side < 2; ++side) {
      while (!held[side].empty() && held[side].front().Due <= now) {
        const THeld& p = held[side].front();
        [[maybe_unused]] ssize_t ignored = write(FTun[1 - side], p.Bytes.data(), p.Bytes.size());
        held[side].pop_front();
        ++FCarried;
      }
      if (!held[side].empty()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(held[side].front().Due - now);
        timeout = std::min<int>(timeout, int(std::max<long long>(wait.count(), 0)));
      }
    }

    pollfd fds[3] = {{FTun[0], POLLIN, 0}, {FTun[1], POLLIN, 0}, {FWakeRead, POLLIN, 0}};
    if (poll(fds, 3, timeout) < 0)
      continue;  // EINTR; anything else shows again at once and Stop still ends the loop
    for (int side = 0; side < 2; ++side) {
      if ((fds[side].revents & POLLIN) == 0)
        continue;
      for (;;) {
        const ssize_t got = read(FTun[side], buffer.data(), buffer.size());
        if (got <= 0)
          break;
        // Only IPv4 crosses: the IPv6 chatter of a link coming up has nobody to talk to.
        if ((buffer[0] >> 4) != 4)
          continue;
        if (percent(random) < FLossPercent.load()) {
          ++FDropped;
          continue;
        }
        const auto due = Clock::now() + std::chrono::milliseconds(FDelayMs.load());
        held[side].push_back({due, std::vector<uint8_t>(buffer.begin(), buffer.begin() + got)});
      }
    }
  }
}
