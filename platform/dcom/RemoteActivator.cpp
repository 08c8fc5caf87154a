#include "platform/dcom/RemoteActivator.h"

#include <chrono>
#include <memory>

#include "platform/dcom/ObjRef.h"
#include "platform/dcom/Orpc.h"
#include "platform/kernel/text.h"
#include "platform/rpc/Activation.h"

namespace platform::dcom {

namespace {

constexpr GUID MakeComGuid(DWORD data1) { return {data1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }

constexpr IID IID_IActivationPropertiesOut = MakeComGuid(0x000001A3);
constexpr CLSID CLSID_ActivationPropertiesIn = MakeComGuid(0x00000338);
constexpr CLSID CLSID_ActivationPropertiesOut = MakeComGuid(0x00000339);
constexpr CLSID CLSID_InstantiationInfo = MakeComGuid(0x000001AB);
constexpr CLSID CLSID_PropsOutInfo = MakeComGuid(0x00000339);
constexpr CLSID CLSID_ScmReplyInfo = MakeComGuid(0x000001B6);
constexpr DWORD kMaxProperties = 64;
constexpr DWORD kMaxInterfaces = 0x8000;
constexpr DWORD kAuthnHintConnect = 2;
constexpr std::size_t kSerializationHeaders = 16;

// A property as type serialization version 1 writes it: the common and private headers, then its
// NDR padded to 8 bytes.
std::vector<BYTE> Serialized(std::vector<BYTE> ndr) {
  ndr.resize((ndr.size() + 7) & ~std::size_t{7}, 0);
  CNdrWriter writer;
  writer.Put<BYTE>(1);
  writer.Put<BYTE>(0x10);
  writer.Put<WORD>(8);
  writer.Put<DWORD>(0xcccccccc);
  writer.Put<DWORD>(static_cast<DWORD>(ndr.size()));
  writer.Put<DWORD>(0xcccccccc);
  writer.PutRaw(ndr.data(), ndr.size());
  return writer.Bytes();
}

// The NDR of a serialized property, after its headers; little-endian only, as clients send it.
bool Deserialize(Bytes property, Bytes* ndr) {
  if (property.size() < kSerializationHeaders || property[0] != 1 || property[1] != 0x10) return false;
  *ndr = property.subspan(kSerializationHeaders);
  return true;
}

struct SActivationRequest {
  CLSID clsid{};
  std::vector<IID> iids;
};

bool ReadGuids(CNdrReader& reader, DWORD expected, std::vector<GUID>* guids) {
  DWORD count = 0;
  if (!reader.GetCount(count, 16) || count != expected) return reader.Fail();
  guids->resize(count);
  for (GUID& guid : *guids) {
    if (!reader.GetGuid(guid)) return false;
  }
  return true;
}

// InstantiationInfoData: the class and the interfaces asked for. Clients differ in the fields
// after thisSize (a COMVERSION, or two null pointers); the interfaces' conformance follows them.
bool ReadInstantiation(Bytes ndr, SActivationRequest* request) {
  CNdrReader reader(ndr.data(), ndr.size());
  DWORD classContext = 0, flags = 0, count = 0, instanceFlags = 0, size = 0;
  LONG surrogate = 0;
  bool iids = false;
  if (!reader.GetGuid(request->clsid) || !reader.Get(classContext) || !reader.Get(flags) || !reader.Get(surrogate) ||
      !reader.Get(count) || !reader.Get(instanceFlags) || !reader.GetPointer(iids) || !reader.Get(size) || !iids ||
      count == 0 || count > kMaxInterfaces)
    return false;
  DWORD first = 0;
  DWORD second = 0;
  if (!reader.Get(first) || !reader.Get(second)) return false;
  if (second != count) {
    DWORD third = 0;
    if (!reader.Get(third) || third != count) return false;
  }
  request->iids.resize(count);
  for (IID& iid : request->iids) {
    if (!reader.GetGuid(iid)) return false;
  }
  return true;
}

bool ReadActivationProperties(Bytes blob, SActivationRequest* request) {
  CNdrReader reader(blob.data(), blob.size());
  DWORD size = 0;
  DWORD reserved = 0;
  if (!reader.Get(size) || !reader.Get(reserved) || reader.Remaining() < kSerializationHeaders) return false;
  Bytes header;
  if (!Deserialize(blob.subspan(8), &header)) return false;
  CNdrReader custom(header.data(), header.size());
  DWORD totalSize = 0, headerSize = 0, destination = 0, count = 0;
  GUID classInfo{};
  bool hasClsids = false, hasSizes = false, hasReserved = false;
  if (!custom.Get(totalSize) || !custom.Get(headerSize) || !custom.Get(reserved) || !custom.Get(destination) ||
      !custom.Get(count) || !custom.GetGuid(classInfo) || !custom.GetPointer(hasClsids) ||
      !custom.GetPointer(hasSizes) || !custom.GetPointer(hasReserved) || !hasClsids || !hasSizes ||
      count > kMaxProperties || headerSize > blob.size() - 8)
    return false;
  std::vector<GUID> clsids;
  DWORD sizeCount = 0;
  if (!ReadGuids(custom, count, &clsids) || !custom.GetCount(sizeCount, 4) || sizeCount != count) return false;
  std::vector<DWORD> sizes(count);
  for (DWORD& propertySize : sizes) {
    if (!custom.Get(propertySize)) return false;
  }
  std::size_t offset = 8 + headerSize;
  for (DWORD i = 0; i < count; ++i) {
    if (sizes[i] > blob.size() - std::min(offset, blob.size())) return false;
    Bytes ndr;
    if (clsids[i] == CLSID_InstantiationInfo)
      return Deserialize(blob.subspan(offset, sizes[i]), &ndr) && ReadInstantiation(ndr, request);
    offset += sizes[i];
  }
  return false;
}

void WriteGuidArray(CNdrWriter& writer, const std::vector<GUID>& guids) {
  writer.Put<DWORD>(static_cast<DWORD>(guids.size()));
  for (const GUID& guid : guids) writer.PutGuid(guid);
}

std::vector<BYTE> PropsOutInfo(const std::vector<IID>& iids, const std::vector<HRESULT>& results,
                               const std::vector<std::vector<BYTE>>& objrefs) {
  CNdrWriter writer;
  const DWORD count = static_cast<DWORD>(iids.size());
  writer.Put<DWORD>(count);
  writer.PutPointer(true, [&] { WriteGuidArray(writer, iids); });
  writer.PutPointer(true, [&] {
    writer.Put<DWORD>(count);
    for (HRESULT result : results) writer.Put<HRESULT>(result);
  });
  writer.PutPointer(true, [&] {
    writer.Put<DWORD>(count);
    for (const std::vector<BYTE>& objref : objrefs)
      writer.PutPointer(!objref.empty(), [&writer, &objref] { WriteInterfaceBytes(writer, objref); });
  });
  writer.FlushDeferred();
  return Serialized(writer.Bytes());
}

std::vector<BYTE> ScmReplyInfo(ULONGLONG oxid, const SDualStringArray& bindings) {
  CNdrWriter writer;
  writer.Put<DWORD>(0);  // no reserved pointer
  writer.PutPointer(true, [&] {
    writer.Put<ULONGLONG>(oxid);
    writer.PutPointer(true, [&] { WriteDualStringArray(writer, bindings); });
    writer.PutGuid(MakeIpid(oxid, 1));
    writer.Put<DWORD>(kAuthnHintConnect);
    writer.Put<WORD>(kComVersionMajor);
    writer.Put<WORD>(kComVersionMinor);
  });
  writer.FlushDeferred();
  return Serialized(writer.Bytes());
}

std::vector<BYTE> ActivationPropertiesOut(const std::vector<std::vector<BYTE>>& properties) {
  std::vector<BYTE> joined;
  std::vector<DWORD> sizes;
  for (const std::vector<BYTE>& property : properties) {
    joined.insert(joined.end(), property.begin(), property.end());
    sizes.push_back(static_cast<DWORD>(property.size()));
  }
  auto header = [&](DWORD headerSize) {
    CNdrWriter writer;
    writer.Put<DWORD>(headerSize + static_cast<DWORD>(joined.size()));
    writer.Put<DWORD>(headerSize);
    writer.Put<DWORD>(0);
    writer.Put<DWORD>(2);  // destination context: another machine
    writer.Put<DWORD>(static_cast<DWORD>(properties.size()));
    writer.PutGuid(CLSID_ActivationPropertiesOut);
    writer.PutPointer(true, [&] { WriteGuidArray(writer, {CLSID_PropsOutInfo, CLSID_ScmReplyInfo}); });
    writer.PutPointer(true, [&] {
      writer.Put<DWORD>(static_cast<DWORD>(sizes.size()));
      for (DWORD size : sizes) writer.Put<DWORD>(size);
    });
    writer.Put<DWORD>(0);
    writer.FlushDeferred();
    return Serialized(writer.Bytes());
  };
  const std::vector<BYTE> custom = header(static_cast<DWORD>(header(0).size()));
  CNdrWriter blob;
  blob.Put<DWORD>(static_cast<DWORD>(custom.size() + joined.size()));
  blob.Put<DWORD>(0);
  blob.PutRaw(custom.data(), custom.size());
  blob.PutRaw(joined.data(), joined.size());
  return CustomObjRef(IID_IActivationPropertiesOut, CLSID_ActivationPropertiesOut, blob.Bytes());
}

}  // namespace

CRemoteActivator::CRemoteActivator(DWORD pingPeriodMs) {
  pings_ = std::make_shared<CPingSets>(
      pingPeriodMs,
      [] {
        return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
      },
      [](const std::string&, const std::vector<ULONGLONG>&) {});
  resolver_ = std::make_shared<CObjectResolver>(
      pings_, [this](const std::string& owner, const std::vector<ULONGLONG>& oids) { PingExporters(owner, oids); });
}

bool CRemoteActivator::Serves(const SSyntax& abstractSyntax) {
  return abstractSyntax == kRemoteScmActivatorSyntax || resolver_->Serves(abstractSyntax);
}

bool CRemoteActivator::AllowsUnauthenticated(const SSyntax& abstractSyntax, WORD opnum) {
  return resolver_->AllowsUnauthenticated(abstractSyntax, opnum);
}

bool CRemoteActivator::Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) {
  if (*call.interfaceSyntax == kObjectExporterSyntax) return resolver_->Invoke(call, in, out, fault);
  if (call.opnum == kRemoteCreateInstance) return CreateInstance(call, in, out);
  if (call.opnum == kRemoteGetClassObject) {
    if (!ReadOrpcThis(in)) return false;
    WriteOrpcThat(out);
    out.Put<DWORD>(0);
    out.Put<HRESULT>(E_NOTIMPL);
    return true;
  }
  *fault = kFaultOperationRange;
  return true;
}

HRESULT CRemoteActivator::Exporter(REFCLSID clsid, bool fresh, CComPtr<IDcomExporter>* exporter) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = exporters_.find(clsid);
    if (found != exporters_.end() && !fresh) {
      *exporter = found->second;
      return S_OK;
    }
  }
  CComPtr<IDcomExporter> made;
  const HRESULT hr = platform::rpc::GetLocalServerService(clsid, CLSID_DcomExporter, IID_IDcomExporter,
                                                          reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> guard(lock_);
  exporters_[clsid] = made;
  *exporter = made;
  return S_OK;
}

