// Server side of local-server activation: the listening socket and its connections.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rpc/AcceptLoop.h"
#include "platform/rpc/Activation.h"
#include "platform/rpc/CallPool.h"
#include "platform/rpc/Frame.h"
#include "platform/rpc/Handshake.h"

namespace platform::rpc {

namespace {

// How long an accepted client has to greet.
constexpr DWORD kGreetingMilliseconds = 10000;
// Bounds how long a refused client can hold a pool thread while its greeting is drained.
constexpr DWORD kRefusalDrainMilliseconds = 1000;
// How long a starting server waits for an existing socket's server to greet it.
constexpr DWORD kProbeMilliseconds = 5000;

// One listening socket and the connections accepted through it. Admissions run on pool threads and
// can overlap with Stop, so lock_ guards connections_ and the handover between the two.
class CLocalServer {
 public:
  HRESULT Start(const std::string& clientGroup, std::string* endpoint, std::string* error);
  void Stop();

 private:
  void AcceptLoop();
  void Admit(int fd);

  std::mutex lock_;
  // Also the serving flag: Stop sets it to -1 under lock_, and Admit checks it there.
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread acceptor_;
  std::string socketPath_;
  bool hasGroup_ = false;
  gid_t group_ = 0;
  // Weak, so the list does not keep a finished connection alive; expired entries are dropped at
  // the next admission.
  std::vector<std::weak_ptr<CRpcConnection>> connections_;
};

HRESULT CLocalServer::Start(const std::string& clientGroup, std::string* endpoint, std::string* error) {
  if (!clientGroup.empty()) {
    const group* found = getgrnam(clientGroup.c_str());
    if (found == nullptr) {
      *error = "the client group \"" + clientGroup + "\" does not exist";
      return E_INVALIDARG;
    }
    hasGroup_ = true;
    group_ = found->gr_gid;
  }
  std::string folder;
  HRESULT hr = RuntimeFolder(true, &folder, error);
  if (FAILED(hr)) return hr;
  char program[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for it.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
  if (length <= 0) {
    *error = "the program's own path cannot be read";
    return E_FAIL;
  }
  program[length] = '\0';
  socketPath_ = EndpointBase(folder, program) + ".sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the terminating null must fit: a 108-byte sun_path holds at
  // most 107 characters.
  if (socketPath_.size() >= sizeof(address.sun_path)) {
    *error = "the socket path " + socketPath_ + " is too long";
    return E_INVALIDARG;
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int bound = bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket whose server does not greet was left by a server that died (or is dying): replace it.
    const int probe = ConnectSocket(socketPath_);
    // The probe speaks first because Admit waits for the client's greeting before it sends its
    // own.
    const bool live = probe >= 0 && SendHello(probe) && SUCCEEDED(ReceiveHello(probe, kProbeMilliseconds));
    if (probe >= 0) close(probe);
    if (live) {
      *error = "another server already serves at " + socketPath_;
      close(listenFd_);
      listenFd_ = -1;
      return CO_E_OBJISREG;
    }
    // bind fails for as long as the path exists, even with no process behind it.
    unlink(socketPath_.c_str());
    bound = bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  }
  // Mode and group are set before listen, since connections are refused until then and no client
  // can get in under the default permissions. The uid of -1 leaves the owner unchanged.
  if (bound != 0 || chmod(socketPath_.c_str(), hasGroup_ ? 0660 : 0600) != 0 ||
      (hasGroup_ && chown(socketPath_.c_str(), static_cast<uid_t>(-1), group_) != 0) || listen(listenFd_, 64) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    *error = "the socket " + socketPath_ + " cannot be served: " + std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return E_ACCESSDENIED;
  }
  *endpoint = socketPath_;
  acceptor_ = std::thread(&CLocalServer::AcceptLoop, this);
  return S_OK;
}

void CLocalServer::AcceptLoop() {
  // Greeting happens on the pool, so a slow client does not hold up the next accept.
  AcceptUntilStopped(listenFd_, stopPipe_[0], [this](int fd) { CCallPool::Instance().Post([this, fd] { Admit(fd); }); });
}

// Owns fd: each early return closes it, and success passes it to CRpcConnection::Start.
void CLocalServer::Admit(int fd) {
  SPeerCredentials peer;
  if (!ReadPeerCredentials(fd, &peer) || !IsPeerAllowed(peer, geteuid(), hasGroup_, group_)) {
    CRpcWriter refusal;
    refusal.Put<HRESULT>(E_ACCESSDENIED);
    WriteFrame(fd, EFrameKind::kRefused, 0, refusal.Bytes().data(), refusal.Bytes().size());
    // The client's greeting is taken first: closing over unread bytes would reset the connection
    // before the client reads why.
    shutdown(fd, SHUT_WR);
    ReceiveHello(fd, kRefusalDrainMilliseconds);
    close(fd);
    return;
  }
  if (FAILED(ReceiveHello(fd, kGreetingMilliseconds)) || !SendHello(fd)) {
    close(fd);
    return;
  }
  // Held until the connection is listed, so Stop either finds it in connections_ or has already
  // set listenFd_ to -1.
  std::lock_guard<std::mutex> guard(lock_);
  // Stop can finish while a client is still greeting; a connection added now would be missed by
  // it.
  if (listenFd_ < 0) {
    close(fd);
    return;
  }
  std::erase_if(connections_, [](const std::weak_ptr<CRpcConnection>& c) { return c.expired(); });
  connections_.push_back(CRpcConnection::Start(fd, std::move(peer)));
}

// Ends accepting first, then closes the connections. A second call finds nothing joinable, no
// descriptors and an empty list.
void CLocalServer::Stop() {
  if (acceptor_.joinable()) {
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    // Joined before listenFd_ is closed, so the accept loop cannot touch a closed or reused
    // descriptor.
    acceptor_.join();
  }
  std::vector<std::shared_ptr<CRpcConnection>> open;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (listenFd_ >= 0) {
      unlink(socketPath_.c_str());
      close(listenFd_);
      listenFd_ = -1;
    }
    for (const auto& weak : connections_) {
      // The strong reference keeps the connection alive through Close and WaitClosed.
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
    connections_.clear();
  }
  // Done without lock_, so an Admit blocked on it can proceed and see that serving has ended.
  for (const auto& connection : open) {
    connection->Close();
    connection->WaitClosed();
  }
  for (int& fd : stopPipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

CLocalServer& Server() {
  // Never deleted, so an Admit task still queued after Stop has a valid object to run on.
  static CLocalServer* server = new CLocalServer();
  return *server;
}

}  // namespace

HRESULT StartLocalServer(const std::string& clientGroup, std::string* endpoint, std::string* error) {
  return Server().Start(clientGroup, endpoint, error);
}

void StopLocalServer() { Server().Stop(); }

}  // namespace platform::rpc
