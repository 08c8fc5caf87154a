/*
 * Serves remote activation: it decodes a request, has the class's own server process create and
 * export the object, and writes back references to it. Invoke routes a call to RemoteActivation or
 * ActivateByProperties, which both go through Activate, or hands it to the resolver. Activate gets
 * the server's exporter from Exporter, which caches one per class under lock_, and registers its
 * endpoint with the resolver. PingExporters carries the resolver's pings on to the cached
 * exporters. The free functions read and build the nested property blobs.
 */
#include "platform/dcom/RemoteActivator.h"

#include <algorithm>
#include <memory>

#include "platform/dcom/NdrMarshal.h"
#include "platform/dcom/ObjRef.h"
#include "platform/dcom/Orpc.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/text.h"
#include "platform/rpc/Activation.h"

namespace platform::dcom {

namespace {

// These ids differ only in their first 32 bits: 0x1A3 gives 000001A3-0000-0000-C000-000000000046.
constexpr GUID MakeComGuid(DWORD data1) { return {data1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }

constexpr IID IID_IActivationPropertiesOut = MakeComGuid(0x000001A3);
constexpr CLSID CLSID_ActivationPropertiesIn = MakeComGuid(0x00000338);
constexpr CLSID CLSID_ActivationPropertiesOut = MakeComGuid(0x00000339);
constexpr CLSID CLSID_InstantiationInfo = MakeComGuid(0x000001AB);
// The same value as CLSID_ActivationPropertiesOut, in another role: there it names the whole
// answer, here one property inside it.
constexpr CLSID CLSID_PropsOutInfo = MakeComGuid(0x00000339);
constexpr CLSID CLSID_ScmReplyInfo = MakeComGuid(0x000001B6);
constexpr DWORD kMaxProperties = 64;
// Bounds what a request can make this side allocate: 0x8000 interface ids of 16 bytes are 512 KiB.
constexpr DWORD kMaxInterfaces = 0x8000;
constexpr DWORD kAuthnHintConnect = 2;
constexpr DWORD kModeGetClassObject = 0xFFFFFFFF;
constexpr DWORD kMaxProtseqs = 0x8000;
constexpr std::size_t kSerializationHeaders = 16;

// A property as type serialization version 1 writes it: the common and private headers, then its
// NDR padded to 8 bytes.
std::vector<BYTE> Serialized(std::vector<BYTE> ndr) {
  // A 20-byte body grows to 24 and a 24-byte one stays as it is. The length written below counts
  // the padding.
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
  // The size is tested first because the indexing and the subspan both need the headers to be
  // there. The body returned runs to the end of the given span, so padding, or the properties that
  // follow the outer header, are still in it.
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
  // Where the array's conformance sits tells the two layouts apart. With three interfaces, a
  // client that sends a COMVERSION gives the version, then 3; one that sends two null pointers
  // gives 0, 0, 3. Since count is not 0 here, a null second pointer cannot be taken for the
  // conformance.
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

// Walks the blob: 8 bytes of size and reserved field, a serialized header listing class ids and
// sizes, then the properties end to end. Only the first InstantiationInfo is decoded, and it
// decides the result; properties before it are skipped by size, and a blob without one is refused.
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
  // The last test cannot wrap below zero, because two DWORDs have been read from the blob and at
  // least 16 more bytes remained.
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
  // headerSize counts from just after the 8-byte prefix and includes the header's own
  // serialization headers, so a headerSize of 144 puts the first property at byte 152.
  std::size_t offset = 8 + headerSize;
  for (DWORD i = 0; i < count; ++i) {
    // Clamping offset keeps the subtraction from wrapping. In a 200-byte blob with offset 152, a
    // property of 48 bytes passes and one of 49 is refused, so the subspan below stays in range.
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

// Writes a count and three parallel arrays: interface ids, results and references. An interface
// that failed has an empty reference, written as a null pointer, so that the indexes of the arrays
// still match.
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
    // The same id Activate registers with the resolver, so a client learns one remote unknown
    // whichever way it asks.
    writer.PutGuid(MakeIpid(oxid, 1));
    writer.Put<DWORD>(kAuthnHintConnect);
    writer.Put<WORD>(kComVersionMajor);
    writer.Put<WORD>(kComVersionMinor);
  });
  writer.FlushDeferred();
  return Serialized(writer.Bytes());
}

// The class ids in the header are fixed, so properties must hold the PropsOutInfo bytes and then
// the ScmReplyInfo bytes, as ActivateByProperties passes them.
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
  // The header states its own size, so it is built twice: once with 0 to measure it, then with the
  // measured size. The field has a fixed width, so the length does not change between passes. If
  // the header measures 112 bytes and the properties 304, the second pass writes 416 as the total
  // and 112 as the header size.
  const std::vector<BYTE> custom = header(static_cast<DWORD>(header(0).size()));
  CNdrWriter blob;
  // This size leaves out the 8 bytes of the prefix itself.
  blob.Put<DWORD>(static_cast<DWORD>(custom.size() + joined.size()));
  blob.Put<DWORD>(0);
  blob.PutRaw(custom.data(), custom.size());
  blob.PutRaw(joined.data(), joined.size());
  return CustomObjRef(IID_IActivationPropertiesOut, CLSID_ActivationPropertiesOut, blob.Bytes());
}

// Every interface given: S_OK; some: CO_S_NOTALLINTERFACES; none: the first one's failure.
HRESULT Overall(const std::vector<HRESULT>& results) {
  const auto given = std::count_if(results.begin(), results.end(), [](HRESULT hr) { return SUCCEEDED(hr); });
  // front() needs at least one result, which holds because both request readers refuse a count of
  // 0. One success and one failure give CO_S_NOTALLINTERFACES.
  if (given == 0) return results.front();
  return static_cast<std::size_t>(given) == results.size() ? S_OK : CO_S_NOTALLINTERFACES;
}

}  // namespace

