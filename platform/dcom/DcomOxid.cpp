/*
 * Carries this process's calls to one remote exporter along two paths: Call waits for the answer,
 * while Queue hands the request to a sender thread that discards it. Both meet in Send, which
 * connects on first use and then shares that one connection. A transport failure sets dead_ for
 * good, which empties the queue and turns later calls away. lock_ guards the queue, the flags and
 * the manager map, connectLock_ the making of the connection. Send may call MarkDead, which takes
 * lock_, while it holds connectLock_, so taking connectLock_ under lock_ could deadlock.
 */
#include "platform/dcom/DcomOxid.h"

#include <chrono>

#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomProxyManager.h"
#include "platform/dcom/Orpc.h"
#include "platform/trace/TraceSink.h"

namespace platform::dcom {

namespace {

// Traced: the first data change dropped, then every this many.
constexpr std::size_t kDropTraceEvery = 1000;
// Sent stubs kept for the callers' next ones, up to this many bytes: a burst of updates finds
// its buffers grown already.
constexpr std::size_t kSpareBytes = 4 * 1024 * 1024;

}  // namespace

CDcomOxid::CDcomOxid(SOxidEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

CDcomOxid::~CDcomOxid() { Close(); }

void CDcomOxid::Close() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing_ = true;
    queue_.clear();
    changed_.notify_all();
  }
  {
    std::lock_guard<std::mutex> guard(connectLock_);
    if (connection_) connection_->Close();
  }
  // Joined with lock_ free, because the sender must take it again to see closing_ and finish.
  // Queue refuses calls once closing_ is set, so no new sender starts meanwhile.
  if (sender_.joinable() && sender_.get_id() != std::this_thread::get_id()) sender_.join();
}

bool CDcomOxid::Dead() {
  std::lock_guard<std::mutex> guard(lock_);
  return dead_;
}

std::size_t CDcomOxid::Pending() {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size() + (sending_ ? 1 : 0);
}

std::size_t CDcomOxid::Dropped() {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}

// Only the first failure gets past the dead_ test, so the trace appears once; a failure during
// Close sets the flag without a trace. The notification lets a waiting Drain return.
void CDcomOxid::MarkDead(HRESULT why) {
  std::lock_guard<std::mutex> guard(lock_);
  if (dead_) return;
  dead_ = true;
  queue_.clear();
  changed_.notify_all();
  if (closing_) return;
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(why));
  platform::trace::TraceSink::Instance().Write(
      {}, "DCOM calls to " + endpoint_.address + "[" + std::to_string(endpoint_.port) + "] failed (" + code +
              "): its objects are treated as disconnected");
}

HRESULT CDcomOxid::Send(REFIID iid, WORD opnum, const GUID& ipid, const std::vector<BYTE>& stub, SNdrReply* reply) {
  CDcomClientConnection* connection = nullptr;
  {
    std::lock_guard<std::mutex> guard(connectLock_);
    if (!connection_) {
      const HRESULT hr =
          CDcomClientConnection::Connect(endpoint_.address, endpoint_.port, endpoint_.auth, endpoint_.timeoutMs, &connection_);
      if (FAILED(hr)) {
        MarkDead(hr);
        return hr;
      }
    }
    // connection_ is not replaced once made, so the pointer stays good after the lock is released,
    // and a slow call does not keep Close from reaching the connection.
    connection = connection_.get();
  }
  const HRESULT hr = connection->Call(iid, opnum, &ipid, stub, reply);
  // A call can fail on a connection that still works; that failure belongs to the call alone and
  // leaves the exporter usable.
  if (FAILED(hr) && connection->Broken()) MarkDead(hr);
  return hr;
}

HRESULT CDcomOxid::Call(REFIID iid, WORD opnum, const GUID& ipid, const std::vector<BYTE>& stub, SNdrReply* reply) {
  if (Dead()) return RPC_E_DISCONNECTED;
  return Send(iid, opnum, ipid, stub, reply);
}

HRESULT CDcomOxid::Queue(REFIID iid, WORD opnum, const GUID& ipid, std::vector<BYTE>& stub, bool dataChange) {
  std::lock_guard<std::mutex> guard(lock_);
  if (dead_ || closing_) return RPC_E_DISCONNECTED;
  if (queue_.size() >= endpoint_.queueBound) {
    // With a bound of 3 and a data change, a release and a data change queued, the first entry
    // goes and the new call joins the end, so the rest keep their order. With no data change
    // queued, the new call is refused and its stub stays as it was.
    const auto oldest =
        std::find_if(queue_.begin(), queue_.end(), [](const SQueued& queued) { return queued.dataChange; });
    if (oldest == queue_.end()) return E_OUTOFMEMORY;
    queue_.erase(oldest);
    // The count before the increment is tested, so drops 1, 1001 and 2001 are traced.
    if (dropped_++ % kDropTraceEvery == 0)
      platform::trace::TraceSink::Instance().Write(
          {}, "DCOM callbacks to " + endpoint_.address + " fall behind: " + std::to_string(dropped_) +
                  " data change(s) dropped, the oldest first");
  }
  queue_.push_back({iid, opnum, ipid, std::move(stub), dataChange});
  stub.clear();
  if (!spares_.empty()) {
    stub.swap(spares_.back());
    spares_.pop_back();
    // After the swap stub has the spare's capacity, the same amount SendQueued added for it, so
    // the total stays exact.
    spareBytes_ -= stub.capacity();
  }
  if (!sender_.joinable()) sender_ = std::thread([this] { SendQueued(); });
  changed_.notify_all();
  return S_OK;
}

