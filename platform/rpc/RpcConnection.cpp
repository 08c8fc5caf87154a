/*
 * Runs one socket over which two processes call each other's objects. Call registers an
 * SPendingCall, sends the request and then either reads frames itself or waits while another
 * thread does; ReadLoop serves the peer's requests and delivers answers through Complete. The
 * holder of reading_ alone uses frames_, lock_ guards the call, proxy and release tables, and
 * writeLock_ keeps written frames whole. Object references enter and leave messages through
 * WriteObjRef and ReadObjRef. Shutdown ends the connection by completing the pending calls without
 * a reply.
 */
#include "platform/rpc/RpcConnection.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/com/ClassObjectWait.h"
#include "platform/com/ComObject.h"
#include "platform/dcom/DcomCaller.h"
#include "platform/rpc/CallPool.h"
#include "platform/rpc/ExportTable.h"
#include "platform/rpc/Frame.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/ProxyManager.h"

namespace platform::rpc {

namespace {

// The connection whose request this thread is serving, or null. It is set only through
// CCallerScope and read by CoQueryCallerIdentity.
thread_local CRpcConnection* t_caller = nullptr;
std::atomic<ULONGLONG> g_lastConnectionId{0};

// Upper bound, 1048576, for any number of references a peer names at once: in a release, an
// add-reference request or an exported object.
constexpr DWORD kMaxReleaseRefs = 1u << 20;

// Puts the earlier caller back instead of null, so that scopes may nest on one thread.
class CCallerScope {
 public:
  explicit CCallerScope(CRpcConnection* caller) : previous_(t_caller) { t_caller = caller; }
  ~CCallerScope() { t_caller = previous_; }
  CCallerScope(const CCallerScope&) = delete;
  CCallerScope& operator=(const CCallerScope&) = delete;

