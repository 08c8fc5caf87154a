#pragma once
// One connection between two processes: both sides call and are called through it. One thread at
// a time reads the socket. A caller waiting for its answer reads it itself when no other thread
// is reading, so that the answer wakes the caller directly; otherwise one of the connection's
// reading threads, which sleep until the socket has data that no caller reads, takes the frames
// off. A reading thread serves a request itself once it has given the reading back to the others;
// releases run on the call pool; answers for other calls wake their callers. When
// the socket ends, every waiting call answers RPC_E_DISCONNECTED and every reference the peer held
// on this process's objects is released.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/callcontext.h"
#include "platform/rpc/Frame.h"
#include "platform/rpc/RpcReader.h"
#include "platform/rpc/RpcWriter.h"

namespace platform::rpc {

class CProxyManager;

struct SPeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

class CRpcConnection : public std::enable_shared_from_this<CRpcConnection> {
 public:
  // Takes over a connected socket whose greeting has been exchanged and starts reading.
  static std::shared_ptr<CRpcConnection> Start(int fd, SPeerCredentials peer);
  ~CRpcConnection();
  CRpcConnection(const CRpcConnection&) = delete;
  CRpcConnection& operator=(const CRpcConnection&) = delete;

  ULONGLONG Id() const { return id_; }
  const SPeerCredentials& Peer() const { return peer_; }
  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  // Ends the connection; a reading thread cleans up.
  void Close();
  // Waits until the connection has been cleaned up.
  void WaitClosed();

  // A call to the peer's interface pointer; reply is the answer's body.
  HRESULT Call(ULONGLONG ipid, DWORD method, const CRpcWriter& request, std::vector<BYTE>& reply);
  // One-way: references given back to the peer, sent batched.
  void QueueRelease(ULONGLONG ipid, DWORD refs);

  HRESULT WriteObjRef(CRpcWriter& writer, IUnknown* object, REFIID iid);
  bool ReadObjRef(CRpcReader& reader, REFIID iid, void** object);
  HRESULT RemoteQueryInterface(ULONGLONG ipid, REFIID iid, void** object);
  HRESULT RemoteAddRef(ULONGLONG ipid, DWORD refs);
  // The peer's class object; the peer waits up to waitMilliseconds for it to be registered.
  HRESULT RemoteGetClassObject(REFCLSID clsid, REFIID iid, DWORD waitMilliseconds, void** object);

  void ForgetProxyManager(ULONGLONG oid, CProxyManager* manager);

 private:
  enum ERemUnknownMethod : DWORD { kRemQueryInterface = 0, kRemGetClassObject = 1, kRemAddRef = 2 };
  struct SPendingCall {
    bool done = false;
    std::vector<BYTE> reply;
  };

  CRpcConnection(int fd, SPeerCredentials peer);
  // Threads waiting on the socket beyond which a thread that has served a call leaves.
  static constexpr unsigned kMaxWaiters = 2;
  void ReadLoop();
  // The reading of the socket, taken and given back under lock_. While nobody reads, the socket
  // is armed in the reading threads' wait, so that data no caller reads wakes one of them.
  bool TakeReadingLocked();
  void ReleaseReadingLocked();
  void Arm(bool armed);
  // Sleeps until the socket may have data or a reading thread is kicked; true for the socket.
  bool AwaitReadable();
  void Kick();
  // Reads frames for a waiting call until its answer has come; false when the stream is broken.
  bool ReadForCall(DWORD callId);
  // An answer to the call it names (own: the reading thread's own call, which needs no wake-up);
  // false for a call that is not waiting or an answer too short.
  bool Complete(DWORD callId, std::vector<BYTE>& body, bool own);
  void PostRelease(std::vector<BYTE>& body);
  // Ends the connection once, whichever of its threads finds the end first.
  void Shutdown();
  void ServeRequest(DWORD callId, const std::vector<BYTE>& body);
  // false: malformed, the connection ends.
  bool Dispatch(CRpcReader& reader, CRpcWriter& reply);
  bool ServeRemUnknown(DWORD method, CRpcReader& reader, CRpcWriter& reply);
  // A call to the peer's remote-unknown object that answers an object reference.
  HRESULT CallForObject(DWORD method, const CRpcWriter& request, REFIID iid, void** object);
  bool ServeRelease(const std::vector<BYTE>& body);
  void FlushReleases();
  bool Send(int kind, DWORD callId, const std::vector<BYTE>& body);

  const int fd_;
  CFrameReader frames_;  // used by the one thread that reads at a time
  // The reading threads' wait: the socket (one-shot) and its kick. Without them (they could not
  // be made) the one reader thread keeps the reading for itself.
  int poll_ = -1;
  int kick_ = -1;
  std::atomic<unsigned> waiting_{0};  // threads in (or on their way into) the wait
  const SPeerCredentials peer_;
  const ULONGLONG id_;
  std::atomic<bool> closed_{false};

  std::mutex writeLock_;  // one frame at a time; taken after lock_ never

  std::mutex lock_;  // guards what follows
  std::condition_variable changed_;
  DWORD lastCallId_ = 0;
  std::vector<std::pair<DWORD, SPendingCall*>> pending_;  // few at a time: a search costs less than a node
  bool reading_ = false;      // a thread reads the socket
  bool armed_ = false;        // the socket wakes a reading thread
  bool broken_ = false;       // a caller's read found the stream ended or malformed
  unsigned readWaiters_ = 0;  // callers waiting for the reading
  std::vector<std::pair<ULONGLONG, DWORD>> releases_;
  bool flushQueued_ = false;
  std::map<ULONGLONG, CProxyManager*> proxies_;  // by object id; a manager removes itself
  bool shutDown_ = false;                        // a thread has begun the cleanup
  bool finished_ = false;                        // the cleanup is done
};

// The connection of the call being served on this thread; null for calls made in the process.
CRpcConnection* CurrentCaller();

}  // namespace platform::rpc
