// Client side of local-server activation: find the class's program, reach its server or start it
// with -Embedding, and ask it for the class object.

#include "platform/rpc/Activation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/kernel/text.h"
#include "platform/registry/registry.h"
#include "platform/rpc/Handshake.h"

extern char** environ;

namespace platform::rpc {

namespace {

using Clock = std::chrono::steady_clock;

// How often a starting client looks for the new server's socket.
constexpr auto kStartPoll = std::chrono::milliseconds(10);

HRESULT LocalServerCommand(REFCLSID clsid, std::string* command) {
  wchar_t clsidText[40];
  StringFromGUID2(clsid, clsidText, 40);
  const std::wstring path = std::wstring(L"CLSID\\") + clsidText + L"\\LocalServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  wchar_t value[4096];
  DWORD type = 0;
  DWORD size = sizeof(value) - sizeof(wchar_t);
  const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return REGDB_E_CLASSNOTREG;
  value[size / sizeof(wchar_t)] = L'\0';
  *command = platform::text::ToUtf8(value);
  return S_OK;
}

// Connections to servers by endpoint, kept while they live.
std::mutex g_connectionsLock;
std::map<std::string, std::shared_ptr<CRpcConnection>> g_connections;

std::shared_ptr<CRpcConnection> Connect(const std::string& socketPath, HRESULT* hr) {
  const int fd = ConnectSocket(socketPath);
  if (fd < 0) {
    // A socket this user may not open is a refusal; a missing or dead one asks for a new server.
    *hr = errno == EACCES || errno == EPERM ? E_ACCESSDENIED : CO_E_SERVER_EXEC_FAILURE;
    return nullptr;
  }
  SPeerCredentials peer;
  const std::size_t slash = socketPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : socketPath.substr(0, slash);
  if (!ReadPeerCredentials(fd, &peer) || !IsServerPeerAllowed(peer, folder)) {
    close(fd);
    *hr = E_ACCESSDENIED;
    return nullptr;
  }
  // A refusing server may close before the greeting arrives; its refusal is still there to read.
  SendHello(fd);
  *hr = ReceiveHello(fd, kActivationTimeoutMilliseconds);
  // A server that ends without greeting (it was dying) is as good as none: start or wait for another.
  if (*hr == RPC_E_DISCONNECTED) *hr = CO_E_SERVER_EXEC_FAILURE;
  if (FAILED(*hr)) {
    close(fd);
    return nullptr;
  }
  return CRpcConnection::Start(fd, std::move(peer));
}

// The lock file keeps two starting clients from starting two servers.
class CStartLock {
 public:
  explicit CStartLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  ~CStartLock() {
    if (fd_ >= 0) close(fd_);
  }
  CStartLock(const CStartLock&) = delete;
  CStartLock& operator=(const CStartLock&) = delete;
  bool Acquire(Clock::time_point deadline) {
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK || Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kStartPoll);
    }
    return true;
  }

 private:
  int fd_;
};

HRESULT StartServer(const std::vector<std::string>& command, pid_t* pid) {
  std::vector<std::string> words = command;
  words.push_back("-Embedding");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawn(pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return CO_E_SERVER_EXEC_FAILURE;
  // The child is reaped when it ends; nobody waits for its status.
  std::thread([child = *pid] { waitpid(child, nullptr, 0); }).detach();
  return S_OK;
}

std::shared_ptr<CRpcConnection> ConnectOrStart(const std::string& base, const std::vector<std::string>& command,
                                               Clock::time_point deadline, HRESULT* hr) {
  {
    std::lock_guard<std::mutex> guard(g_connectionsLock);
    const auto found = g_connections.find(base);
    if (found != g_connections.end() && !found->second->IsClosed()) return found->second;
  }
  // A running server is reached without the lock, which only starting needs.
  const std::string socketPath = base + ".sock";
  std::shared_ptr<CRpcConnection> connection = Connect(socketPath, hr);
  CStartLock lock(base + ".lock");
  if (!connection && *hr == CO_E_SERVER_EXEC_FAILURE) {
    if (!lock.Acquire(deadline)) return nullptr;
    connection = Connect(socketPath, hr);
  }
  if (!connection && *hr == CO_E_SERVER_EXEC_FAILURE) {
    pid_t pid = 0;
    if (FAILED(StartServer(command, &pid))) return nullptr;
    while (!connection && *hr == CO_E_SERVER_EXEC_FAILURE && Clock::now() < deadline) {
      // A program that ended without serving has failed; the reaper may already have taken it.
      if (kill(pid, 0) != 0) break;
      std::this_thread::sleep_for(kStartPoll);
      connection = Connect(socketPath, hr);
    }
  }
  if (!connection) {
    if (SUCCEEDED(*hr)) *hr = CO_E_SERVER_EXEC_FAILURE;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(g_connectionsLock);
  g_connections[base] = connection;
  return connection;
}

}  // namespace

HRESULT GetLocalServerClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return GetLocalServerService(clsid, clsid, riid, ppv);
}

HRESULT GetLocalServerService(REFCLSID clsid, REFCLSID serviceClass, REFIID riid, void** ppv) {
  std::string command;
  HRESULT hr = LocalServerCommand(clsid, &command);
  if (FAILED(hr)) return hr;
  const std::vector<std::string> words = SplitCommandLine(command);
  char program[PATH_MAX];
  if (words.empty() || realpath(words.front().c_str(), program) == nullptr || access(program, X_OK) != 0)
    return CO_E_SERVER_EXEC_FAILURE;
  std::string folder;
  std::string error;
  if (FAILED(RuntimeFolder(false, &folder, &error))) return CO_E_SERVER_EXEC_FAILURE;
  const std::string base = EndpointBase(folder, program);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kActivationTimeoutMilliseconds);
  for (;;) {
    std::shared_ptr<CRpcConnection> connection = ConnectOrStart(base, words, deadline, &hr);
    if (!connection) return hr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    hr = connection->RemoteGetClassObject(serviceClass, riid, static_cast<DWORD>(std::max<long long>(left, 0)), ppv);
    // A server that is ending: wait for it to go, then start a new one.
    if (hr != CO_E_SERVER_STOPPING && hr != RPC_E_DISCONNECTED) return hr;
    if (Clock::now() >= deadline) return CO_E_SERVER_EXEC_FAILURE;
    std::this_thread::sleep_for(kStartPoll);
  }
}

}  // namespace platform::rpc