 private:
  CRpcConnection* previous_;
};

// An object reference starts with its kind: 0 is null, 1 an object exported by the sender, as
// written here, and 2 an object of the receiver coming home. ReadObjRef reads these fields in the
// same order; the last one is the single reference granted with the export.
void WriteExported(CRpcWriter& writer, ULONGLONG oid, ULONGLONG ipid, REFIID iid) {
  writer.Put<BYTE>(1);
  writer.Put<ULONGLONG>(CExportTable::Instance().ExporterId());
  writer.Put<ULONGLONG>(oid);
  writer.Put<ULONGLONG>(ipid);
  Codec<GUID>::Write(writer, iid);
  writer.Put<DWORD>(1);
}

}  // namespace

CRpcConnection* CurrentCaller() { return t_caller; }

CRpcConnection::CRpcConnection(int fd, SPeerCredentials peer)
    : fd_(fd), frames_(fd), peer_(std::move(peer)), id_(++g_lastConnectionId) {
  poll_ = epoll_create1(EPOLL_CLOEXEC);
  kick_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event socket{};
  socket.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  // The event data tells the two sources apart in AwaitReadable: 0 for the socket, 1 for the kick.
  socket.data.u32 = 0;
  epoll_event kick{};
  kick.events = EPOLLIN;
  kick.data.u32 = 1;
  // Both descriptors and both registrations are needed. If one fails, all are given up and poll_
  // stays at -1, which the other methods take as the sign for a single permanent reader thread.
  if (poll_ < 0 || kick_ < 0 || epoll_ctl(poll_, EPOLL_CTL_ADD, fd_, &socket) != 0 ||
      epoll_ctl(poll_, EPOLL_CTL_ADD, kick_, &kick) != 0) {
    if (poll_ >= 0) close(poll_);
    if (kick_ >= 0) close(kick_);
    poll_ = -1;
    kick_ = -1;
  }
  armed_ = poll_ >= 0;
  reading_ = poll_ < 0;  // without the wait the reader thread keeps the reading
}

// The socket is closed only here, when no thread holds the connection any more. Close merely shuts
// it down, so the descriptor's number cannot be reused while another thread still reads or writes
// it.
CRpcConnection::~CRpcConnection() {
  if (poll_ >= 0) close(poll_);
  if (kick_ >= 0) close(kick_);
  close(fd_);
}

std::shared_ptr<CRpcConnection> CRpcConnection::Start(int fd, SPeerCredentials peer) {
  std::shared_ptr<CRpcConnection> connection(new CRpcConnection(fd, std::move(peer)));
  // The thread owns a reference, so the connection lives at least until ReadLoop returns, even if
  // the caller drops its own.
  std::thread([connection] { connection->ReadLoop(); }).detach();
  return connection;
}

void CRpcConnection::Close() { shutdown(fd_, SHUT_RDWR); }

void CRpcConnection::WaitClosed() {
  std::unique_lock<std::mutex> guard(lock_);
  // finished_ is set at the very end of Shutdown, so on return the peer's exports have been
  // dropped as well.
  changed_.wait(guard, [this] { return finished_; });
}

// Needs lock_ held. The socket is disarmed so that the bytes the new reader is about to take do
// not wake the waiting threads for nothing.
bool CRpcConnection::TakeReadingLocked() {
  if (reading_) return false;
  reading_ = true;
  if (armed_) Arm(false);
  return true;
}

void CRpcConnection::ReleaseReadingLocked() {
  if (poll_ < 0) return;  // the reader thread keeps it
  reading_ = false;
  // Frames already in the buffer or a broken stream raise no socket event: a reading thread is
  // kicked to take them.
  if (broken_ || frames_.Buffered()) Kick();
  if (!broken_) Arm(true);
  if (readWaiters_ != 0) changed_.notify_all();
}

// One-shot arming lets an event wake a single thread, after which the socket stays quiet until it
// is armed again. Called under lock_, since armed_ must match what epoll was told.
void CRpcConnection::Arm(bool armed) {
  epoll_event socket{};
  socket.events = armed ? EPOLLIN | EPOLLRDHUP | EPOLLONESHOT : EPOLLONESHOT;
  socket.data.u32 = 0;
  armed_ = epoll_ctl(poll_, EPOLL_CTL_MOD, fd_, &socket) == 0 && armed;
  // Not armed (no memory for it): a reading thread is kicked to look instead.
  if (armed && !armed_) Kick();
}

void CRpcConnection::Kick() {
  const uint64_t one = 1;
  (void)!write(kick_, &one, sizeof(one));
}

// Returns true only if the socket itself fired. A kick alone gives false, and so does an
// interrupted wait, whose count of -1 skips the loop.
bool CRpcConnection::AwaitReadable() {
  epoll_event events[2];
  const int count = epoll_wait(poll_, events, 2, -1);
  bool socket = false;
  for (int i = 0; i < count; ++i) {
    if (events[i].data.u32 == 1) {
      uint64_t kicks = 0;
      (void)!read(kick_, &kicks, sizeof(kicks));
    } else {
      socket = true;
    }
  }
  return socket;
}

// Run by several threads at once. Each waits for the socket, takes the reading, handles frames and
// gives the reading back; a thread returns early when kMaxWaiters others already wait, and goes
// through Shutdown when the stream ends.
void CRpcConnection::ReadLoop() {
  SFrameHeader header;
  std::vector<BYTE> body;
  // Frames already buffered are taken without giving the reading back in between.
  bool more = false;
  for (;;) {
    if (poll_ >= 0 && !more) {
      waiting_.fetch_add(1);
      const bool fired = AwaitReadable();
      waiting_.fetch_sub(1);
      {
        std::lock_guard<std::mutex> guard(lock_);
        // The event disarmed the socket. Should a caller have armed it again meanwhile, the
        // next event only wakes a waiting thread once more.
        if (fired) armed_ = false;
        if (broken_ || shutDown_) {
          // The other waiting threads leave too, each woken by the one before it.
          Kick();
          break;
        }
        if (!TakeReadingLocked()) {
          if (waiting_.load() >= kMaxWaiters) return;  // enough threads wait on this connection
          continue;  // a caller reads
        }
      }
      // A wake-up whose data a caller has read meanwhile finds nothing: the reading goes back.
      if (!frames_.Ready()) {
        std::lock_guard<std::mutex> guard(lock_);
        ReleaseReadingLocked();
        if (waiting_.load() >= kMaxWaiters) return;
        continue;
      }
    }
    // From here the thread holds the reading, so it may use frames_ without lock_.
    if (!frames_.Read(header, body)) break;
    if (header.kind == EFrameKind::kRequest && header.callId != 0) {
      if (poll_ >= 0) {
        // Leader and followers: the reading goes back to the threads waiting on the socket and this
        // thread serves the call, so that the call waits for no thread to wake up. Without a
        // waiting thread one is started, so that a call that blocks never holds up the frames
        // behind it.
        {
          std::lock_guard<std::mutex> guard(lock_);
          ReleaseReadingLocked();
        }
        if (waiting_.load() == 0) CCallPool::Instance().Post([self = shared_from_this()] { self->ReadLoop(); });
        ServeRequest(header.callId, body);
        if (waiting_.load() >= kMaxWaiters) return;
        body = {};
        more = false;
        continue;
      }
      // Without epoll this is the only reader, so it must not serve the call itself: a call that
      // waits for an answer of its own would wait for this very thread.
      CCallPool::Instance().Post(
          [self = shared_from_this(), callId = header.callId, request = std::move(body)] {
            self->ServeRequest(callId, request);
          });
    } else if (header.kind == EFrameKind::kResponse) {
      // An answer to a call nobody is waiting for means the two sides no longer agree, and the
      // connection ends.
      if (!Complete(header.callId, body, false)) break;
    } else if (header.kind == EFrameKind::kRelease) {
      PostRelease(body);
    } else {
      break;  // a greeting again, or a request without a call id
    }
    body = {};
    more = frames_.Buffered();
    if (!more) {
      std::lock_guard<std::mutex> guard(lock_);
      ReleaseReadingLocked();
    }
  }
  Shutdown();
}

// Hands an answer to the waiting Call. own says that the reading thread is the waiting one, which
// needs no notification.
bool CRpcConnection::Complete(DWORD callId, std::vector<BYTE>& body, bool own) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto waiting =
      std::find_if(pending_.begin(), pending_.end(), [callId](const auto& p) { return p.first == callId; });
  // An answer holds at least an HRESULT. Refusing shorter ones also lets Call take an empty reply
  // as a sign that none came.
  if (waiting == pending_.end() || body.size() < sizeof(HRESULT)) return false;
  waiting->second->reply = std::move(body);
  waiting->second->done = true;
  if (!own) changed_.notify_all();
  return true;
}

