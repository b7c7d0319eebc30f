// Hostile clients against both scrape endpoints, the exporter's and the panel's,
// each served in this process on 127.0.0.1 with a simulated device at
// 127.0.15.x: floods of body, headers and request line, malformed requests,
// trickling and idle sockets, and more connections from one peer than allowed.
// After each attack a scrape must still succeed, and the process's memory must
// not grow with the floods.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "app/MetricsServer.h"
#include "tools/probe/ProbeExporter.h"
#include "ProbeTestSupport.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double residentMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  double kib = 0;
  while (in >> key)
    if (key == "VmRSS:" && in >> kib)
      break;
  return kib / 1024;
}

// A TCP connection from a given loopback source address.
int connectFrom(const std::string& source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends head, then filler until total bytes went, reading whatever the server
// answers meanwhile; gives the status code of the answer (0 for none).
int attack(int port, const std::string& head, const std::string& filler, size_t total) {
  const int fd = connectFrom("127.0.0.1", port);
  if (fd < 0)
    return 0;
  std::string out = head, in;
  size_t sent = 0, offset = 0;
  const auto giveUp = Clock::now() + 30s;
  while (Clock::now() < giveUp && in.find("\r\n") == std::string::npos) {
    if (offset == out.size() && sent < total) {
      out = filler;
      offset = 0;
    }
    const bool sending = offset < out.size();
    pollfd p{fd, short(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 1000) < 0)
      break;
    if (p.revents & POLLIN) {
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      in.append(buffer, size_t(n));
    } else if (p.revents & POLLOUT) {
      const ssize_t n = ::send(fd, out.data() + offset, out.size() - offset, MSG_NOSIGNAL);
      if (n <= 0) {
        // The server closed on what it had not read; its answer may be here already.
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
          in.append(buffer, size_t(got));
        break;
      }
      offset += size_t(n);
      sent += size_t(n);
    } else if (p.revents) {
      break;
    }
  }
  ::close(fd);
  return in.rfind("HTTP/1.", 0) == 0 && in.size() >= 12 ? std::stoi(in.substr(9, 3)) : 0;
}

// True once the server has closed the connection (read end-of-file or reset).
bool closedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0)
    return false;
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return n <= 0;
}

// A complete scrape over a fresh connection: the status and the body.
std::pair<int, std::string> scrape(int port, const std::string& path) {
  const int fd = connectFrom("127.0.0.1", port);
  if (fd < 0)
    return {0, ""};
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: x\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string in;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
      break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    in.append(buffer, size_t(n));
  }
  ::close(fd);
  if (in.rfind("HTTP/1.", 0) != 0 || in.size() < 12)
    return {0, in};
  const size_t body = in.find("\r\n\r\n");
  return {std::stoi(in.substr(9, 3)), body == std::string::npos ? "" : in.substr(body + 4)};
}

struct Endpoint {
  std::string name;
  int port;
  std::string path;      // a good scrape
  std::string expected;  // in a good scrape's body
};

class HostileClientTest : public testing::Test {
protected:
  // ctest runs each case in a process of its own: one device address per case.
  void start(const std::string& address) {
    device = std::make_unique<DevSim>(address);
    ASSERT_TRUE(device->start()) << address;
    ExporterSettings settings;
    settings.listen = {{"127.0.0.1", 0}};
    settings.concurrency = 4;
    settings.limits.headerDeadline = 1500ms;
    exporter = std::make_unique<ProbeExporter>(settings);
    std::string error;
    ASSERT_TRUE(exporter->start(error)) << error;
    panel = std::make_unique<MetricsServer>([] { return std::string("qsw_panel_rows 10\n"); });
    ASSERT_TRUE(panel->listen("127.0.0.1", 0)) << panel->errorText();
    endpoints = {{"exporter", exporter->port(), "/probe?target=" + address, "\nqsw_up 1\n"},
                 {"panel", panel->port(), "/metrics", "qsw_panel_rows 10"}};
  }

  void expectScrapeWorks(const Endpoint& e, const std::string& after) {
    const auto [status, body] = scrape(e.port, e.path);
    EXPECT_EQ(status, 200) << e.name << " after " << after;
    EXPECT_NE(body.find(e.expected), std::string::npos) << e.name << " after " << after;
  }

  std::unique_ptr<DevSim> device;
  std::unique_ptr<ProbeExporter> exporter;
  std::unique_ptr<MetricsServer> panel;
  std::vector<Endpoint> endpoints;
};

}  // namespace

