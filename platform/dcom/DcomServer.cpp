/*
 * Listens on a TCP port and hands each admitted socket to a CDcomConnection. Start opens the
 * listener and the acceptor thread, which passes accepted sockets to Admit; the connection later
 * reports its end through Closed. The counters under lock_ enforce the limits and tell Stop when
 * the last connection is gone. Stop therefore relies on one Closed call for each admitted
 * connection.
 */
#include "platform/dcom/DcomServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rpc/AcceptLoop.h"
#include "platform/trace/TraceSink.h"

namespace platform::dcom {

namespace {

// Gives an empty string when the peer is already gone or is not an IP peer; such connections are
// counted together under the empty address. On a dual-stack listener an IPv4 peer appears in its
// "::ffff:" form.
std::string PeerOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  char text[INET6_ADDRSTRLEN] = {};
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  if (address.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(address).sin_addr, text, sizeof(text));
  else if (address.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(address).sin6_addr, text, sizeof(text));
  return text;
}

}  // namespace

CDcomServer::~CDcomServer() { Stop(); }

HRESULT CDcomServer::Start(const std::string& address, WORD port, std::shared_ptr<IDcomServices> services,
                           SDcomSecurity security, std::string* error) {
  // Stored before the acceptor thread starts, because Admit reads both without a lock.
  services_ = std::move(services);
  security_ = std::move(security);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With a null host name, AI_PASSIVE yields the wildcard addresses instead of loopback.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    *error = "the address \"" + address + "\" cannot be listened on";
    return E_INVALIDARG;
  }
  // Every address means the IPv6 wildcard that also takes IPv4, when the system has it.
  addrinfo* chosen = found;
  // For a given address the first result stands; the preference for IPv6 applies only when
  // listening everywhere.
  for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    if (address.empty() && candidate->ai_family == AF_INET6) chosen = candidate;
  }
  listenFd_ = socket(chosen->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  const int off = 0;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Has to precede bind. The system default may be IPv6 only, which would shut out IPv4 peers.
  if (chosen->ai_family == AF_INET6) setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  // The steps stop at the first failure, and the stop pipe comes last, so it exists only once the
  // socket is listening.
  const bool listening = listenFd_ >= 0 && bind(listenFd_, chosen->ai_addr, chosen->ai_addrlen) == 0 &&
                          listen(listenFd_, 128) == 0 && pipe2(stopPipe_, O_CLOEXEC) == 0;
  freeaddrinfo(found);
  if (!listening) {
    *error = "TCP port " + service + " cannot be listened on: " + std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return E_ACCESSDENIED;
  }
  // Reads the port back, since port 0 lets the system choose one, and Port() has to report the
  // real number.
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                            : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  // Started last, when everything the thread uses is in place.
  acceptor_ = std::thread(&CDcomServer::AcceptLoop, this);
  return S_OK;
}

// Runs on the acceptor thread until Stop writes to the stop pipe and joins it.
void CDcomServer::AcceptLoop() {
  platform::rpc::AcceptUntilStopped(listenFd_, stopPipe_[0], [this](int fd) { Admit(fd); });
}

// Runs on the acceptor thread. A place is reserved under lock_ before the connection starts,
// because the connection may end, and call Closed, before Start even returns.
void CDcomServer::Admit(int fd) {
  const std::string address = PeerOf(fd);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // With 64 connections open from one address the 65th is closed here, even if the total is far
    // below 1024.
    if (count_ >= kMaxConnections || perAddress_[address] >= kMaxPerAddress) {
      const bool total = count_ >= kMaxConnections;
      close(fd);
      platform::trace::TraceSink::Instance().Write(
          {}, "DCOM connection from " + address + " refused: " +
                  (total ? std::to_string(kMaxConnections) + " connections are open"
                         : std::to_string(kMaxPerAddress) + " connections from that address are open"));
      return;
    }
    ++count_;
    ++perAddress_[address];
  }
  const int on = 1;
  // Small replies go out at once instead of waiting for earlier data to be acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  // Called without lock_, which Closed takes. The address is captured by value because the
  // callback outlives this function.
  auto connection = CDcomConnection::Start(fd, services_, security_, [this, address] { Closed(address); });
  std::lock_guard<std::mutex> guard(lock_);
  // The list holds weak pointers, so it does not keep ended connections alive; their entries are
  // cleared out whenever a new one is admitted.
  std::erase_if(connections_, [](const std::weak_ptr<CDcomConnection>& c) { return c.expired(); });
  connections_.push_back(connection);
}

// Notifies while holding lock_, so Stop cannot see the count reach zero, return and let the server
// be destroyed before notify_all is done.
void CDcomServer::Closed(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  --count_;
  if (--perAddress_[address] == 0) perAddress_.erase(address);
  changed_.notify_all();
}

std::size_t CDcomServer::ConnectionCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

// Can be called again, as the destructor does after an explicit Stop: the thread is no longer
// joinable, the descriptors are -1 and the count is zero. Joining the acceptor first ensures that
// no connection is admitted after the list is collected.
void CDcomServer::Stop() {
  if (acceptor_.joinable()) {
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    acceptor_.join();
  }
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  // Strong references are collected under lock_ but closed outside it, since each ending
  // connection needs the lock in Closed.
  std::vector<std::shared_ptr<CDcomConnection>> open;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& weak : connections_) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
    connections_.clear();
  }
  for (const auto& connection : open) {
    connection->Close();
    connection->WaitClosed();
  }
  // Connections end their last work on their own threads; wait until each has told this server.
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return count_ == 0; });
  // The pipe is closed only after the acceptor that watches it has been joined.
  for (int& fd : stopPipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace platform::dcom