// Released references are given back on the pool, so the reader can go on with the next frame. A
// malformed list closes the connection.
void CRpcConnection::PostRelease(std::vector<BYTE>& body) {
  CCallPool::Instance().Post([self = shared_from_this(), released = std::move(body)] {
    if (!self->ServeRelease(released)) self->Close();
  });
}

// Reads frames on behalf of a caller until its own answer arrives, delivering other callers'
// answers on the way. The caller must hold the reading but not lock_, which Complete takes. False
// means the stream is of no more use.
bool CRpcConnection::ReadForCall(DWORD callId) {
  SFrameHeader header;
  std::vector<BYTE> body;
  for (;;) {
    if (!frames_.Read(header, body)) return false;
    if (header.kind == EFrameKind::kRequest && header.callId != 0) {
      // This thread waits for its answer: the request goes to the pool.
      CCallPool::Instance().Post([self = shared_from_this(), callId = header.callId, request = std::move(body)] {
        self->ServeRequest(callId, request);
      });
    } else if (header.kind == EFrameKind::kResponse) {
      if (!Complete(header.callId, body, header.callId == callId)) return false;
      if (header.callId == callId) return true;
    } else if (header.kind == EFrameKind::kRelease) {
      PostRelease(body);
    } else {
      return false;
    }
    body = {};
  }
}

// Several threads may get here; the first does the work and the others return at shutDown_. The
// socket is shut down first, which ends any read or write still blocked on it.
void CRpcConnection::Shutdown() {
  shutdown(fd_, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return;
    shutDown_ = true;
    if (poll_ >= 0) Kick();  // the threads waiting on the socket leave
    closed_.store(true, std::memory_order_release);
    reading_ = true;  // nobody reads any more
    // Done with an empty reply: each waiting Call wakes up and returns RPC_E_DISCONNECTED.
    for (auto& [callId, call] : pending_) call->done = true;
    releases_.clear();
    changed_.notify_all();
  }
  // Runs without lock_, because objects let go here may hold proxies, whose release enters
  // ForgetProxyManager and QueueRelease and needs that lock.
  CExportTable::Instance().DropPeer(id_);
  std::lock_guard<std::mutex> guard(lock_);
  finished_ = true;
  changed_.notify_all();
}

