// The panel's opt-in Prometheus endpoint: GET /metrics on a listening address,
// answered from text the caller renders on the server's own event thread (never
// the UI thread), through the bounded server of http/.
#pragma once

#include <functional>
#include <memory>
#include <string>

class HttpServer;

class MetricsServer {
public:
  using Render = std::function<std::string()>;

  explicit MetricsServer(Render render);
  ~MetricsServer();  // stops listening and waits for the server's threads
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Starts serving; false with the reason in errorText() when the address cannot
  // be bound or the server's threads cannot be made.
  bool listen(const std::string& address, int port);
  const std::string& errorText() const { return m_error; }
  int port() const;  // the bound port (useful when listen() was given 0)

private:
  Render m_render;
  std::unique_ptr<HttpServer> m_server;
  std::string m_error;
};

// "[ADDRESS:]PORT" as given to --metrics-listen; the address is 127.0.0.1 when
// none is given. False for anything else (a port outside 1..65535, a bad address).
bool parseListenAddress(const std::string& text, std::string& address, int& port);
