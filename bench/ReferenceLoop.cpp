// The reference poller on plain POSIX calls.
#include "bench/ReferenceLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Bounds a single ReadExact call, so an exchange with its two reads can wait about twice this
// long.
constexpr int64_t ReadLimitNs = 2'000'000'000;

int64_t Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// nanosleep writes the unslept rest back into ts, so a sleep broken by a signal resumes instead of
// starting over.
void SleepOneMs() {
  timespec ts{0, 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

void SetInt(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// The option set the panel applies to its sockets: 4 MiB buffers, keep-alive after
// 5 s every second, urgent data inline, no linger.
void ApplyPanelOptions(int fd) {
  SetInt(fd, SOL_SOCKET, SO_OOBINLINE, 1);
  SetInt(fd, SOL_SOCKET, SO_RCVBUF, 4194304);
  SetInt(fd, SOL_SOCKET, SO_SNDBUF, 4194304);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, 5);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, 1);
  const linger noLinger{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
}

int ConnectTo(const std::string& address, bool panelOptions) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  // Set before connect, because the window scale offered in the handshake follows from the receive
  // buffer size.
  if (panelOptions)
    ApplyPanelOptions(fd);
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(10001);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd pfd{fd, POLLOUT, 0};
  int err = 0;
  socklen_t len = sizeof err;
  // A refused connect also makes the socket writable, so SO_ERROR decides. The wait of up to 2 s
  // does not look at the stop flag.
  if (poll(&pfd, 1, 2000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err) {
    close(fd);
    return -1;
  }
  return fd;
}

// Passes of: readiness wait of at most 1 ms, receive, sleep 1 ms.
bool ReadExact(int fd, uint8_t* buffer, size_t length, const std::atomic<bool>& stop) {
  size_t got = 0;
  const int64_t start = Now();
  for (;;) {
    if (stop.load(std::memory_order_relaxed))
      return false;
    if (Now() - start > ReadLimitNs)
      return false;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 1) > 0) {
      const ssize_t n = recv(fd, buffer + got, length - got, 0);
      // Zero means the peer closed. EAGAIN and EINTR only cost a pass.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
      if (n > 0)
        got += size_t(n);
    }
    // Sleeps even when the last bytes have just arrived. With the pause before the request, an
    // exchange holds at least three 1 ms sleeps, so a device stays below about 333 per second.
    SleepOneMs();
    if (got == length)
      return true;
  }
}

// The checksum in byte 92 is the negated sum of bytes 1..91 modulo 256: a sum of 0x30 needs 0xD0.
// The length test comes first, so byte 92 has been received when it is read.
bool ValidReply(const uint8_t* r) {
  if (r[0] != 92)
    return false;
  uint8_t sum = 0;
  for (int i = 1; i < 92; ++i)
    sum = uint8_t(sum + r[i]);
  return uint8_t(-sum) == r[92];
}

}  // namespace

ReferenceLoop::ReferenceLoop(std::vector<std::string> addresses, bool lowSlack, bool panelOptions)
    : m_lowSlack(lowSlack), m_panelOptions(panelOptions) {
  for (auto& a : addresses) {
    auto d = std::make_unique<PolledDevice>();
    d->Address = std::move(a);
    m_devices.push_back(std::move(d));
  }
}

ReferenceLoop::~ReferenceLoop() { Stop(); }

// Set OnChange beforehand, since the threads read it without a lock. After false, the other
// pollers keep running until Stop.
bool ReferenceLoop::Start() {
  m_stop = false;
  for (size_t i = 0; i < m_devices.size(); ++i)
    m_devices[i]->Thread = std::thread(&ReferenceLoop::Run, this, int(i));
  // Every device has answered once, or one has failed.
  for (;;) {
    bool all = true;
    for (auto& d : m_devices) {
      if (d->Failed)
        return false;
      if (d->Replies == 0)
        all = false;
    }
    if (all)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Not to be called from OnChange, which runs on a thread joined here. A repeated call finds
// nothing joinable.
void ReferenceLoop::Stop() {
  m_stop = true;
  for (auto& d : m_devices)
    if (d->Thread.joinable())
      d->Thread.join();
}

uint64_t ReferenceLoop::Exchanges() const {
  uint64_t sum = 0;
  for (auto& d : m_devices)
    sum += d->Replies.load();
  return sum;
}

void ReferenceLoop::Run(int index) {
  PolledDevice& d = *m_devices[size_t(index)];
  // Timer slack belongs to the calling thread, so each poller sets its own.
  if (m_lowSlack)
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  const int fd = ConnectTo(d.Address, m_panelOptions);
  if (fd < 0) {
    d.Failed = true;
    return;
  }
  const uint8_t request[3] = {0x02, 0x01, 0xFF};
  // Holds the largest announced reply: the length byte plus 255.
  uint8_t reply[256];
  uint8_t previous[93] = {};
  bool first = true;
  while (!m_stop.load(std::memory_order_relaxed)) {
    SleepOneMs();
    if (send(fd, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request))
      break;
    if (!ReadExact(fd, reply, 1, m_stop))
      break;
    if (reply[0] == 0 || !ReadExact(fd, reply + 1, reply[0], m_stop) || !ValidReply(reply))
      break;
    const bool changed = !first && std::memcmp(reply + 2, previous + 2, 90) != 0;
    // An unchanged reply needs no copy, as the compared bytes are already equal.
    if (first || changed)
      std::memcpy(previous, reply, 93);
    first = false;
    d.Replies.fetch_add(1, std::memory_order_relaxed);
    if (changed && OnChange)
      OnChange(index, reply);
  }
  const uint8_t bye[3] = {0x02, 0x99, 0x67};
  [[maybe_unused]] ssize_t n = send(fd, bye, sizeof bye, MSG_NOSIGNAL);
  shutdown(fd, SHUT_RDWR);
  close(fd);
  // Stop also makes a read return false, so only the flag tells a requested end from a failure.
  if (!m_stop)
    d.Failed = true;
}
