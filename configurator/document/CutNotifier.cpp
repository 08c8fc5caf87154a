/*
 * Lets one process tell another over a Unix stream socket that a cut was pasted. GetSocketName
 * creates the listener on first use, Poll accepts waiting peers and passes what they wrote to
 * Handle, and Handle strips the prefix and calls the handler. SendPasted is the other end: it
 * connects to the named socket, or goes straight to Handle when the name is this process's own.
 * The members are not locked, so one thread must make all the calls.
 */
#include "configurator/document/CutNotifier.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/rpc/Activation.h"

namespace {

constexpr const char* kPrefix = "pasted ";
constexpr size_t kMaximumMessage = 128;

// Only names this program makes: the path comes from the clipboard, which anyone may fill.
bool IsOurName(const std::string& name) {
  const std::string head = "configurator-";
  const std::string tail = ".sock";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // A path as long as the field is refused too, because the terminating zero must fit.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string SocketPath(const std::string& name) {
  std::string folder;
  std::string error;
  return SUCCEEDED(platform::rpc::RuntimeFolder(true, &folder, &error)) ? folder + "/" + name : std::string();
}

void SetTimeout(int fd, int option) {
  timeval limit{1, 0};
  setsockopt(fd, SOL_SOCKET, option, &limit, sizeof(limit));
}

}  // namespace

CCutNotifier& CCutNotifier::Instance() {
  static CCutNotifier notifier;
  return notifier;
}

CCutNotifier::~CCutNotifier() {
  if (m_listener < 0) return;
  close(m_listener);
  unlink(m_path.c_str());
}

// The members are set after listen has succeeded, so a valid m_listener implies a valid name and
// path. A failure returns the empty name and is not remembered: the next call tries again.
const std::string& CCutNotifier::GetSocketName() {
  if (m_listener >= 0) return m_name;
  const std::string name = "configurator-" + std::to_string(getpid()) + ".sock";
  const std::string path = SocketPath(name);
  sockaddr_un address;
  if (path.empty() || !SocketAddress(path, address)) return m_name;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return m_name;
  // A socket left by an ended process of the same id.
  unlink(path.c_str());
  // The mask makes the socket file accessible to this user alone. It applies to the whole process,
  // so it is put back right after bind.
  const mode_t mask = umask(0077);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  umask(mask);
  if (!bound || listen(fd, 8) != 0) {
    close(fd);
    return m_name;
  }
  m_listener = fd;
  m_name = name;
  m_path = path;
  return m_name;
}

void CCutNotifier::Poll() {
  if (m_listener < 0) return;
  for (;;) {
    // The listener is non-blocking, so accept4 fails once nobody is waiting, and that ends the
    // loop. The accepted socket does block, which is why it gets a one-second limit per read.
    const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof(peer);
    std::string message;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
      SetTimeout(fd, SO_RCVTIMEO);
      char buffer[kMaximumMessage];
      ssize_t count;
      while (message.size() < kMaximumMessage && (count = read(fd, buffer, sizeof(buffer))) > 0)
        message.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    // A peer of another user leaves the message empty, and Handle drops it as too short.
    Handle(message);
  }
}

void CCutNotifier::Handle(const std::string& message) {
  const std::string prefix = kPrefix;
  if (message.size() <= prefix.size() || message.size() > kMaximumMessage ||
      message.compare(0, prefix.size(), prefix) != 0)
    return;
  if (m_handler) m_handler(message.substr(prefix.size()));
}

bool CCutNotifier::SendPasted(const std::string& socketName, const std::string& token) {
  // Half the maximum leaves room for the prefix: 7 + 64 = 71 bytes stay below the 128 that Handle
  // accepts.
  if (!IsOurName(socketName) || token.empty() || token.size() > kMaximumMessage / 2) return false;
  if (m_listener >= 0 && socketName == m_name) {
    Handle(kPrefix + token);
    return true;
  }
  sockaddr_un address;
  if (!SocketAddress(SocketPath(socketName), address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetTimeout(fd, SO_SNDTIMEO);
  const std::string message = kPrefix + token;
  // Success means that the whole message was written to the socket, not that the receiver has
  // acted on it.
  const bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
  close(fd);
  return sent;
}

std::string CCutNotifier::MakeToken() {
  unsigned char random[16] = {};
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or fail when interrupted; the loop goes on until
  // all 16 are filled. They become 32 hex digits, 0xA3 for instance giving "a3".
  while (filled < sizeof(random)) {
    const ssize_t count = getrandom(random + filled, sizeof(random) - filled, 0);
    if (count > 0) filled += static_cast<size_t>(count);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : random) {
    token.push_back(kDigits[byte >> 4]);
    token.push_back(kDigits[byte & 15]);
  }
  return token;
}
