// The simulated device's server: one thread that polls the listener and every
// open link. The owner interrupts it with a signal that the thread lets in only
// while it waits in ppoll(), not with a self-pipe: a device then costs one
// descriptor, and ten thousand of them fit a common limit of 20,000. Reply delays and drip
// gaps are deadlines in that loop, never sleeps, so no link holds up another and
// stop() is answered at once.
#include "tools/devsim/DevSim.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <mutex>
#include <sys/socket.h>

#include "tools/devsim/DevSimWire.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t GarbageSize = 256;  // covers whatever length byte the noise starts with
constexpr size_t FloodChunkSize = 4096;
constexpr int SmallReceiveBuffer = 1;  // the system raises it to its smallest size

struct Outgoing {
  std::vector<uint8_t> bytes;
  size_t sent = 0;
  Clock::time_point due;  // when the next byte may go out
  bool isReply = true;    // false for flood noise, which no reply count includes
};

struct SimLink {
  TcpConnection connection;
  std::vector<uint8_t> in;   // bytes of a frame not yet complete
  std::deque<Outgoing> out;  // replies in the order of their requests
  int replies = 0;           // replies sent completely on this link
  bool wantWrite = false;    // the last send found the socket full
};

// Ends a serving thread's wait; its handler does nothing. SIGURG is otherwise
// only sent for TCP urgent data, which these sockets never ask for.
constexpr int WakeSignal = SIGURG;

void installWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(WakeSignal, &action, nullptr);
  });
}

bool parseAddress(const std::string& text, in_addr& address) {
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

constexpr int ListenBacklog = 16;

int millisecondsUntil(Clock::time_point due, Clock::time_point now) {
  if (due <= now)
    return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return int(std::min<long long>(ms, INT_MAX));
}

// Keeps the smaller of two poll() time-outs, -1 meaning none.
void keepEarlier(int& timeout, int candidate) {
  if (timeout < 0 || candidate < timeout)
    timeout = candidate;
}

}  // namespace

DevSim::DevSim(std::string address, uint16_t port) : m_address(std::move(address)), m_port(port) {}

DevSim::~DevSim() { stop(); }

bool DevSim::start() {
  std::error_code ignored;
  return start(ignored);
}