// What an activation hands the client: the server's exporter, and per interface its result and
// OBJREF (empty where it failed).
struct CRemoteActivator::SActivated {
  ULONGLONG oxid = 0;
  WORD port = 0;
  std::vector<HRESULT> results;
  std::vector<std::vector<BYTE>> objrefs;
};

CRemoteActivator::CRemoteActivator(DWORD pingPeriodMs, CPingSets::Clock clock, FindExporter find)
    : find_(find ? std::move(find) : [](REFCLSID clsid, CComPtr<IDcomExporter>* exporter) {
        return platform::rpc::GetLocalServerService(clsid, CLSID_DcomExporter, IID_IDcomExporter,
                                                    reinterpret_cast<void**>(exporter));
      }) {
  // An overdue set is simply forgotten here, as the expiry function does nothing; the servers hear
  // of a client's pings through PingExporters.
  pings_ = std::make_shared<CPingSets>(pingPeriodMs, clock ? std::move(clock) : [] { return GetTickCount64(); },
                                       [](const std::string&, const std::vector<ULONGLONG>&) {});
  // The callback holds a plain this, so the resolver must not run it once this activator is gone.
  resolver_ = std::make_shared<CObjectResolver>(
      pings_, [this](const std::string& owner, const std::vector<ULONGLONG>& oids) { PingExporters(owner, oids); });
}

bool CRemoteActivator::Serves(const SSyntax& abstractSyntax) {
  return abstractSyntax == kRemoteScmActivatorSyntax || abstractSyntax == kRemoteActivationSyntax ||
         resolver_->Serves(abstractSyntax);
}

bool CRemoteActivator::AllowsUnauthenticated(const SSyntax& abstractSyntax, WORD opnum) {
  return resolver_->AllowsUnauthenticated(abstractSyntax, opnum);
}

// Handlers return false when the request cannot be decoded. An operation not served here returns
// true with *fault set instead.
bool CRemoteActivator::Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) {
  if (*call.interfaceSyntax == kObjectExporterSyntax) return resolver_->Invoke(call, in, out, fault);
  if (*call.interfaceSyntax == kRemoteActivationSyntax && call.opnum == kRemoteActivation)
    return RemoteActivation(call, in, out);
  if (*call.interfaceSyntax == kRemoteScmActivatorSyntax &&
      (call.opnum == kRemoteCreateInstance || call.opnum == kRemoteGetClassObject))
    return ActivateByProperties(call, in, out, call.opnum == kRemoteGetClassObject);
  *fault = kFaultOperationRange;
  return true;
}

// fresh skips the cached entry and replaces it once a new lookup succeeds; a failed lookup leaves
// the cache as it was.
HRESULT CRemoteActivator::Exporter(REFCLSID clsid, bool fresh, CComPtr<IDcomExporter>* exporter) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = exporters_.find(clsid);
    if (found != exporters_.end() && !fresh) {
      *exporter = found->second;
      return S_OK;
    }
  }
  // The lookup may have to start a server process, so it runs without the lock and other classes
  // are not held up. Two callers may look up the same class at once; the later one's exporter
  // stays in the cache.
  CComPtr<IDcomExporter> made;
  const HRESULT hr = find_(clsid, std::addressof(made));
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> guard(lock_);
  exporters_[clsid] = made;
  *exporter = made;
  return S_OK;
}

