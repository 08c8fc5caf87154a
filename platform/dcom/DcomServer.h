#pragma once
// A DCOM endpoint on TCP: accepts connections and serves each on its own CDcomConnection.
// At most kMaxConnections at once, and kMaxPerAddress from one peer address; beyond, a new
// connection is closed at once and traced.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dcom/DcomConnection.h"

namespace platform::dcom {

class CDcomServer {
 public:
  static constexpr std::size_t kMaxConnections = 1024;
  static constexpr std::size_t kMaxPerAddress = 64;

  CDcomServer() = default;
  ~CDcomServer();
  CDcomServer(const CDcomServer&) = delete;
  CDcomServer& operator=(const CDcomServer&) = delete;

  // Listens on address (empty: every address) and port (0: one the system chooses).
  HRESULT Start(const std::string& address, WORD port, std::shared_ptr<IDcomServices> services, SDcomSecurity security,
                std::string* error);
  WORD Port() const { return port_; }
  // Stops accepting and ends every connection.
  void Stop();
  std::size_t ConnectionCount();

 private:
  void AcceptLoop();
  void Admit(int fd);
  void Closed(const std::string& address);

  std::shared_ptr<IDcomServices> services_;
  SDcomSecurity security_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  WORD port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::size_t> perAddress_;
  std::size_t count_ = 0;
  std::vector<std::weak_ptr<CDcomConnection>> connections_;
};

}  // namespace platform::dcom
