// The library's callbacks and the deadline keeper. A request is answered on its
// first call of the access handler whenever possible (errors, refusals, quick
// pages); a handler that answers later leaves the connection suspended, which
// costs no thread, and the reply resumes it.
#include "http/HttpServer.h"

#include <gnutls/gnutls.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "http/BasicAuth.h"
#include "http/WebConfig.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connection as the deadline keeper sees it.
struct Connection {
  int fd = -1;
  Clock::time_point since;          // accept, or the end of the previous request
  std::atomic<bool> reading{true};  // still reading a request line and headers
  bool shut = false;
  int requests = 0;  // answered on this connection so far
  // The web configuration of the daemon that accepted it, for its TLS policy.
  std::shared_ptr<const WebConfig> config;
};

// One request's answer, which may come from another thread.
struct Pending {
  std::mutex lock;
  MHD_Connection* connection = nullptr;
  bool suspended = false;
  bool answered = false;
  HttpAnswer answer;
};

// One request, from its request line to its answer.
struct Request {
  Clock::time_point startedAt;
  std::shared_ptr<Pending> pending;  // set once the handler has the request
  // The configuration in force when the request came, for its answer's headers.
  std::shared_ptr<const WebConfig> config;
};

bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

MHD_Result queue(MHD_Connection* connection, const HttpAnswer& answer,
                 const WebConfig* config = nullptr) {
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response)
    return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  if (config)
    for (const auto& [name, value] : config->headers)
      MHD_add_response_header(response, name.c_str(), value.c_str());
  if (answer.status == 401)
    MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Basic");
  const MHD_Result result = MHD_queue_response(connection, unsigned(answer.status), response);
  MHD_destroy_response(response);
  return result;
}

HttpAnswer refusal(int status, const std::string& why) { return {status, {}, why + "\n"}; }

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                   size_t valueSize) {
  auto* list = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  list->emplace_back(std::string(key, keySize), value ? std::string(value, valueSize) : "");
  return MHD_YES;
}

std::string hostText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
    return std::string("[") + text + "]";
  }
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  return text;
}

