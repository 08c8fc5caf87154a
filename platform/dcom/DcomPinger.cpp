/*
 * Keeps a remote resolver's ping set in step with the object ids held here. Ping compares the
 * wanted ids with pinged_, the last set the resolver confirmed, and sends either a short ping or
 * the difference. setId_ is 0 until the resolver has assigned a set. No lock guards this state, so
 * calls must come one at a time.
 */
#include "platform/dcom/DcomPinger.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/dcom/ObjectResolver.h"
#include "platform/dcom/PingSets.h"

namespace platform::dcom {

namespace {

// An empty list goes out as a null pointer, without a count or elements.
void PutOids(CNdrWriter& request, const std::vector<ULONGLONG>& oids) {
  request.PutPointer(!oids.empty(), [&request, &oids] {
    request.Put<DWORD>(static_cast<DWORD>(oids.size()));
    for (ULONGLONG oid : oids) request.Put<ULONGLONG>(oid);
  });
  request.FlushDeferred();
}

}  // namespace

CDcomPinger::CDcomPinger(std::string address, WORD port, SClientAuth auth, DWORD timeoutMs)
    : address_(std::move(address)), port_(port), auth_(std::move(auth)), timeoutMs_(timeoutMs) {}

// Connects on the first call and again once the connection has broken, so one failure does not
// stop later pings.
HRESULT CDcomPinger::Call(WORD opnum, const std::vector<BYTE>& request, SNdrReply* reply) {
  if (!connection_ || connection_->Broken()) {
    connection_.reset();
    const HRESULT hr = CDcomClientConnection::Connect(address_, port_, auth_, timeoutMs_, &connection_);
    if (FAILED(hr)) return hr;
  }
  return connection_->Call(kObjectExporterSyntax.uuid, opnum, nullptr, request, reply);
}

HRESULT CDcomPinger::ComplexPing(const std::set<ULONGLONG>& oids) {
  std::vector<ULONGLONG> add;
  std::vector<ULONGLONG> remove;
  // Both sets are sorted, as set_difference needs. With 1, 2, 3 confirmed and 2, 3, 4 wanted, add
  // gets 4 and remove gets 1.
  std::set_difference(oids.begin(), oids.end(), pinged_.begin(), pinged_.end(), std::back_inserter(add));
  std::set_difference(pinged_.begin(), pinged_.end(), oids.begin(), oids.end(), std::back_inserter(remove));
  CNdrWriter request;
  request.Put<ULONGLONG>(setId_);
  request.Put<WORD>(++sequence_);
  request.Put<WORD>(static_cast<WORD>(add.size()));
  request.Put<WORD>(static_cast<WORD>(remove.size()));
  PutOids(request, add);
  PutOids(request, remove);
  SNdrReply reply;
  const HRESULT hr = Call(CObjectResolver::kComplexPing, request.Bytes(), &reply);
  if (FAILED(hr)) return hr;
  CNdrReader reader(reply.bytes.data(), reply.bytes.size(), reply.bigEndian);
  ULONGLONG setId = 0;
  WORD backOff = 0;
  DWORD status = 0;
  if (!reader.Get(setId) || !reader.Get(backOff) || !reader.Get(status)) return RPC_E_INVALID_DATA;
  if (status != 0) return HRESULT_FROM_WIN32(static_cast<LONG>(status));
  if (setId == 0) return RPC_E_INVALID_DATA;
  // State changes only after a confirmed answer; after a failure the next ping works out the same
  // difference again.
  setId_ = setId;
  pinged_ = oids;
  return S_OK;
}

HRESULT CDcomPinger::SimplePing() {
  CNdrWriter request;
  request.Put<ULONGLONG>(setId_);
  SNdrReply reply;
  const HRESULT hr = Call(CObjectResolver::kSimplePing, request.Bytes(), &reply);
  if (FAILED(hr)) return hr;
  CNdrReader reader(reply.bytes.data(), reply.bytes.size(), reply.bigEndian);
  DWORD status = 0;
  if (!reader.Get(status)) return RPC_E_INVALID_DATA;
  return status == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<LONG>(status));
}

HRESULT CDcomPinger::Ping(const std::set<ULONGLONG>& oids) {
  // The wire counts are WORDs. Since pinged_ only takes sets that passed this test, the count of
  // removed ids fits too.
  if (oids.size() > 0xFFFF) return E_INVALIDARG;
  // Converted the same way as the status in both pings, so the comparison below matches exactly
  // that answer; other failures keep the set.
  const HRESULT unknownSet = HRESULT_FROM_WIN32(static_cast<LONG>(kOrInvalidSet));
  HRESULT hr = setId_ != 0 && oids == pinged_ ? SimplePing() : ComplexPing(oids);
  if (hr != unknownSet) return hr;
  // The resolver dropped the set (it restarted, or pings were missed): a new one holds them all.
  setId_ = 0;
  pinged_.clear();
  return ComplexPing(oids);
}

}  // namespace platform::dcom
