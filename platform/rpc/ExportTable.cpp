/*
 * Keeps the process's table of exported COM objects and counts, per peer, the references held on
 * each exported interface. Export adds objects and interfaces to two maps that refer to each other
 * by id, and the peer-driven calls look an interface up by its id and adjust that peer's count.
 * When an interface's last peer goes, Remove takes it out, and the object's entry goes with its
 * last interface. One mutex guards both maps, and COM references leaving the table are handed to
 * the caller's list so they are released after unlocking.
 */
#include "platform/rpc/ExportTable.h"

#include <random>

#include "platform/com/ComObject.h"

namespace platform::rpc {

namespace {
ULONGLONG RandomId() {
  std::random_device device;
  // Each draw gives 32 bits, so two are joined to fill the 64-bit id.
  return (static_cast<ULONGLONG>(device()) << 32) | device();
}
}  // namespace

CExportTable& CExportTable::Instance() {
  static CExportTable* table = new CExportTable();  // outlives every thread that may still release
  return *table;
}

CExportTable::CExportTable() : exporterId_(RandomId()) {}

HRESULT CExportTable::Export(IUnknown* object, REFIID iid, ULONGLONG peer, ULONGLONG* oid, ULONGLONG* ipid) {
  // This pointer and itf are declared before the lock guard, so a reference the table does not
  // keep is released only after the mutex is free.
  CComPtr<IUnknown> identity;
  HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  if (FAILED(hr)) return hr;
  // An object that does not derive from CComObjectRootBase gives a null cast and skips this check.
  if (auto* root = dynamic_cast<CComObjectRootBase*>(identity.p); root != nullptr && root->IsDisconnected())
    return CO_E_OBJNOTCONNECTED;
  CComPtr<IUnknown> itf;
  hr = object->QueryInterface(iid, reinterpret_cast<void**>(&itf));
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> guard(lock_);
  SObject& entry = objects_[identity.p];
  // operator[] has just created an empty entry if the object was not in the table, and a null
  // identity tells that case apart.
  if (!entry.identity) {
    entry.identity = identity;
    // Objects and interfaces draw from one counter, so no id names both. Starting from 1, a first
    // export gets oid 2 and ipid 3, and a second interface of the same object gets ipid 4.
    entry.oid = ++lastId_;
  }
  for (ULONGLONG existing : entry.ipids) {
    SInterface& known = interfaces_[existing];
    if (known.iid != iid) continue;
    // A peer new to this interface starts from a zero count created here.
    ++known.refsByPeer[peer];
    *oid = entry.oid;
    *ipid = existing;
    return S_OK;
  }
  const ULONGLONG id = ++lastId_;
  interfaces_[id] = SInterface{entry.oid, iid, itf, {{peer, 1}}};
  entry.ipids.push_back(id);
  *oid = entry.oid;
  *ipid = id;
  return S_OK;
}

HRESULT CExportTable::Find(ULONGLONG ipid, ULONGLONG peer, CComPtr<IUnknown>& itf, IID& iid,
                           CComPtr<IUnknown>& identity) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = interfaces_.find(ipid);
  // An unknown id and an id held only by other peers get the same answer, so a peer cannot tell
  // them apart.
  if (found == interfaces_.end() || found->second.refsByPeer.count(peer) == 0) return RPC_E_DISCONNECTED;
  itf = found->second.itf;
  iid = found->second.iid;
  // The map is keyed by identity pointer, so finding an object by its oid takes a linear scan.
  for (const auto& [key, object] : objects_) {
    if (object.oid == found->second.oid) {
      identity = object.identity;
      break;
    }
  }
  return S_OK;
}

// References are moved to dropped instead of being released here: a final Release can run an
// object's destructor, and one that called back into the table would deadlock on the non-recursive
// mutex.
void CExportTable::Remove(ULONGLONG ipid, std::vector<CComPtr<IUnknown>>& dropped) {
  const auto found = interfaces_.find(ipid);
  if (found == interfaces_.end()) return;
  // Copied because erasing the interface entry invalidates found.
  const ULONGLONG oid = found->second.oid;
  dropped.push_back(std::move(found->second.itf));
  interfaces_.erase(found);
  for (auto object = objects_.begin(); object != objects_.end(); ++object) {
    if (object->second.oid != oid) continue;
    std::erase(object->second.ipids, ipid);
    if (object->second.ipids.empty()) {
      dropped.push_back(std::move(object->second.identity));
      objects_.erase(object);
    }
    return;
  }
}

HRESULT CExportTable::AddRef(ULONGLONG peer, ULONGLONG ipid, DWORD refs) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = interfaces_.find(ipid);
  if (found == interfaces_.end()) return RPC_E_DISCONNECTED;
  const auto held = found->second.refsByPeer.find(peer);
  if (held == found->second.refsByPeer.end()) return RPC_E_DISCONNECTED;
  held->second += refs;
  return S_OK;
}

void CExportTable::Release(ULONGLONG peer, ULONGLONG ipid, DWORD refs) {
  std::vector<CComPtr<IUnknown>> dropped;  // released after the lock is left
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = interfaces_.find(ipid);
  if (found == interfaces_.end()) return;
  auto held = found->second.refsByPeer.find(peer);
  if (held == found->second.refsByPeer.end()) return;
  // Giving back as many as are held, or more, ends the peer's hold instead of wrapping the
  // unsigned count: with 3 held, returning 2 leaves 1, while returning 3 or 5 erases the entry.
  if (held->second > refs) {
    held->second -= refs;
    return;
  }
  found->second.refsByPeer.erase(held);
  if (found->second.refsByPeer.empty()) Remove(ipid, dropped);
}

void CExportTable::DropPeer(ULONGLONG peer) {
  std::vector<CComPtr<IUnknown>> dropped;
  std::lock_guard<std::mutex> guard(lock_);
  // Ids are collected first because Remove erases from the map this loop is walking.
  std::vector<ULONGLONG> unused;
  for (auto& [ipid, entry] : interfaces_) {
    if (entry.refsByPeer.erase(peer) != 0 && entry.refsByPeer.empty()) unused.push_back(ipid);
  }
  for (ULONGLONG ipid : unused) Remove(ipid, dropped);
}

void CExportTable::DropPeerObject(ULONGLONG peer, ULONGLONG oid) {
  std::vector<CComPtr<IUnknown>> dropped;
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<ULONGLONG> unused;
  for (auto& [ipid, entry] : interfaces_) {
    if (entry.oid == oid && entry.refsByPeer.erase(peer) != 0 && entry.refsByPeer.empty()) unused.push_back(ipid);
  }
  for (ULONGLONG ipid : unused) Remove(ipid, dropped);
}

void CExportTable::Disconnect(IUnknown* identity) {
  std::vector<CComPtr<IUnknown>> dropped;
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = objects_.find(identity);
  if (found == objects_.end()) return;
  // A copy, since Remove edits the object's own list and destroys it along with the last id.
  const std::vector<ULONGLONG> ipids = found->second.ipids;
  for (ULONGLONG ipid : ipids) Remove(ipid, dropped);
}

DWORD CExportTable::RemoteReferences(IUnknown* identity) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = objects_.find(identity);
  if (found == objects_.end()) return 0;
  DWORD total = 0;
  for (ULONGLONG ipid : found->second.ipids) {
    // Indexing adds no entry here, because an object's id list and interfaces_ change together
    // under the lock.
    for (const auto& [peer, refs] : interfaces_[ipid].refsByPeer) total += refs;
  }
  return total;
}

}  // namespace platform::rpc