bool CRpcConnection::Send(int kind, DWORD callId, const std::vector<BYTE>& body) {
  // A lock of its own, so that a write blocked on a full socket does not keep answers from being
  // delivered under lock_.
  std::lock_guard<std::mutex> guard(writeLock_);
  if (IsClosed()) return false;
  return WriteFrame(fd_, static_cast<EFrameKind>(kind), callId, body.data(), body.size());
}

HRESULT CRpcConnection::Call(ULONGLONG ipid, DWORD method, const CRpcWriter& request, std::vector<BYTE>& reply) {
  // The target goes before the arguments in the same send, without a copy of them.
  BYTE target[sizeof(ULONGLONG) + sizeof(DWORD)];
  std::memcpy(target, &ipid, sizeof(ipid));
  std::memcpy(target + sizeof(ipid), &method, sizeof(method));
  // Lives on this stack while pending_ points to it, so the entry must be removed before the
  // function returns.
  SPendingCall call;
  DWORD callId = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (IsClosed()) return RPC_E_DISCONNECTED;
    auto taken = [this](DWORD id) {
      return std::any_of(pending_.begin(), pending_.end(), [id](const auto& p) { return p.first == id; });
    };
    // Skips 0, which ReadLoop refuses as the id of a request, and ids still in use, so that an old
    // call that is still waiting cannot get a new one's answer once the counter has wrapped.
    do {
      callId = ++lastCallId_;
    } while (callId == 0 || taken(callId));
    // Registered before the request is sent; otherwise a quick answer could arrive with no entry
    // and end the connection.
    pending_.emplace_back(callId, &call);
  }
  bool sent = false;
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    sent = !IsClosed() && WriteFrame(fd_, EFrameKind::kRequest, callId, target, sizeof(target),
                                     request.Bytes().data(), request.Bytes().size());
  }
  std::unique_lock<std::mutex> guard(lock_);
  while (sent && !call.done) {
    // Another thread reads, or the stream is broken: the wait ends when the answer is delivered,
    // the reading comes free or Shutdown completes the call.
    if (reading_ || broken_) {
      ++readWaiters_;
      changed_.wait(guard);
      --readWaiters_;
      continue;
    }
    // Nobody reads, so this thread does it itself and gets its answer without being woken by
    // another one.
    TakeReadingLocked();
    guard.unlock();
    const bool read = ReadForCall(callId);
    guard.lock();
    if (!read) {
      // A reading thread ends the connection; this call is answered then.
      broken_ = true;
      shutdown(fd_, SHUT_RDWR);
    }
    ReleaseReadingLocked();
  }
  const auto at = std::find_if(pending_.begin(), pending_.end(), [callId](const auto& p) { return p.first == callId; });
  if (at != pending_.end()) {
    *at = pending_.back();
    pending_.pop_back();
  }
  if (call.reply.empty()) return RPC_E_DISCONNECTED;
  reply = std::move(call.reply);
  return S_OK;
}

// Unreadable requests close the connection. Any other gets an answer, even if that is only a
// failing HRESULT.
void CRpcConnection::ServeRequest(DWORD callId, const std::vector<BYTE>& body) {
  CRpcReader reader(body.data(), body.size(), this);
  CRpcWriter reply(this);
  if (!Dispatch(reader, reply)) {
    Close();
    return;
  }
  Send(static_cast<int>(EFrameKind::kResponse), callId, reply.Bytes());
}

bool CRpcConnection::Dispatch(CRpcReader& reader, CRpcWriter& reply) {
  ULONGLONG ipid = 0;
  DWORD method = 0;
  // The same two fields that Call puts before the arguments.
  if (!reader.Get(ipid) || !reader.Get(method)) return false;
  if (ipid == kRemUnknownIpid) return ServeRemUnknown(method, reader, reply);
  CComPtr<IUnknown> itf;
  CComPtr<IUnknown> identity;
  IID iid = IID_NULL;
  HRESULT hr = CExportTable::Instance().Find(ipid, id_, itf, iid, identity);
  if (SUCCEEDED(hr)) {
    if (auto* root = dynamic_cast<CComObjectRootBase*>(identity.p); root != nullptr && root->IsDisconnected())
      hr = RPC_E_DISCONNECTED;
  }
  const CInterfaceDescription* description = FindInterfaceDescription(iid);
  // The method number comes from the peer and is checked here before it indexes the stub table.
  if (SUCCEEDED(hr) && (description == nullptr || method >= description->methodCount)) hr = RPC_E_INVALIDMETHOD;
  if (FAILED(hr)) {
    reply.Put<HRESULT>(hr);
    return true;
  }
  // For the length of the stub the object can ask who is calling. itf and identity keep it alive
  // meanwhile.
  CCallerScope scope(this);
  return description->stubs[method](itf.p, reader, reply);
}

