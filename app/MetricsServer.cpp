// HTTP is cpp-httplib (Debian's libcpp-httplib-dev), as in the probe's exporter.
#include "MetricsServer.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include <httplib.h>

namespace {

// Scrapes are rare and cheap; two threads answer them.
constexpr size_t ServerThreads = 2;

}  // namespace

MetricsServer::MetricsServer(Render render) : m_render(std::move(render)) {}

MetricsServer::~MetricsServer() {
  if (m_server)
    m_server->stop();
  if (m_thread.joinable())
    m_thread.join();
}

bool MetricsServer::listen(const std::string& address, int port) {
  m_server = std::make_unique<httplib::Server>();
  m_server->new_task_queue = [] { return new httplib::ThreadPool(ServerThreads); };
  m_server->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(m_render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  errno = 0;
  if (!m_server->bind_to_port(address, port)) {
    m_error = "cannot listen on " + address + ":" + std::to_string(port) +
              (errno ? std::string(": ") + std::strerror(errno) : std::string());
    m_server.reset();
    return false;
  }
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  return true;
}

bool parseListenAddress(const std::string& text, std::string& address, int& port) {
  const size_t colon = text.rfind(':');
  const std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(digits);
  in_addr unused{};
  if (value < 1 || value > 65535 || inet_pton(AF_INET, host.c_str(), &unused) != 1)
    return false;
  address = host;
  port = value;
  return true;
}
