/*
 * Asks a remote resolver to create an object and turns the references it sends back into proxies.
 * CreateInstance connects, sends the bytes Request builds, has ReadAnswer check the reply against
 * the number of interfaces asked for, then unmarshals the references one by one. Failures surface
 * in layers: connection or call, malformed answer, overall result, and last a result per
 * interface.
 */
#include "platform/dcom/RemoteActivationClient.h"

#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/NdrReader.h"
#include "platform/dcom/NdrWriter.h"
#include "platform/dcom/ObjRef.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/dcom/Orpc.h"
#include "platform/dcom/RemoteActivator.h"

namespace platform::dcom {

namespace {

constexpr DWORD kImpersonationIdentify = 2;
constexpr DWORD kModeInstance = 0;

struct SAnswer {
  HRESULT hr = E_FAIL;
  std::vector<std::vector<BYTE>> objrefs;
  std::vector<HRESULT> results;
};

std::vector<BYTE> Request(REFCLSID clsid, const std::vector<IID>& iids) {
  CNdrWriter out;
  WriteOrpcThis(out);
  out.PutGuid(clsid);
  out.PutPointer(false, {});  // no object name
  out.PutPointer(false, {});  // no storage
  out.Put<DWORD>(kImpersonationIdentify);
  out.Put<DWORD>(kModeInstance);
  out.Put<DWORD>(static_cast<DWORD>(iids.size()));
  out.PutPointer(true, [&out, &iids] {
    out.Put<DWORD>(static_cast<DWORD>(iids.size()));
    for (const IID& iid : iids) out.PutGuid(iid);
  });
  // The flush places the interface ids here, ahead of the protocol sequences, which is the order
  // RemoteActivation reads them in.
  out.FlushDeferred();
  out.Put<WORD>(1);
  out.Put<DWORD>(1);
  out.Put<WORD>(kTowerTcp);
  return std::move(out.Bytes());
}

// The answer: the exporter's OXID, bindings, remote unknown, hint and version (all of which the
// references' resolution gives again), the overall result, then the references and their results.
bool ReadAnswer(const SNdrReply& reply, std::size_t count, SAnswer* answer) {
  CNdrReader in(reply.bytes.data(), reply.bytes.size(), reply.bigEndian);
  ULONGLONG oxid = 0;
  bool bindings = false;
  SDualStringArray array;
  GUID remUnknown{};
  DWORD hint = 0;
  WORD major = 0;
  WORD minor = 0;
  DWORD conformance = 0;
  if (!ReadOrpcThat(in) || !in.Get(oxid) || !in.GetPointer(bindings) || (bindings && !ReadDualStringArray(in, &array)) ||
      !in.GetGuid(remUnknown) || !in.Get(hint) || !in.Get(major) || !in.Get(minor) || !in.Get(answer->hr) ||
      !in.GetCount(conformance, 4) || conformance != count)
    return false;
  // The pointers of the whole array come before the bodies, so presence is noted first. With three
  // interfaces and the second null, three pointers are read, then the bodies of the first and
  // third, and objrefs[1] stays empty.
  std::vector<bool> present(count);
  for (std::size_t i = 0; i < count; ++i) {
    bool given = false;
    if (!in.GetPointer(given)) return false;
    present[i] = given;
  }
  answer->objrefs.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (present[i] && !ReadInterfaceBytes(in, &answer->objrefs[i])) return false;
  }
  if (!in.GetCount(conformance, 4) || conformance != count) return false;
  answer->results.resize(count);
  for (HRESULT& result : answer->results) {
    if (!in.Get(result)) return false;
  }
  DWORD status = 0;
  return in.Get(status) && status == 0;
}

}  // namespace

HRESULT CRemoteActivationClient::CreateInstance(const std::string& address, WORD port, const SClientAuth& auth,
                                                DWORD timeoutMs, REFCLSID clsid, const std::vector<IID>& iids,
                                                std::vector<CComPtr<IUnknown>>* objects,
                                                std::vector<HRESULT>* results) {
  if (objects == nullptr || results == nullptr) return E_POINTER;
  objects->clear();
  results->clear();
  // Past this point there is at least one interface, which the final (*results)[0] relies on.
  if (iids.empty()) return E_INVALIDARG;
  std::unique_ptr<CDcomClientConnection> connection;
  HRESULT hr = CDcomClientConnection::Connect(address, port, auth, timeoutMs, &connection);
  if (FAILED(hr)) return hr;
  SNdrReply reply;
  hr = connection->Call(kRemoteActivationSyntax.uuid, CRemoteActivator::kRemoteActivation, nullptr,
                        Request(clsid, iids), &reply);
  if (FAILED(hr)) return hr;
  SAnswer answer;
  if (!ReadAnswer(reply, iids.size(), &answer)) return RPC_E_INVALID_DATA;
  // An overall failure leaves both output vectors empty. A partial success such as
  // CO_S_NOTALLINTERFACES is not a failure code and goes on to the loop.
  if (FAILED(answer.hr)) return answer.hr;
  objects->resize(iids.size());
  *results = answer.results;
  bool any = false;
  for (std::size_t i = 0; i < iids.size(); ++i) {
    SObjRef objref;
    // The server's own failure is kept as this interface's result, and its object stays null.
    if (FAILED((*results)[i])) continue;
    if (!ParseObjRef(answer.objrefs[i], &objref) || objref.flags != kObjRefStandard) {
      (*results)[i] = RPC_E_INVALID_DATA;
      continue;
    }
    (*results)[i] = CDcomRemoteObjects::Instance().Unmarshal(objref, iids[i], address, auth.level,
                                                             reinterpret_cast<void**>(&(*objects)[i]));
    any = any || SUCCEEDED((*results)[i]);
  }
  // One usable proxy is enough to return the server's overall result, so callers look at results
  // for each interface. If two references arrive and neither can be unmarshaled, the first one's
  // failure is returned.
  return any ? answer.hr : (*results)[0];
}

}  // namespace platform::dcom