// Serves the calls addressed to the connection itself. Query and class-object requests find an
// object and share the export at the end, while an add-reference request answers on its own. False
// means malformed arguments.
bool CRpcConnection::ServeRemUnknown(DWORD method, CRpcReader& reader, CRpcWriter& reply) {
  CComPtr<IUnknown> object;
  IID iid = IID_NULL;
  HRESULT hr = S_OK;
  if (method == kRemQueryInterface) {
    ULONGLONG ipid = 0;
    if (!reader.Get(ipid) || !Codec<GUID>::Read(reader, iid) || !reader.AtEnd()) return false;
    CComPtr<IUnknown> itf;
    IID known = IID_NULL;
    hr = CExportTable::Instance().Find(ipid, id_, itf, known, object);
  } else if (method == kRemGetClassObject) {
    CLSID clsid = CLSID_NULL;
    DWORD waitMilliseconds = 0;
    if (!Codec<GUID>::Read(reader, clsid) || !Codec<GUID>::Read(reader, iid) || !reader.Get(waitMilliseconds) ||
        !reader.AtEnd())
      return false;
    CCallerScope scope(this);
    hr = platform::com::WaitForClassObject(clsid, CLSCTX_LOCAL_SERVER, waitMilliseconds, std::addressof(object));
  } else if (method == kRemAddRef) {
    ULONGLONG ipid = 0;
    DWORD refs = 0;
    if (!reader.Get(ipid) || !reader.Get(refs) || refs == 0 || refs > kMaxReleaseRefs || !reader.AtEnd()) return false;
    reply.Put<HRESULT>(CExportTable::Instance().AddRef(id_, ipid, refs));
    return true;
  } else {
    hr = RPC_E_INVALIDMETHOD;
  }
  ULONGLONG oid = 0;
  ULONGLONG ipid = 0;
  if (SUCCEEDED(hr)) hr = CExportTable::Instance().Export(object, iid, id_, &oid, &ipid);
  // The reference follows only a successful HRESULT, which is how CallForObject reads it.
  reply.Put<HRESULT>(hr);
  if (SUCCEEDED(hr)) WriteExported(reply, oid, ipid, iid);
  return true;
}

bool CRpcConnection::ServeRelease(const std::vector<BYTE>& body) {
  CRpcReader reader(body.data(), body.size(), this);
  DWORD count = 0;
  // Each entry takes 12 bytes, 8 for the id and 4 for the count. The reads in the loop go
  // unchecked because a failed one leaves refs at 0, which is refused.
  if (!reader.GetCount(count, sizeof(ULONGLONG) + sizeof(DWORD))) return false;
  for (DWORD i = 0; i < count; ++i) {
    ULONGLONG ipid = 0;
    DWORD refs = 0;
    reader.Get(ipid);
    reader.Get(refs);
    if (refs == 0 || refs > kMaxReleaseRefs) return false;
    CExportTable::Instance().Release(id_, ipid, refs);
  }
  return reader.AtEnd();
}

void CRpcConnection::QueueRelease(ULONGLONG ipid, DWORD refs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (IsClosed()) return;
  releases_.emplace_back(ipid, refs);
  // One flush is posted for all that gathers before it runs: three releases in quick succession
  // leave as a single frame with a count of 3.
  if (flushQueued_) return;
  flushQueued_ = true;
  CCallPool::Instance().Post([self = shared_from_this()] { self->FlushReleases(); });
}

void CRpcConnection::FlushReleases() {
  std::vector<std::pair<ULONGLONG, DWORD>> releases;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The list is taken and the flag cleared under the same lock, so a release queued later posts
    // a new flush and is not left behind.
    releases.swap(releases_);
    flushQueued_ = false;
  }
  if (releases.empty()) return;
  CRpcWriter body;
  body.Put<DWORD>(static_cast<DWORD>(releases.size()));
  for (const auto& [ipid, refs] : releases) {
    body.Put<ULONGLONG>(ipid);
    body.Put<DWORD>(refs);
  }
  // Call id 0, since a release is not answered.
  Send(static_cast<int>(EFrameKind::kRelease), 0, body.Bytes());
}