void CDcomOxid::SendQueued() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return closing_ || !queue_.empty(); });
    if (closing_) return;
    SQueued call = std::move(queue_.front());
    queue_.pop_front();
    // Set before the lock is released, so that Pending and Drain still count the call that has
    // left the queue.
    sending_ = true;
    guard.unlock();
    SNdrReply reply;
    Send(call.iid, call.opnum, call.ipid, call.stub, &reply);
    guard.lock();
    if (spareBytes_ + call.stub.capacity() <= kSpareBytes) {
      spareBytes_ += call.stub.capacity();
      spares_.push_back(std::move(call.stub));
    }
    sending_ = false;
    changed_.notify_all();
  }
}

bool CDcomOxid::Drain(DWORD timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // A dead or closing exporter ends the wait with true as well, so true does not prove that the
  // calls arrived.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this] { return closing_ || dead_ || (queue_.empty() && !sending_); });
}

HRESULT CDcomOxid::RemQueryInterface(const GUID& ipid, REFIID iid, SStdObjRef* std) {
  CNdrWriter request;
  WriteOrpcThis(request);
  request.PutGuid(ipid);
  request.Put<DWORD>(1);  // references asked for
  request.Put<WORD>(1);
  request.Put<DWORD>(1);
  request.PutGuid(iid);
  SNdrReply reply;
  HRESULT hr = Call(IID_IRemUnknown, CDcomObjectServices::kRemQueryInterface, endpoint_.remUnknown, request.Bytes(),
                    &reply);
  if (FAILED(hr)) return hr;
  CNdrReader reader(reply.bytes.data(), reply.bytes.size(), reply.bigEndian);
  bool present = false;
  HRESULT result = E_NOINTERFACE;
  DWORD count = 0;
  if (!ReadOrpcThat(reader) || !reader.GetPointer(present)) return RPC_E_INVALID_DATA;
  // Each result takes at least 48 bytes: a 4-byte HRESULT, 4 of padding and a 40-byte STDOBJREF.
  // That is why the reader aligns to 8 first.
  if (present && (!reader.GetCount(count, 48) || count != 1 || !reader.Align(8) || !reader.Get(result) ||
                  !ReadStdObjRef(reader, std)))
    return RPC_E_INVALID_DATA;
  if (!reader.Get(hr)) return RPC_E_INVALID_DATA;
  // The call's own error is tested before the missing array, so a server that fails without
  // results has its code passed on.
  if (FAILED(hr)) return hr;
  if (!present) return RPC_E_INVALID_DATA;
  return result;
}

void CDcomOxid::RemRelease(const GUID& ipid, DWORD refs) {
  if (refs == 0) return;
  CNdrWriter request;
  WriteOrpcThis(request);
  request.Put<WORD>(1);
  request.Put<DWORD>(1);
  request.PutGuid(ipid);
  request.Put<DWORD>(refs);
  request.Put<DWORD>(0);
  Queue(IID_IRemUnknown, CDcomObjectServices::kRemRelease, endpoint_.remUnknown, request.Bytes(), false);
}

// The map holds plain pointers without references. TryAddRef runs under lock_, and a manager at
// zero must pass through ForgetManager, which needs the same lock, before it is deleted; a pointer
// found here is therefore still valid, and a dying one yields null.
CDcomProxyManager* CDcomOxid::FindManager(ULONGLONG oid) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = managers_.find(oid);
  return found != managers_.end() && found->second->TryAddRef() ? found->second : nullptr;
}

void CDcomOxid::AddManager(ULONGLONG oid, CDcomProxyManager* manager) {
  std::lock_guard<std::mutex> guard(lock_);
  managers_[oid] = manager;
}

void CDcomOxid::ForgetManager(ULONGLONG oid, CDcomProxyManager* manager) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = managers_.find(oid);
  // A new manager may have replaced a dying one under the same oid; comparing pointers keeps the
  // old one from erasing its successor.
  if (found != managers_.end() && found->second == manager) managers_.erase(found);
}

std::set<ULONGLONG> CDcomOxid::Oids() {
  std::lock_guard<std::mutex> guard(lock_);
  std::set<ULONGLONG> oids;
  for (const auto& [oid, manager] : managers_) oids.insert(oid);
  return oids;
}

}  // namespace platform::dcom
