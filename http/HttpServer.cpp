// The library's callbacks and the deadline keeper. A request is answered on its
// first call of the access handler whenever possible (errors, refusals, quick
// pages); a handler that answers later leaves the connection suspended, which
// costs no thread, and the reply resumes it.
#include "http/HttpServer.h"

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

namespace {

using Clock = std::chrono::steady_clock;

// A connection as the deadline keeper sees it.
struct Connection {
  int fd = -1;
  Clock::time_point since;          // accept, or the end of the previous request
  std::atomic<bool> reading{true};  // still reading a request line and headers
  bool shut = false;
  int requests = 0;  // answered on this connection so far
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
};

bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

MHD_Result queue(MHD_Connection* connection, const HttpAnswer& answer) {
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response)
    return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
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

struct HttpServer::State {
  HttpLimits limits;
  Handler handler;
  Refused refused;
  std::vector<MHD_Daemon*> daemons;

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
    auto* self = static_cast<State*>(cls);
    std::lock_guard guard(self->lock);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Connection;
      c->fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
      c->since = Clock::now();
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
    auto* request = new Request{Clock::now(), nullptr};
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
                           int status, const char* why) {
    if (self->refused)
      self->refused(request, status, why);
    return queue(connection, refusal(status, why));
  }

  static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, size_t* uploadSize,
                              void** context) {
    auto* self = static_cast<State*>(cls);
    if (!*context)
      *context = new Request{Clock::now(), nullptr};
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
      return queue(connection, answer);
    }

    HttpRequest request;
    request.method = method;
    request.path = url;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto* c = info ? static_cast<Connection*>(info->socket_context) : nullptr)
      c->reading = false;
    request.acceptedAt = state->startedAt;
    if (const MHD_ConnectionInfo* client =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        client && client->client_addr)
      request.peer =
          hostText(client->client_addr) + ":" + std::to_string(portOf(client->client_addr));
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collect, &request.headers);
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collect, &request.query);

    // Scrapes carry no body: any request that announces one is answered before a
    // byte of it is read, and the library then closes the connection.
    const std::string length = request.header("Content-Length");
    if ((!length.empty() && length.find_first_not_of('0') != std::string::npos) ||
        !request.header("Transfer-Encoding").empty())
      return refuse(self, connection, request, 413, "this server takes no request body");
    if (request.headers.size() > self->limits.maxHeaders)
      return refuse(self, connection, request, 431, "too many header lines");
    if (request.method != "GET" && request.method != "HEAD")
      return refuse(self, connection, request, 405, "only GET and HEAD are served");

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
      return queue(connection, answer);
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
  for (size_t i = 0; i < fds.size(); ++i) {
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &State::onRequest, &s, MHD_OPTION_LISTEN_SOCKET, fds[i], MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        s.limits.connectionMemory, MHD_OPTION_CONNECTION_LIMIT, s.limits.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, s.limits.connectionsPerPeer,
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(s.limits.idleTimeout.count()),
        MHD_OPTION_NOTIFY_COMPLETED, &State::onCompleted, &s, MHD_OPTION_NOTIFY_CONNECTION,
        &State::onConnection, &s, MHD_OPTION_URI_LOG_CALLBACK, &State::onRequestLine, &s,
        MHD_OPTION_END);
    if (!daemon) {
      const int cause = errno;
      for (size_t j = i; j < fds.size(); ++j)
        ::close(fds[j]);
      stop();
      error = std::string("cannot start the HTTP server: ") +
              (cause ? std::strerror(cause) : "out of resources");
      return false;
    }
    s.daemons.push_back(daemon);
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

void HttpServer::stop() {
  State& s = *m_state;
  for (MHD_Daemon* daemon : s.daemons)
    MHD_stop_daemon(daemon);
  s.daemons.clear();
  {
    std::lock_guard guard(s.lock);
    s.stopping = true;
  }
  s.wake.notify_all();
  if (s.keeper.joinable())
    s.keeper.join();
  m_bound.clear();
}