// Every request that could cost memory is refused as soon as its head shows it,
// and the refusals leave nothing behind: the floods repeated do not grow the
// process.
TEST_F(HostileClientTest, FloodsAreRefusedAtOnceAndCostNoMemory) {
  start(loopback(LoopbackBlock::HttpServer, 1));
  constexpr size_t MiB = 1024 * 1024;
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  const std::string header = "X-Filler: " + std::string(8180, 'a') + "\r\n";
  std::string manyHeaders;
  for (int i = 0; i < 100; ++i)
    manyHeaders += "X-A: b\r\n";
  struct Case {
    const char* name;
    std::string head;
    std::string filler;
    size_t total;
    int status;
  };
  const auto cases = [&](const std::string& path) {
    return std::vector<Case>{
        {"chunked body",
         "POST " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", chunk,
         16 * MiB, 413},
        {"body with a length",
         "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 268435456\r\n\r\n",
         std::string(0x10000, 'a'), 16 * MiB, 413},
        {"GET with a body",
         "GET " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "", 0, 413},
        {"8,000 header lines of 8 KB", "GET " + path + " HTTP/1.1\r\nHost: x\r\n", header,
         8000 * header.size(), 431},
        {"100 short header lines", "GET " + path + " HTTP/1.1\r\n" + manyHeaders + "\r\n", "", 0,
         431},
        {"request line without end", "GET /", std::string(0x10000, 'a'), 16 * MiB, 414},
        // Closed at once without an answer.
        {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 16), "", 0,
         0},
        {"HTTP/0.9", "GET " + path + "\r\n\r\n", "", 0, 400},
        {"DELETE", "DELETE " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", "", 0, 405},
    };
  };

  // The first round warms up the server's and the allocator's own pools.
  double start = 0;
  for (int round = 0; round < 6; ++round) {
    if (round == 1)
      start = residentMiB();
    for (const Endpoint& e : endpoints)
      for (const Case& c : cases(e.path)) {
        EXPECT_EQ(attack(e.port, c.head, c.filler, c.total), c.status) << e.name << ": " << c.name;
        if (round == 0)
          expectScrapeWorks(e, c.name);
      }
  }
  // Five rounds offered over 500 MiB to the two servers. The sanitizers keep freed
  // memory in quarantine, so only the plain build can tell.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(residentMiB() - start, 8.0) << "resident memory grew with the floods";
#else
  (void)start;
#endif
  for (const Endpoint& e : endpoints)
    expectScrapeWorks(e, "the floods");
}

// Hundreds of sockets that trickle a request or send nothing hold no thread:
// scrapes go on being answered, and every such socket is closed at the header
// deadline however slowly it sends. One peer gets no more connections than its cap.
TEST_F(HostileClientTest, SlowAndIdleClientsNeitherBlockScrapesNorStay) {
  start(loopback(LoopbackBlock::HttpServer, 2));
  for (const Endpoint& e : endpoints) {
    std::vector<int> sockets;
    // 300 sockets from 30 peers, below each endpoint's cap per peer (the panel's is 16).
    for (int i = 0; i < 300; ++i) {
      const int fd = connectFrom(loopback(LoopbackBlock::HttpClients, 1 + i % 30), e.port);
      ASSERT_GE(fd, 0) << e.name;
      sockets.push_back(fd);
    }
    const std::string request = "GET " + e.path + " HTTP/1.1\r\nHost: x\r\n";
    const auto attached = Clock::now();
    size_t sentBytes = 0;
    int scrapes = 0;
    // Trickle a byte every 100 ms into the even sockets; the odd ones stay idle.
    while (Clock::now() - attached < 3s && sentBytes < request.size()) {
      for (size_t i = 0; i < sockets.size(); i += 2)
        ::send(sockets[i], request.data() + sentBytes, 1, MSG_NOSIGNAL);
      ++sentBytes;
      expectScrapeWorks(e, "slow clients attached");
      ++scrapes;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(scrapes, 10) << e.name;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (int fd : sockets)
            if (!closedByServer(fd))
              return false;
          return true;
        },
        30s))
        << e.name << ": slow and idle sockets are closed at the header deadline";
    for (int fd : sockets)
      ::close(fd);
  }
}

TEST_F(HostileClientTest, OnePeerGetsNoMoreConnectionsThanItsCap) {
  start(loopback(LoopbackBlock::HttpServer, 3));
  // A deadline far beyond the test, so that only the cap can close a connection.
  exporter.reset();
  ExporterSettings settings;
  settings.listen = {{"127.0.0.1", 0}};
  settings.limits.headerDeadline = 300s;
  settings.limits.connectionsPerPeer = 32;
  exporter = std::make_unique<ProbeExporter>(settings);
  std::string error;
  ASSERT_TRUE(exporter->start(error)) << error;
  endpoints[0].port = exporter->port();
  const HttpLimits limits = settings.limits;
  std::vector<int> sockets;
  for (unsigned i = 0; i < limits.connectionsPerPeer + 4; ++i)
    sockets.push_back(connectFrom(loopback(LoopbackBlock::HttpSlowClients, 1), exporter->port()));
  size_t closedAtOnce = 0;
  ASSERT_TRUE(WaitUntil([&] {
    closedAtOnce = 0;
    for (int fd : sockets)
      closedAtOnce += fd < 0 || closedByServer(fd);
    return closedAtOnce >= 4;
  })) << closedAtOnce;
  std::this_thread::sleep_for(200ms);
  closedAtOnce = 0;
  for (int fd : sockets)
    closedAtOnce += fd < 0 || closedByServer(fd);
  EXPECT_EQ(closedAtOnce, 4u) << "the connections within the cap stay until their deadline";
  for (const Endpoint& e : endpoints)
    expectScrapeWorks(e, "one peer at its cap");
  for (int fd : sockets)
    if (fd >= 0)
      ::close(fd);
}