HRESULT CRpcConnection::WriteObjRef(CRpcWriter& writer, IUnknown* object, REFIID iid) {
  if (object == nullptr) {
    writer.Put<BYTE>(0);
    return S_OK;
  }
  CProxyManager* manager = dynamic_cast<CProxyManager*>(object);
  if (manager == nullptr) {
    // A proxy of a remote DCOM client (a sink passed on to another process) has a manager of
    // another kind: it is exported like any object of this process.
    if (auto* proxy = dynamic_cast<CInterfaceProxyBase*>(object); proxy != nullptr)
      manager = dynamic_cast<CProxyManager*>(proxy->manager);
  }
  // Only a proxy of this very connection refers to an object of the peer. One of another
  // connection is exported below like a local object, and calls to it pass through this process.
  if (manager != nullptr && manager->Connection() == this) {
    ULONGLONG ipid = 0;
    const HRESULT hr = manager->TakeReferenceToHandOn(&ipid);
    if (FAILED(hr)) {
      // The error is also kept in the writer, where Stub and CallLocal find it after the whole
      // message has been written.
      writer.SetError(hr);
      return hr;
    }
    writer.Put<BYTE>(2);
    writer.Put<ULONGLONG>(ipid);
    return S_OK;
  }
  ULONGLONG oid = 0;
  ULONGLONG ipid = 0;
  const HRESULT hr = CExportTable::Instance().Export(object, iid, id_, &oid, &ipid);
  if (FAILED(hr)) {
    writer.SetError(hr);
    return hr;
  }
  WriteExported(writer, oid, ipid, iid);
  return S_OK;
}

bool CRpcConnection::ReadObjRef(CRpcReader& reader, REFIID iid, void** object) {
  *object = nullptr;
  BYTE kind = 0;
  if (!reader.Get(kind)) return false;
  if (kind == 0) return true;
  if (kind == 2) {
    ULONGLONG ipid = 0;
    if (!reader.Get(ipid)) return false;
    CComPtr<IUnknown> itf;
    CComPtr<IUnknown> identity;
    IID known = IID_NULL;
    // The peer handed one of its references on with the object; a disconnected one arrives as null.
    if (FAILED(CExportTable::Instance().Find(ipid, id_, itf, known, identity))) return true;
    identity->QueryInterface(iid, object);
    // Takes back the one reference the peer gave up in TakeReferenceToHandOn.
    CExportTable::Instance().Release(id_, ipid, 1);
    return true;
  }
  ULONGLONG oxid = 0;
  ULONGLONG oid = 0;
  ULONGLONG ipid = 0;
  IID exported = IID_NULL;
  DWORD refs = 0;
  if (kind != 1 || !reader.Get(oxid) || !reader.Get(oid) || !reader.Get(ipid) ||
      !Codec<GUID>::Read(reader, exported) || !reader.Get(refs) || refs == 0 || refs > kMaxReleaseRefs)
    return reader.Fail();
  CProxyManager* manager = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = proxies_.find(oid);
    // TryAddRef fails for a manager whose last reference is just going. A new one then takes its
    // place in the table, and the old one's ForgetProxyManager finds another pointer there and
    // leaves it alone.
    if (found != proxies_.end() && found->second->TryAddRef()) {
      manager = found->second;
    } else {
      manager = new CProxyManager(shared_from_this(), oid);
      proxies_[oid] = manager;
    }
  }
  // Done after lock_ is released, because QueryInterface may make a remote call, and that takes
  // the lock itself.
  manager->AddInterface(exported, ipid, refs);
  manager->QueryInterface(iid, object);  // an interface it does not answer arrives as null
  // Drops the reference held by this function. If the query failed and nobody else uses the
  // manager, it goes away here and gives the new references back to the peer.
  manager->Release();
  return true;
}

void CRpcConnection::ForgetProxyManager(ULONGLONG oid, CProxyManager* manager) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = proxies_.find(oid);
  if (found != proxies_.end() && found->second == manager) proxies_.erase(found);
}