int portOf(const sockaddr* address) {
  return ntohs(address->sa_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(address)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

}  // namespace

// One daemon of the library and the configuration it was started with, which
// holds the certificate and key it was given.
struct Listener {
  Listener(HttpServer::State& s, std::shared_ptr<const WebConfig> c)
      : state(&s), config(std::move(c)) {
    if (config && config->tls)
      priorities = config->tls->priorities();
  }

  HttpServer::State* state;
  MHD_Daemon* daemon = nullptr;
  std::shared_ptr<const WebConfig> config;
  std::string priorities;  // GnuTLS's, kept for the library
};

struct HttpServer::State {
  HttpLimits limits;
  Handler handler;
  Refused refused;
  std::vector<std::unique_ptr<Listener>> listeners;  // one per listening socket
  // Daemons of an earlier TLS configuration, finishing their connections.
  std::vector<std::unique_ptr<Listener>> retired;

  std::mutex configLock;  // guards config
  std::shared_ptr<const WebConfig> config;
  BasicAuth auth;

  std::shared_ptr<const WebConfig> currentConfig() {
    std::lock_guard guard(configLock);
    return config;
  }

  std::mutex lock;  // guards connections and each one's since and shut
  std::set<Connection*> connections;
  std::condition_variable wake;
  bool stopping = false;
  std::thread keeper;

  // Closes every connection whose request has not been read by its deadline. A
  // shut socket reads as closed, and the library then ends the connection itself;
  // the connection leaves the set before the library closes its descriptor.
  void keepDeadlines() {
    std::unique_lock guard(lock);
    while (!stopping) {
      wake.wait_for(guard, std::chrono::milliseconds(100));
      const auto now = Clock::now();
      for (Connection* c : connections)
        if (!c->shut && c->reading && now - c->since > limits.headerDeadline) {
          ::shutdown(c->fd, SHUT_RDWR);
          c->shut = true;
        }
    }
  }

  static void onConnection(void* cls, MHD_Connection* connection, void** context,
                           MHD_ConnectionNotificationCode code) {
    auto* listener = static_cast<Listener*>(cls);
    auto* self = listener->state;
    std::lock_guard guard(self->lock);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Connection;
      c->fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
      c->since = Clock::now();
      c->config = listener->config;
      // The library sets no certificate request of its own; the handshake, which
      // comes after this, asks for (or insists on) the client's certificate.
      if (c->config && c->config->tls && c->config->tls->asksForCertificate())
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION)) {
          auto session = static_cast<gnutls_session_t>(info->tls_session);
          gnutls_certificate_server_set_request(session, c->config->tls->requiresCertificate()
                                                             ? GNUTLS_CERT_REQUIRE
                                                             : GNUTLS_CERT_REQUEST);
        }
      self->connections.insert(c);
      *context = c;
    } else if (auto* c = static_cast<Connection*>(*context)) {
      self->connections.erase(c);
      delete c;
      *context = nullptr;
    }
  }

  // The first request of a connection started at its accept; a later one when
  // its request line came, not when the previous answer went out.
  static void* onRequestLine(void* cls, const char*, MHD_Connection* connection) {
    auto* self = static_cast<State*>(cls);
    auto* request = new Request{Clock::now(), nullptr, nullptr};
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto* c = info ? static_cast<Connection*>(info->socket_context) : nullptr) {
      std::lock_guard guard(self->lock);
      if (c->requests == 0)
        request->startedAt = c->since;
    }
    return request;
  }

  static void onCompleted(void* cls, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*context);
    *context = nullptr;
    // A kept-alive connection gets the same time for its next request.
    auto* self = static_cast<State*>(cls);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto* c = info ? static_cast<Connection*>(info->socket_context) : nullptr) {
      std::lock_guard guard(self->lock);
      c->since = Clock::now();
      c->reading = true;
      ++c->requests;
    }
  }

  static MHD_Result refuse(State* self, MHD_Connection* connection, const HttpRequest& request,
                           int status, const char* why, const WebConfig* config = nullptr) {
    if (self->refused)
      self->refused(request, status, why);
    return queue(connection, refusal(status, why), config);
  }

  // The client certificate a verifying policy wants: present where required, and
  // issued by client_ca_file where present. Empty when it passes.
  static std::string certificateFault(MHD_Connection* connection, const TlsServerConfig& tls) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (!info)
      return "no TLS session";
    auto session = static_cast<gnutls_session_t>(info->tls_session);
    unsigned count = 0;
    if (!gnutls_certificate_get_peers(session, &count) || count == 0)
      return tls.requiresCertificate() ? "no client certificate" : "";
    if (!tls.verifiesCertificate())
      return "";
    unsigned status = 0;
    if (gnutls_certificate_verify_peers2(session, &status) < 0 || status != 0)
      return "the client certificate is not valid for client_ca_file";
    return "";
  }

  static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, size_t* uploadSize,
                              void** context) {
    auto* self = static_cast<State*>(cls);
    if (!*context)
      *context = new Request{Clock::now(), nullptr, nullptr};
    auto* state = static_cast<Request*>(*context);
    if (state->pending) {
      // Resumed after a reply from another thread (or a body byte, which the
      // refusal below keeps from ever being read).
      *uploadSize = 0;
      Pending& pending = *state->pending;
      std::unique_lock guard(pending.lock);
      if (!pending.answered)
        return MHD_YES;
      const HttpAnswer answer = std::move(pending.answer);
      guard.unlock();
      return queue(connection, answer, state->config.get());
    }

    HttpRequest request;
    request.method = method;
    request.path = url;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    std::shared_ptr<const WebConfig> tlsConfig;
    if (auto* c = info ? static_cast<Connection*>(info->socket_context) : nullptr) {
      c->reading = false;
      tlsConfig = c->config;
    }
    request.acceptedAt = state->startedAt;
    if (const MHD_ConnectionInfo* client =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        client && client->client_addr)
      request.peer =
          hostText(client->client_addr) + ":" + std::to_string(portOf(client->client_addr));
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collect, &request.headers);
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collect, &request.query);

    if (tlsConfig && tlsConfig->tls && tlsConfig->tls->asksForCertificate())
      if (const std::string fault = certificateFault(connection, *tlsConfig->tls); !fault.empty()) {
        if (self->refused)
          self->refused(request, 403, fault);
        return MHD_NO;  // closes the connection: nothing for a stranger
      }
    state->config = self->currentConfig();
    const WebConfig* config = state->config.get();
    if (config && !config->users.empty()) {
      char* password = nullptr;
      char* user = MHD_basic_auth_get_username_password(connection, &password);
      const bool allowed = user && password && self->auth.check(config->users, user, password);
      if (user)
        MHD_free(user);
      if (password)
        MHD_free(password);
      if (!allowed)
        return refuse(self, connection, request, 401, "unauthorized", config);
    }

    // Scrapes carry no body: any request that announces one is answered before a
    // byte of it is read, and the library then closes the connection.
    const std::string length = request.header("Content-Length");
    if ((!length.empty() && length.find_first_not_of('0') != std::string::npos) ||
        !request.header("Transfer-Encoding").empty())
      return refuse(self, connection, request, 413, "this server takes no request body", config);
    if (request.headers.size() > self->limits.maxHeaders)
      return refuse(self, connection, request, 431, "too many header lines", config);
    if (request.method != "GET" && request.method != "HEAD")
      return refuse(self, connection, request, 405, "only GET and HEAD are served", config);

    auto pending = std::make_shared<Pending>();
    pending->connection = connection;
    state->pending = pending;
    self->handler(request, [pending](HttpAnswer answer) {
      std::lock_guard guard(pending->lock);
      if (pending->answered)
        return;
      pending->answered = true;
      pending->answer = std::move(answer);
      if (pending->suspended) {
        pending->suspended = false;
        MHD_resume_connection(pending->connection);
      }
    });
    std::unique_lock guard(pending->lock);
    if (pending->answered) {
      const HttpAnswer answer = std::move(pending->answer);
      guard.unlock();
      return queue(connection, answer, config);
    }
    pending->suspended = true;
    MHD_suspend_connection(connection);
    return MHD_YES;
  }
};