void CRemoteActivator::PingExporters(const std::string& owner, const std::vector<ULONGLONG>& oids) {
  // The pointers are copied so that the calls into other processes run outside the lock, and the
  // copies keep an exporter referenced even if its cache entry is replaced meanwhile.
  std::vector<CComPtr<IDcomExporter>> exporters;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [clsid, exporter] : exporters_) exporters.push_back(exporter);
  }
  const std::wstring peer = platform::text::ToWide(owner);
  // The cache does not record which server owns which id, so each exporter gets the whole list.
  for (const auto& exporter : exporters)
    exporter->Ping(peer.c_str(), static_cast<DWORD>(oids.size()), oids.empty() ? nullptr : oids.data());
}

HRESULT CRemoteActivator::Activate(const SDcomCall& call, REFCLSID clsid, const std::vector<IID>& iids,
                                   bool classObject, SActivated* activated) {
  HRESULT hr = S_OK;
  DWORD port = 0;
  DCOMEXPORTEDINTERFACE* exported = nullptr;
  const std::wstring peer = platform::text::ToWide(CallerKey(*call.caller));
  const auto count = static_cast<DWORD>(iids.size());
  // The first pass may use a cached exporter; the second looks it up again. Success, or a failure
  // other than the two tested below, ends the loop at once. If the second pass meets one of those
  // two as well, that status is returned.
  for (bool fresh : {false, true}) {
    CComPtr<IDcomExporter> exporter;
    hr = Exporter(clsid, fresh, std::addressof(exporter));
    // Asked on each pass, since a newly found server need not have the OXID and port of the one
    // before.
    if (SUCCEEDED(hr)) hr = exporter->GetEndpoint(&activated->oxid, &port);
    if (SUCCEEDED(hr)) {
      hr = classObject ? exporter->GetClassObject(clsid, peer.c_str(), count, iids.data(), &exported)
                       : exporter->CreateInstance(clsid, peer.c_str(), count, iids.data(), &exported);
    }
    // A server that has ended since, or is ending: start it anew, once.
    if (hr != RPC_E_DISCONNECTED && hr != CO_E_SERVER_STOPPING) break;
  }
  if (FAILED(hr)) return hr;
  activated->port = static_cast<WORD>(port);
  // Registered before the references are handed out, so that the resolver knows the OXID by the
  // time a client asks for it.
  resolver_->Register(activated->oxid, SExporter{activated->port, MakeIpid(activated->oxid, 1), kAuthnHintConnect});
  // The references carry the resolver's endpoint, at the local address this caller reached, and
  // not the port of the object's server.
  const SDualStringArray resolverBindings =
      DualStringArray(EndpointAddresses(call.caller->localAddress, call.caller->localPort));
  for (DWORD i = 0; i < count; ++i) {
    const DCOMEXPORTEDINTERFACE& given = exported[i];
    activated->results.push_back(given.hr);
    // A failed interface still takes a place, with empty bytes, so that results and objrefs stay
    // parallel to iids.
    activated->objrefs.push_back(
        SUCCEEDED(given.hr)
            ? StandardObjRef(iids[i], {0, given.publicRefs, activated->oxid, given.oid, given.ipid}, resolverBindings)
            : std::vector<BYTE>{});
  }
  // The exporter's array belongs to this side after a successful call, and what is needed from it
  // has been copied by now.
  CoTaskMemFree(exported);
  return S_OK;
}

// RemoteCreateInstance (an outer unknown, then the properties) and RemoteGetClassObject (the
// properties alone): the answer is the properties out, or null with the failure.
bool CRemoteActivator::ActivateByProperties(const SDcomCall& call, CNdrReader& in, CNdrWriter& out,
                                            bool classObject) {
  bool outer = false;
  bool present = false;
  std::vector<BYTE> objref;
  if (!ReadOrpcThis(in) || (!classObject && !in.GetPointer(outer))) return false;
  // An outer unknown is read only to get past it; the buffer then takes the properties.
  if (outer && !ReadInterfaceBytes(in, &objref)) return false;
  if (!in.GetPointer(present) || !present || !ReadInterfaceBytes(in, &objref)) return in.Fail();
  SObjRef properties;
  SActivationRequest request;
  if (!ParseObjRef(objref, &properties) || properties.flags != kObjRefCustom ||
      properties.clsid != CLSID_ActivationPropertiesIn || !ReadActivationProperties(properties.data, &request))
    return in.Fail();
  // Nothing is written until the request has been decoded in full, so a refused request leaves out
  // untouched.
  WriteOrpcThat(out);
  SActivated activated;
  // Aggregation is refused in an ordinary answer, not as a fault.
  const HRESULT hr =
      outer ? CLASS_E_NOAGGREGATION : Activate(call, request.clsid, request.iids, classObject, &activated);
  if (FAILED(hr)) {
    out.Put<DWORD>(0);
    out.Put<HRESULT>(hr);
    return true;
  }
  // Here the bindings name the server's own port, unlike those inside the references.
  const std::vector<BYTE> answer = ActivationPropertiesOut(
      {PropsOutInfo(request.iids, activated.results, activated.objrefs),
       ScmReplyInfo(activated.oxid, DualStringArray(EndpointAddresses(call.caller->localAddress, activated.port)))});
  out.PutPointer(true, [&out, &answer] { WriteInterfaceBytes(out, answer); });
  out.FlushDeferred();
  out.Put<HRESULT>(Overall(activated.results));
  return true;
}

