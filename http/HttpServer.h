// A small HTTP server for scrape endpoints (the exporter's and the panel's) that
// bounds what any client can cost: a few KiB of memory per connection, no thread
// while it sends its request, a deadline for the whole request from accept, a
// cap on connections per peer, and no request body ever read.
//
// It is GNU libmicrohttpd (Debian libmicrohttpd-dev): one event loop per
// listening address reads every request, so a thousand slow or idle sockets
// cost descriptors and a few KiB each, not threads; its per-connection memory
// pool caps the request line and headers; it limits connections per IP, closes
// idle ones, and can suspend a connection while other threads work on its
// answer and resume it later. cpp-httplib gives a connection a pool thread from
// accept on and reads headers and bodies without a bound, which is what let a
// trickling or flooding client stop the scrapes. One thing the library lacks is a
// deadline that a client sending one byte a second cannot keep pushing out; the
// server adds it by shutting such a connection's socket.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/ListenAddress.h"

struct WebConfig;

struct HttpLimits {
  // Memory of one connection for its request line and headers; a request that
  // needs more is refused (414 or 431) without reading further.
  size_t connectionMemory = 16 * 1024;
  size_t maxHeaders = 64;  // more header lines: 431
  // From accept (or the end of the previous request) to the end of the headers.
  std::chrono::milliseconds headerDeadline{5000};
  // A connection with nothing sent or received for this long is closed.
  std::chrono::seconds idleTimeout{15};
  // Prometheus scrapes every target of an exporter from one address, hundreds at
  // once in a large round; the cap keeps one peer from taking every connection.
  unsigned connectionsPerPeer = 1024;
  unsigned connections = 4096;
};

struct HttpRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded, NULs kept
  std::vector<std::pair<std::string, std::string>> headers;
  // When the request began: its connection's accept for the first request on it,
  // the arrival of its request line for a later one on a kept-alive connection.
  std::chrono::steady_clock::time_point acceptedAt;
  std::string peer;  // the client's address, "192.0.2.7:40112" or "[2001:db8::7]:40112"
  // The first value of a query parameter; has is false when it is absent.
  std::string param(const std::string& name, bool* has = nullptr) const;
  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

struct HttpAnswer {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

class HttpServer {
public:
  // Called once per request on the server's event thread; must not block. It
  // answers through reply, at once or later from any thread; until then the
  // connection waits without a thread.
  using Reply = std::function<void(HttpAnswer)>;
  using Handler = std::function<void(const HttpRequest&, Reply)>;

  // Told of each request the server refuses itself (413, 431, 405), on the event
  // thread; for a log.
  using Refused = std::function<void(const HttpRequest&, int status, const std::string& why)>;

  HttpServer(HttpLimits limits, Handler handler, Refused refused = {});
  ~HttpServer();  // stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds every address (a name may stand for several) and starts serving;
  // false with the reason in error, and nothing left running.
  bool start(const std::vector<ListenAddress>& addresses, std::string& error);
  // The same on listening sockets made elsewhere (a service manager's), which the
  // server then owns and closes.
  bool startOnSockets(const std::vector<int>& fds, std::string& error);
  // TLS, basic authentication and extra headers (--web.config.file); set before
  // start. None: plain HTTP open to all.
  void setWebConfig(std::shared_ptr<const WebConfig> config);
  // Takes a new web configuration while serving. Logins and headers change at
  // once; a change of TLS settings restarts the library's daemon of each socket
  // on the same socket (it cannot swap certificates live): the old daemon
  // finishes the connections it has, the new one takes every new connection.
  // False with the reason, and the old configuration kept, when a daemon with
  // the new one cannot start.
  bool reconfigure(std::shared_ptr<const WebConfig> config, std::string& error);
  // Answers still outstanding must have been given before this is called.
  void stop();
  // The bound "host:port" of each listening socket, in the order of start().
  const std::vector<std::string>& boundAddresses() const { return m_bound; }
  // The port of the first listening socket.
  int port() const { return m_firstPort; }

  struct State;  // shared with the library's callbacks

private:
  std::unique_ptr<State> m_state;
  std::vector<std::string> m_bound;
  int m_firstPort = 0;
};
