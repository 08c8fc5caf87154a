#pragma once
// An object exporter of another process as this process calls it: the endpoint and the remote
// unknown its resolver named, one outgoing connection (made at the first call), and an outgoing
// queue for the calls whose answers nobody waits for (callbacks), sent in order by a thread of
// its own so that a slow or unreachable peer holds up nothing but its own calls. The queue holds
// at most its bound; past it the oldest data change goes (traced). A call that fails on the
// transport (refused, timed out, cut) marks the exporter dead: every later call answers
// RPC_E_DISCONNECTED at once, as from a dead local peer.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dcom/DcomClientConnection.h"
#include "platform/dcom/ObjRef.h"

namespace platform::dcom {

class CDcomProxyManager;

struct SOxidEndpoint {
  ULONGLONG oxid = 0;
  std::string address;
  WORD port = 0;
  GUID remUnknown{};
  SClientAuth auth;
  DWORD timeoutMs = 10000;
  std::size_t queueBound = 10000;
  std::string resolverAddress;  // where the exporter was resolved, and its objects are pinged
  WORD resolverPort = 0;
};

class CDcomOxid {
 public:
  explicit CDcomOxid(SOxidEndpoint endpoint);
  ~CDcomOxid();
  CDcomOxid(const CDcomOxid&) = delete;
  CDcomOxid& operator=(const CDcomOxid&) = delete;

  const SOxidEndpoint& Endpoint() const { return endpoint_; }
  HRESULT Call(REFIID iid, WORD opnum, const GUID& ipid, const std::vector<BYTE>& stub, SNdrReply* reply);
  // A call sent later, in order; dataChange marks one that may be dropped when the queue is full.
  // Takes stub, and leaves in it the buffer of a call already sent, for the caller's next one.
  HRESULT Queue(REFIID iid, WORD opnum, const GUID& ipid, std::vector<BYTE>& stub, bool dataChange);
  // Waits until the queue is empty (sent or failed); false after timeoutMs.
  bool Drain(DWORD timeoutMs);
  HRESULT RemQueryInterface(const GUID& ipid, REFIID iid, SStdObjRef* std);
  void RemRelease(const GUID& ipid, DWORD refs);
  bool Dead();
  std::size_t Pending();
  std::size_t Dropped();
  // Ends the connection and the sender; queued calls are dropped.
  void Close();

  // The identity of one of the exporter's objects with a reference, if it is still alive here.
  CDcomProxyManager* FindManager(ULONGLONG oid);
  void AddManager(ULONGLONG oid, CDcomProxyManager* manager);
  void ForgetManager(ULONGLONG oid, CDcomProxyManager* manager);
  // The object ids of the exporter's objects that have a proxy here.
  std::set<ULONGLONG> Oids();

 private:
  struct SQueued {
    IID iid;
    WORD opnum;
    GUID ipid;
    std::vector<BYTE> stub;
    bool dataChange;
  };
  HRESULT Send(REFIID iid, WORD opnum, const GUID& ipid, const std::vector<BYTE>& stub, SNdrReply* reply);
  void SendQueued();
  void MarkDead(HRESULT why);

  const SOxidEndpoint endpoint_;
  std::mutex connectLock_;  // making the connection
  std::unique_ptr<CDcomClientConnection> connection_;
  std::mutex lock_;  // guards what follows
  std::condition_variable changed_;
  std::deque<SQueued> queue_;
  std::vector<std::vector<BYTE>> spares_;  // stubs sent, to be written again
  std::size_t spareBytes_ = 0;             // their capacity
  bool sending_ = false;  // the sender holds a call taken off the queue
  bool dead_ = false;
  bool closing_ = false;
  std::size_t dropped_ = 0;
  std::map<ULONGLONG, CDcomProxyManager*> managers_;
  std::thread sender_;
};

}  // namespace platform::dcom