bool DevSim::start(std::error_code& error) {
  error.clear();
  if (m_thread.joinable()) {
    error = std::make_error_code(std::errc::connection_already_in_progress);
    return false;
  }
  in_addr unused{};
  if (!parseAddress(m_address, unused)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  if (!faults().refuseConnections) {
    if ((error = m_listener.listen(m_address, m_port, ListenBacklog)))
      return false;
  }
  installWakeHandler();
  m_stopping = false;
  m_accepted = 0;
  m_repliesSent = 0;
  m_openLinks = 0;
  {
    std::lock_guard lock(m_lock);
    m_serving = true;
    m_dropWanted = false;
    m_syncDone = m_syncWanted;
  }
  m_thread = std::thread(&DevSim::serve, this);
  return true;
}

void DevSim::stop() {
  if (!m_thread.joinable())
    return;
  m_stopping = true;
  {
    std::lock_guard lock(m_lock);
    wake();
  }
  m_thread.join();
  m_listener.close();
  m_openLinks = 0;
}

// Called with m_lock held while the thread has not been joined. A signal sent
// while the thread is busy stays pending and ends its next wait at once.
void DevSim::wake() {
  if (m_thread.joinable())
    pthread_kill(m_thread.native_handle(), WakeSignal);
}

void DevSim::syncWithServer(bool dropLinks) {
  std::unique_lock lock(m_lock);
  if (!m_serving)
    return;
  const uint64_t ticket = ++m_syncWanted;
  if (dropLinks)
    m_dropWanted = true;
  wake();
  m_synced.wait(lock, [&] { return m_syncDone >= ticket || !m_serving; });
}

DevSimState DevSim::state() const {
  std::lock_guard lock(m_lock);
  return m_state;
}

void DevSim::setState(const DevSimState& state) {
  std::lock_guard lock(m_lock);
  m_state = state;
}

void DevSim::update(const std::function<void(DevSimState&)>& change) {
  std::lock_guard lock(m_lock);
  change(m_state);
}

DevSimFaults DevSim::faults() const {
  std::lock_guard lock(m_lock);
  return m_faults;
}

void DevSim::setFaults(const DevSimFaults& faults) {
  {
    std::lock_guard lock(m_lock);
    m_faults = faults;
  }
  syncWithServer(false);
}

std::vector<uint8_t> DevSim::buildReply() const {
  std::lock_guard lock(m_lock);
  return devSimBuildReply(m_state);
}

std::vector<std::vector<uint8_t>> DevSim::received() const {
  std::lock_guard lock(m_lock);
  return m_received;
}

std::vector<std::vector<uint8_t>> DevSim::takeReceived() {
  std::lock_guard lock(m_lock);
  std::vector<std::vector<uint8_t>> taken;
  taken.swap(m_received);
  return taken;
}

void DevSim::clearReceived() {
  std::lock_guard lock(m_lock);
  m_received.clear();
}

int DevSim::accepted() const { return m_accepted; }
int DevSim::repliesSent() const { return m_repliesSent; }
int DevSim::openLinks() const { return m_openLinks; }

void DevSim::dropLinks() { syncWithServer(true); }

void DevSim::serve() {
  // The wake-up signal is held back except inside ppoll(), so none is lost
  // between looking at the owner's requests and waiting.
  sigset_t wake, waitMask;
  sigemptyset(&wake);
  sigaddset(&wake, WakeSignal);
  pthread_sigmask(SIG_BLOCK, &wake, &waitMask);
  sigdelset(&waitMask, WakeSignal);
  std::vector<SimLink> links;
  std::vector<pollfd> fds;
  DevSimFaults faults;  // as the owner left them at the start of this pass
  uint32_t noiseState = 1;

  // reset: the device itself ends the link and the faults ask for a reset.
  const auto closeLink = [&](size_t i, bool reset = false) {
    if (reset && faults.resetLinks)
      links[i].connection.abort();
    else
      links[i].connection.close();
    links.erase(links.begin() + long(i));
  };
  const auto acceptPending = [&] {
    for (;;) {
      std::error_code error;
      TcpConnection connection = m_listener.accept(error);
      if (!connection.isOpen())
        return;
      const int fd = connection.nativeHandle();
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // so a drip goes out byte by byte
      if (faults.readNothing)  // requests pile up in a buffer that is soon full
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SmallReceiveBuffer, sizeof SmallReceiveBuffer);
      SimLink link;
      link.connection = std::move(connection);
      links.push_back(std::move(link));
      ++m_accepted;
    }
  };

  while (!m_stopping) {
    // Take up what the owner changed since the last pass.
    uint64_t syncTicket;
    bool drop;
    {
      std::lock_guard lock(m_lock);
      syncTicket = m_syncWanted;
      drop = m_dropWanted;
      m_dropWanted = false;
      faults = m_faults;
    }
    if (drop) {
      if (m_listener.isOpen())
        acceptPending();  // also the links still waiting to be accepted
      while (!links.empty())
        closeLink(links.size() - 1, true);
    }
    if (faults.refuseConnections && m_listener.isOpen()) {
      acceptPending();  // a peer whose connect has returned counts as linked already
      m_listener.close();
    } else if (!faults.refuseConnections && !m_listener.isOpen()) {
      m_listener.listen(m_address, m_port, ListenBacklog);  // retried every pass until it works
    }
    // Send what is due, close links that have had their replies.
    const auto now = Clock::now();
    int timeout = -1;
    if (!faults.refuseConnections && !m_listener.isOpen())
      timeout = 100;
    for (size_t i = links.size(); i-- > 0;) {
      SimLink& link = links[i];
      bool failed = false;
      bool cutShort = false;
      link.wantWrite = false;
      if (faults.flood && link.out.empty())
        link.out.push_back({devSimNoise(noiseState, FloodChunkSize), 0, now, false});
      while (!link.out.empty()) {
        Outgoing& out = link.out.front();
        if (out.due > now) {
          keepEarlier(timeout, millisecondsUntil(out.due, now));
          break;
        }
        size_t count = faults.dripIntervalMs > 0 ? 1 : out.bytes.size() - out.sent;
        if (faults.closeAfterBytes >= 0 && out.isReply) {
          const size_t cut = size_t(faults.closeAfterBytes);
          if (out.sent >= cut) {  // only reached while the reply is longer than the cut
            cutShort = true;
            break;
          }
          count = std::min(count, cut - out.sent);
        }
        size_t sent = 0;
        if (link.connection.sendSome(out.bytes.data() + out.sent, count, sent)) {
          failed = true;
          break;
        }
        if (sent == 0) {  // the socket is full
          link.wantWrite = true;
          break;
        }
        out.sent += sent;
        if (out.sent < out.bytes.size()) {
          if (faults.dripIntervalMs > 0)
            out.due = now + std::chrono::milliseconds(faults.dripIntervalMs);
          continue;
        }
        if (out.isReply) {
          ++link.replies;
          ++m_repliesSent;
        }
        link.out.pop_front();
      }
      if (faults.flood && !link.wantWrite && !failed)
        keepEarlier(timeout, 0);  // more noise at once
      const bool usedUp = faults.closeAfterReplies >= 0 &&
                          link.replies >= faults.closeAfterReplies && link.out.empty();
      if (failed)
        closeLink(i);
      else if (usedUp || cutShort)
        closeLink(i, true);
    }
    m_openLinks = int(links.size());

    {
      std::lock_guard lock(m_lock);
      if (m_syncDone < syncTicket) {
        m_syncDone = syncTicket;
        m_synced.notify_all();
      }
    }

    fds.clear();
    const bool listening = m_listener.isOpen();
    if (listening)
      fds.push_back({m_listener.nativeHandle(), POLLIN, 0});
    const size_t firstLink = fds.size();
    for (const SimLink& link : links)
      fds.push_back({link.connection.nativeHandle(),
                     short((faults.readNothing ? 0 : POLLIN) | (link.wantWrite ? POLLOUT : 0)), 0});

    const timespec wait{timeout / 1000, long(timeout % 1000) * 1000000};
    if (ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &wait, &waitMask) < 0) {
      if (errno == EINTR)
        continue;
      break;  // nothing sensible left to do; stop() still joins
    }

    // Links first, by index into fds, before accepting changes the list.
    for (size_t i = links.size(); i-- > 0;) {
      const short events = fds[firstLink + i].revents;
      if ((events & (POLLIN | POLLHUP | POLLERR)) == 0)
        continue;
      if (faults.readNothing) {  // only a broken link is noticed, never what was sent
        if (events & (POLLHUP | POLLERR))
          closeLink(i);
        continue;
      }
      SimLink& link = links[i];
      uint8_t buffer[4096];
      size_t got = 0;
      if (link.connection.receiveSome(buffer, sizeof buffer, got)) {
        closeLink(i);  // the peer closed the link or it broke; pending replies go with it
        continue;
      }
      link.in.insert(link.in.end(), buffer, buffer + got);
      size_t used = 0;
      while (const size_t size =
                 devSimCompleteFrameSize(link.in.data() + used, link.in.size() - used)) {
        std::vector<uint8_t> frame(link.in.begin() + long(used),
                                   link.in.begin() + long(used + size));
        used += size;
        std::vector<uint8_t> reply;
        uint32_t delayMs = 0;
        {
          std::lock_guard lock(m_lock);
          const bool answer = devSimApplyRequest(m_state, frame);
          m_received.push_back(std::move(frame));
          if (answer && !m_faults.silent && !m_faults.flood) {
            reply = m_faults.garbage ? devSimNoise(noiseState, GarbageSize)
                                     : devSimShapeReply(devSimBuildReply(m_state), m_faults);
            delayMs = m_faults.replyDelayMs;
          }
        }
        if (!reply.empty())
          link.out.push_back(
              {std::move(reply), 0, Clock::now() + std::chrono::milliseconds(delayMs)});
      }
      link.in.erase(link.in.begin(), link.in.begin() + long(used));
    }

    if (listening && (fds[0].revents & POLLIN) != 0)
      acceptPending();
  }

  links.clear();
  m_listener.close();
  m_openLinks = 0;
  std::lock_guard lock(m_lock);
  m_serving = false;
  m_syncDone = m_syncWanted;
  m_synced.notify_all();
}