std::string HttpRequest::param(const std::string& name, bool* has) const {
  for (const auto& [key, value] : query)
    if (key == name) {
      if (has)
        *has = true;
      return value;
    }
  if (has)
    *has = false;
  return {};
}

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (equalNoCase(key, name))
      return value;
  return {};
}

HttpServer::HttpServer(HttpLimits limits, Handler handler, Refused refused)
    : m_state(std::make_unique<State>()) {
  m_state->limits = limits;
  m_state->handler = std::move(handler);
  m_state->refused = std::move(refused);
}

HttpServer::~HttpServer() { stop(); }

namespace {

// Listening sockets for one address: every address a name stands for, or the
// IPv6 wildcard that takes IPv4 as well (IPv4's alone where IPv6 is off).
bool openListeners(const ListenAddress& where, std::vector<int>& fds, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  const int status =
      getaddrinfo(where.host.empty() ? nullptr : where.host.c_str(), port.c_str(), &hints, &found);
  const std::string shown =
      (where.host.find(':') != std::string::npos ? "[" + where.host + "]" : where.host) + ":" +
      port;
  if (status != 0) {
    error = "cannot listen on " + shown + ": " + gai_strerror(status);
    return false;
  }
  // The wildcard: IPv6's, when present, serves both families.
  std::vector<addrinfo*> list;
  for (addrinfo* a = found; a; a = a->ai_next)
    list.push_back(a);
  if (where.host.empty())
    std::stable_sort(list.begin(), list.end(), [](addrinfo* a, addrinfo* b) {
      return a->ai_family == AF_INET6 && b->ai_family != AF_INET6;
    });
  int firstPort = where.port;
  std::string lastError;
  for (addrinfo* a : list) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    const int on = 1, off = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (a->ai_family == AF_INET6)
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, where.host.empty() ? &off : &on, sizeof on);
    // A name standing for several addresses shares the port the first one got.
    if (firstPort != where.port) {
      if (a->ai_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_port = htons(uint16_t(firstPort));
      else
        reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port = htons(uint16_t(firstPort));
    }
    // Scrapes of many targets arrive at once; the usual backlog would drop some.
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
      lastError = std::strerror(errno);
      ::close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    firstPort = portOf(reinterpret_cast<sockaddr*>(&bound));
    fds.push_back(fd);
    if (where.host.empty())
      break;  // the wildcard of one family is enough
  }
  freeaddrinfo(found);
  if (fds.empty()) {
    error = "cannot listen on " + shown + ": " + lastError;
    return false;
  }
  return true;
}

}  // namespace

bool HttpServer::start(const std::vector<ListenAddress>& addresses, std::string& error) {
  std::vector<int> fds;
  for (const ListenAddress& where : addresses)
    if (!openListeners(where, fds, error)) {
      for (int fd : fds)
        ::close(fd);
      return false;
    }
  return startOnSockets(fds, error);
}