HRESULT CRpcConnection::RemoteQueryInterface(ULONGLONG ipid, REFIID iid, void** object) {
  CRpcWriter request(this);
  request.Put<ULONGLONG>(ipid);
  Codec<GUID>::Write(request, iid);
  return CallForObject(kRemQueryInterface, request, iid, object);
}

HRESULT CRpcConnection::RemoteGetClassObject(REFCLSID clsid, REFIID iid, DWORD waitMilliseconds, void** object) {
  CRpcWriter request(this);
  Codec<GUID>::Write(request, clsid);
  Codec<GUID>::Write(request, iid);
  request.Put<DWORD>(waitMilliseconds);
  return CallForObject(kRemGetClassObject, request, iid, object);
}

// The call's own failure, the peer's HRESULT and an unreadable answer, as RPC_E_INVALID_DATA, all
// come back through the one result.
HRESULT CRpcConnection::RemoteAddRef(ULONGLONG ipid, DWORD refs) {
  CRpcWriter request(this);
  request.Put<ULONGLONG>(ipid);
  request.Put<DWORD>(refs);
  std::vector<BYTE> reply;
  HRESULT hr = Call(kRemUnknownIpid, kRemAddRef, request, reply);
  if (FAILED(hr)) return hr;
  CRpcReader reader(reply.data(), reply.size(), this);
  return reader.Get(hr) && reader.AtEnd() ? hr : RPC_E_INVALID_DATA;
}

HRESULT CRpcConnection::CallForObject(DWORD method, const CRpcWriter& request, REFIID iid, void** object) {
  *object = nullptr;
  std::vector<BYTE> reply;
  HRESULT hr = Call(kRemUnknownIpid, method, request, reply);
  if (FAILED(hr)) return hr;
  CRpcReader reader(reply.data(), reply.size(), this);
  if (!reader.Get(hr)) return RPC_E_INVALID_DATA;
  if (FAILED(hr)) return hr;
  if (!ReadObjRef(reader, iid, object) || !reader.AtEnd()) return RPC_E_INVALID_DATA;
  // A null reference after a successful HRESULT is reported as a missing interface, so success
  // always comes with a pointer.
  return *object != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT WriteInterface(CRpcWriter& writer, IUnknown* object, REFIID iid) {
  // Without a connection there is no table to export the object to, so only null can be written.
  // ReadInterface accepts only null in that case too.
  if (writer.Connection() != nullptr) return writer.Connection()->WriteObjRef(writer, object, iid);
  if (object != nullptr) {
    writer.SetError(E_UNEXPECTED);
    return E_UNEXPECTED;
  }
  writer.Put<BYTE>(0);
  return S_OK;
}

bool ReadInterface(CRpcReader& reader, REFIID iid, void** object) {
  *object = nullptr;
  if (reader.Connection() != nullptr) return reader.Connection()->ReadObjRef(reader, iid, object);
  BYTE kind = 0;
  return reader.Get(kind) && (kind == 0 || reader.Fail());
}

}  // namespace platform::rpc

HRESULT CoQueryCallerIdentity(COCALLERIDENTITY* identity) {
  if (identity == nullptr) return E_POINTER;
  *identity = COCALLERIDENTITY{};
  // A DCOM caller is looked for first, then a local connection; with neither, the call came from
  // this process.
  if (const platform::dcom::SDcomCaller* remote = platform::dcom::CurrentDcomCaller(); remote != nullptr) {
    identity->remote = TRUE;
    // The name is cut so that the terminator still fits into the fixed array.
    const std::size_t length = std::min<std::size_t>(remote->user.size(), kMaxRemoteUserChars - 1);
    std::copy_n(remote->user.begin(), length, identity->remoteUser);
    identity->remoteUser[length] = L'\0';
    // A remote user has no local ids. All bits set is used because the 0 left by the
    // initialisation would read as root.
    identity->userId = static_cast<DWORD>(-1);
    identity->groupId = static_cast<DWORD>(-1);
    return S_OK;
  }
  const platform::rpc::CRpcConnection* caller = platform::rpc::CurrentCaller();
  if (caller == nullptr) {
    identity->inProcess = TRUE;
    return S_OK;
  }
  const platform::rpc::SPeerCredentials& peer = caller->Peer();
  identity->processId = static_cast<DWORD>(peer.pid);
  identity->userId = peer.uid;
  identity->groupId = peer.gid;
  identity->groups.assign(peer.groups.begin(), peer.groups.end());
  return S_OK;
}