// RemoteActivation: the class, an object name and storage (refused), the mode (an instance, or
// the class object), the interfaces and the protocol sequences the client speaks; the answer
// names the server's exporter itself, so that the client needs no resolver call.
bool CRemoteActivator::RemoteActivation(const SDcomCall& call, CNdrReader& in, CNdrWriter& out) {
  CLSID clsid{};
  bool named = false;
  bool stored = false;
  DWORD impersonation = 0;
  DWORD mode = 0;
  DWORD count = 0;
  bool hasIids = false;
  if (!ReadOrpcThis(in) || !in.GetGuid(clsid) || !in.GetPointer(named)) return false;
  wchar_t* name = nullptr;
  // The name is read only to reach the fields behind it, and is freed whether or not the read
  // succeeded; CoTaskMemFree accepts null.
  const bool nameRead = !named || ReadString(in, name);
  CoTaskMemFree(name);
  std::vector<BYTE> storage;
  if (!nameRead || !in.GetPointer(stored) || (stored && !ReadInterfaceBytes(in, &storage)) ||
      !in.Get(impersonation) || !in.Get(mode) || !in.Get(count) || !in.GetPointer(hasIids))
    return false;
  if (count == 0 || count > kMaxInterfaces) return in.Fail();
  std::vector<IID> iids;
  // A null interface list is still decodable, so reading goes on and the call is answered with
  // E_INVALIDARG below.
  if (hasIids) {
    DWORD conformance = 0;
    if (!in.GetCount(conformance, 16) || conformance != count) return in.Fail();
    iids.resize(count);
    for (IID& iid : iids) {
      if (!in.GetGuid(iid)) return false;
    }
  }
  WORD protseqs = 0;
  DWORD conformance = 0;
  // The list of protocol sequences must be well formed, but its entries are skipped unread.
  if (!in.Get(protseqs) || protseqs > kMaxProtseqs || !in.GetCount(conformance, sizeof(WORD)) ||
      conformance != protseqs || !in.Skip(sizeof(WORD) * protseqs))
    return in.Fail();
  SActivated activated;
  // A name or storage takes precedence: such a request gets E_NOTIMPL even when its interface list
  // is null too.
  HRESULT hr = named || stored ? E_NOTIMPL : !hasIids ? E_INVALIDARG : S_OK;
  if (SUCCEEDED(hr)) hr = Activate(call, clsid, iids, mode == kModeGetClassObject, &activated);
  if (SUCCEEDED(hr)) hr = Overall(activated.results);
  // After a failure both vectors are still empty, so three interfaces get three copies of hr and
  // three empty references. After a success they already have count entries and nothing changes.
  activated.results.resize(count, hr);
  activated.objrefs.resize(count);
  WriteOrpcThat(out);
  out.Put<ULONGLONG>(activated.oxid);
  const SDualStringArray bindings = DualStringArray(EndpointAddresses(call.caller->localAddress, activated.port));
  // Activate sets the port only once the server has answered successfully, so 0 marks a failed
  // activation, which is sent with null bindings and a zero remote unknown id.
  out.PutPointer(activated.port != 0, [&out, &bindings] { WriteDualStringArray(out, bindings); });
  out.FlushDeferred();
  out.PutGuid(activated.port != 0 ? MakeIpid(activated.oxid, 1) : GUID{});
  out.Put<DWORD>(kAuthnHintConnect);
  out.Put<WORD>(kComVersionMajor);
  out.Put<WORD>(kComVersionMinor);
  out.Put<HRESULT>(hr);
  out.Put<DWORD>(count);
  for (const std::vector<BYTE>& objref : activated.objrefs)
    out.PutPointer(!objref.empty(), [&out, &objref] { WriteInterfaceBytes(out, objref); });
  // The flush puts the reference bodies after the last of their pointers and before the results,
  // as ReadAnswer expects.
  out.FlushDeferred();
  out.Put<DWORD>(count);
  for (HRESULT result : activated.results) out.Put<HRESULT>(result);
  // The closing status is 0 even when activation failed, since hr and the results carry that;
  // ReadAnswer rejects an answer with any other value here.
  out.Put<DWORD>(0);
  return true;
}

}  // namespace platform::dcom