namespace {

// A daemon of the library on one listening socket, which it then owns, with the
// listener's TLS settings; nullptr when it cannot start (errno says why).
MHD_Daemon* startDaemon(HttpServer::State& s, Listener& listener, int fd) {
  using State = HttpServer::State;
  const TlsServerConfig* tls =
      listener.config && listener.config->tls ? &*listener.config->tls : nullptr;
  std::vector<MHD_OptionItem> options{
      {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(s.limits.connectionMemory), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, intptr_t(s.limits.connections), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, intptr_t(s.limits.connectionsPerPeer), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(s.limits.idleTimeout.count()), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&State::onCompleted), &s},
      {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&State::onConnection), &listener},
      {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&State::onRequestLine), &s},
  };
  if (tls) {
    // The library keeps these pointers; the listener keeps the configuration.
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls->certPem.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls->keyPem.c_str())});
    options.push_back(
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(listener.priorities.c_str())});
    if (!tls->clientCaPem.empty())
      options.push_back(
          {MHD_OPTION_HTTPS_MEM_TRUST, 0, const_cast<char*>(tls->clientCaPem.c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (tls)
    flags |= MHD_USE_TLS;
  errno = 0;
  return MHD_start_daemon(flags, 0, nullptr, nullptr, &State::onRequest, &s, MHD_OPTION_ARRAY,
                          options.data(), MHD_OPTION_END);
}

}  // namespace

void HttpServer::setWebConfig(std::shared_ptr<const WebConfig> config) {
  std::lock_guard guard(m_state->configLock);
  m_state->config = std::move(config);
}

bool HttpServer::startOnSockets(const std::vector<int>& fds, std::string& error) {
  State& s = *m_state;
  // The library wants non-blocking listening sockets; one handed over may not be.
  for (int fd : fds)
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  try {
    s.stopping = false;
    s.keeper = std::thread([&s] { s.keepDeadlines(); });
  } catch (const std::system_error& e) {
    for (int fd : fds)
      ::close(fd);
    error = std::string("cannot start a thread: ") + e.what();
    return false;
  }
  const std::shared_ptr<const WebConfig> config = s.currentConfig();
  for (size_t i = 0; i < fds.size(); ++i) {
    auto listener = std::make_unique<Listener>(s, config);
    listener->daemon = startDaemon(s, *listener, fds[i]);
    if (!listener->daemon) {
      const int cause = errno;
      for (size_t j = i; j < fds.size(); ++j)
        ::close(fds[j]);
      stop();
      error = std::string("cannot start the HTTP server: ") +
              (cause ? std::strerror(cause) : "out of resources");
      return false;
    }
    s.listeners.push_back(std::move(listener));
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(fds[i], reinterpret_cast<sockaddr*>(&bound), &size);
    const auto* address = reinterpret_cast<sockaddr*>(&bound);
    if (i == 0)
      m_firstPort = portOf(address);
    m_bound.push_back(hostText(address) + ":" + std::to_string(portOf(address)));
  }
  return true;
}

bool HttpServer::reconfigure(std::shared_ptr<const WebConfig> config, std::string& error) {
  State& s = *m_state;
  const std::shared_ptr<const WebConfig> old = s.currentConfig();
  auto tlsOf = [](const std::shared_ptr<const WebConfig>& c) {
    return c ? c->tls : std::optional<TlsServerConfig>();
  };
  if (tlsOf(old) == tlsOf(config) || s.listeners.empty()) {
    setWebConfig(std::move(config));
    return true;
  }
  // Daemons retired by an earlier change go once their last connection has.
  std::erase_if(s.retired, [](const std::unique_ptr<Listener>& l) {
    const MHD_DaemonInfo* info =
        MHD_get_daemon_info(l->daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    if (info && info->num_connections > 0)
      return false;
    MHD_stop_daemon(l->daemon);
    return true;
  });
  // Each socket passes from its daemon, which stops accepting but finishes the
  // connections it has, to a new daemon with the new certificate and policy.
  std::vector<std::unique_ptr<Listener>> next;
  for (std::unique_ptr<Listener>& current : s.listeners) {
    auto listener = std::make_unique<Listener>(s, config);
    const MHD_socket fd = MHD_quiesce_daemon(current->daemon);
    if (fd == MHD_INVALID_SOCKET) {
      error = "cannot take the listening socket from the HTTP server";
      next.push_back(std::move(current));
      continue;
    }
    listener->daemon = startDaemon(s, *listener, fd);
    if (!listener->daemon) {
      error = std::string("cannot start the HTTP server with the new configuration: ") +
              (errno ? std::strerror(errno) : "out of resources");
      // The socket goes back to a daemon with the old configuration.
      listener->config = current->config;
      listener->priorities = current->priorities;
      listener->daemon = startDaemon(s, *listener, fd);
      if (!listener->daemon)
        ::close(fd);
    }
    s.retired.push_back(std::move(current));
    if (listener->daemon)
      next.push_back(std::move(listener));
  }
  s.listeners = std::move(next);
  if (!error.empty())
    return false;
  setWebConfig(std::move(config));
  return true;
}

void HttpServer::stop() {
  State& s = *m_state;
  for (auto& listener : s.listeners)
    MHD_stop_daemon(listener->daemon);
  for (auto& listener : s.retired)
    MHD_stop_daemon(listener->daemon);
  s.listeners.clear();
  s.retired.clear();
  {
    std::lock_guard guard(s.lock);
    s.stopping = true;
  }
  s.wake.notify_all();
  if (s.keeper.joinable())
    s.keeper.join();
  m_bound.clear();
}
