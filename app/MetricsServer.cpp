// Scrapes of the panel are rare and cheap: the render runs on the server's event
// thread and answers at once. The server's limits keep any client from costing
// the panel more than a few KiB or a thread.
#include "app/MetricsServer.h"

#include "http/HttpServer.h"
#include "http/ListenAddress.h"
#include "protocol/AddressText.h"

namespace {

// A scraper or two; a hostile peer cannot hold more connections than this.
HttpLimits panelLimits() {
  HttpLimits limits;
  limits.connectionsPerPeer = 16;
  limits.connections = 512;  // within the usual 1024 descriptors
  return limits;
}

}  // namespace

MetricsServer::MetricsServer(Render render) : m_render(std::move(render)) {}

MetricsServer::~MetricsServer() = default;

int MetricsServer::port() const { return m_server ? m_server->port() : 0; }

bool MetricsServer::listen(const std::string& address, int port) {
  m_server = std::make_unique<HttpServer>(
      panelLimits(), [this](const HttpRequest& request, const HttpServer::Reply& reply) {
        if (request.path == "/metrics")
          reply({200, "text/plain; version=0.0.4; charset=utf-8", m_render()});
        else
          reply({404, "text/plain; charset=utf-8", "not found; the metrics are at /metrics\n"});
      });
  if (!m_server->start({{address, port}}, m_error)) {
    m_server.reset();
    return false;
  }
  return true;
}

bool parseListenAddress(const std::string& text, std::string& address, int& port) {
  // A port alone listens on the loopback address; the panel listens on IPv4 only.
  ListenAddress listen;
  std::string error;
  if (!parseHostPort(text.find(':') == std::string::npos ? "127.0.0.1:" + text : text, listen,
                     error) ||
      listen.port < 1 || !parseIPv4(listen.host, AddressSyntax::DottedQuad))
    return false;
  address = listen.host;
  port = listen.port;
  return true;
}