void CRemoteActivator::PingExporters(const std::string& owner, const std::vector<ULONGLONG>& oids) {
  std::vector<CComPtr<IDcomExporter>> exporters;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [clsid, exporter] : exporters_) exporters.push_back(exporter);
  }
  const std::wstring peer = platform::text::ToWide(owner);
  for (const auto& exporter : exporters)
    exporter->Ping(peer.c_str(), static_cast<DWORD>(oids.size()), oids.empty() ? nullptr : oids.data());
}

bool CRemoteActivator::CreateInstance(const SDcomCall& call, CNdrReader& in, CNdrWriter& out) {
  bool outer = false;
  bool present = false;
  std::vector<BYTE> objref;
  if (!ReadOrpcThis(in) || !in.GetPointer(outer)) return false;
  if (outer && !ReadInterfaceBytes(in, &objref)) return false;
  if (!in.GetPointer(present) || !present || !ReadInterfaceBytes(in, &objref)) return in.Fail();
  SObjRef properties;
  SActivationRequest request;
  if (!ParseObjRef(objref, &properties) || properties.flags != kObjRefCustom ||
      properties.clsid != CLSID_ActivationPropertiesIn || !ReadActivationProperties(properties.data, &request))
    return in.Fail();
  WriteOrpcThat(out);
  HRESULT hr = outer ? CLASS_E_NOAGGREGATION : S_OK;
  ULONGLONG oxid = 0;
  DWORD port = 0;
  DCOMEXPORTEDINTERFACE* exported = nullptr;
  const std::wstring peer = platform::text::ToWide(CallerKey(*call.caller));
  for (bool fresh : {false, true}) {
    CComPtr<IDcomExporter> exporter;
    if (SUCCEEDED(hr)) hr = Exporter(request.clsid, fresh, std::addressof(exporter));
    if (SUCCEEDED(hr)) hr = exporter->GetEndpoint(&oxid, &port);
    if (SUCCEEDED(hr))
      hr = exporter->CreateInstance(request.clsid, peer.c_str(), static_cast<DWORD>(request.iids.size()),
                                    request.iids.data(), &exported);
    // A server that has ended since: start it anew, once.
    if (hr != RPC_E_DISCONNECTED) break;
    hr = S_OK;
  }
  if (FAILED(hr)) {
    out.Put<DWORD>(0);
    out.Put<HRESULT>(hr);
    return true;
  }
  resolver_->Register(oxid, SExporter{static_cast<WORD>(port), MakeIpid(oxid, 1), kAuthnHintConnect});
  const SDualStringArray resolverBindings =
      DualStringArray(EndpointAddresses(call.caller->localAddress, call.caller->localPort));
  std::vector<HRESULT> results;
  std::vector<std::vector<BYTE>> objrefs;
  for (std::size_t i = 0; i < request.iids.size(); ++i) {
    results.push_back(exported[i].hr);
    objrefs.push_back(SUCCEEDED(exported[i].hr)
                          ? StandardObjRef(request.iids[i],
                                           {0, exported[i].publicRefs, oxid, exported[i].oid, exported[i].ipid},
                                           resolverBindings)
                          : std::vector<BYTE>{});
  }
  CoTaskMemFree(exported);
  const std::vector<BYTE> answer = ActivationPropertiesOut(
      {PropsOutInfo(request.iids, results, objrefs),
       ScmReplyInfo(oxid, DualStringArray(EndpointAddresses(call.caller->localAddress, static_cast<WORD>(port))))});
  out.PutPointer(true, [&out, &answer] { WriteInterfaceBytes(out, answer); });
  out.FlushDeferred();
  out.Put<HRESULT>(SUCCEEDED(results.front()) ? S_OK : results.front());
  return true;
}

}  // namespace platform::dcom
