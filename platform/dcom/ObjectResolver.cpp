/*
 * Answers the resolver calls that let a client find an exporter and keep its objects alive. Invoke
 * dispatches on the opnum: ServerAlive2 describes the endpoint the caller reached, the resolve
 * calls look the OXID up in exporters_, and the pings go to the shared ping sets, whose result is
 * passed to the listener. Bindings take one path out, from EndpointAddresses through
 * DualStringArray to WriteDualStringArray, and the matching path in through ReadDualStringArray,
 * ParseDualStringArray and SplitEndpoint. The lock guards exporters_ alone.
 */
#include "platform/dcom/ObjectResolver.h"

#include <unistd.h>

#include "platform/kernel/text.h"

namespace platform::dcom {

namespace {

void WriteComVersion(CNdrWriter& out) {
  out.Put<WORD>(kComVersionMajor);
  out.Put<WORD>(kComVersionMinor);
}

// An array of OIDs behind a unique pointer, as ComplexPing sends them.
bool ReadOids(CNdrReader& in, WORD count, std::vector<ULONGLONG>* oids) {
  bool present = false;
  if (!in.GetPointer(present)) return false;
  // A null pointer is accepted only for a count of zero, so an add or remove list that is empty
  // may be left out.
  if (!present) return count == 0 || in.Fail();
  DWORD conformance = 0;
  if (!in.GetCount(conformance, sizeof(ULONGLONG)) || conformance != count) return in.Fail();
  oids->resize(count);
  for (ULONGLONG& oid : *oids) {
    if (!in.Get(oid)) return false;
  }
  return true;
}

}  // namespace

SDualStringArray DualStringArray(const std::vector<std::wstring>& networkAddresses) {
  SDualStringArray array;
  for (const std::wstring& address : networkAddresses) {
    // For the single address "a" the entries become 7, 'a', 0, then the list's closing 0, which
    // puts securityOffset at 4; the four security entries follow, 8 in all.
    array.entries.push_back(kTowerTcp);
    for (wchar_t c : address) array.entries.push_back(static_cast<WORD>(c));
    array.entries.push_back(0);
  }
  // An empty list is written as two zeros, so securityOffset is 2.
  if (networkAddresses.empty()) array.entries.push_back(0);
  array.entries.push_back(0);
  array.securityOffset = static_cast<WORD>(array.entries.size());
  // NTLM, no authorization service, an empty principal name; then the end of the list.
  array.entries.insert(array.entries.end(), {kAuthnNtlm, 0xFFFF, 0, 0});
  return array;
}

bool ParseDualStringArray(const SDualStringArray& array, std::vector<SStringBinding>* bindings,
                          std::vector<WORD>* authnServices) {
  const std::vector<WORD>& entries = array.entries;
  if (array.securityOffset > entries.size()) return false;
  std::size_t at = 0;
  while (at < array.securityOffset && entries[at] != 0) {
    SStringBinding binding{entries[at++], {}};
    while (at < array.securityOffset && entries[at] != 0) binding.address.push_back(static_cast<wchar_t>(entries[at++]));
    // Steps over the string's terminator; reaching the offset without one means the string ran
    // into the security part.
    if (at++ >= array.securityOffset) return false;
    bindings->push_back(std::move(binding));
  }
  at = array.securityOffset;
  while (at < entries.size() && entries[at] != 0) {
    authnServices->push_back(entries[at]);
    // This may step past the end when the entries are cut short; the bounds tests that follow then
    // make the parse fail.
    at += 2;  // the authorization service
    while (at < entries.size() && entries[at] != 0) ++at;  // the principal name
    if (at++ >= entries.size()) return false;
  }
  return true;
}

bool SplitEndpoint(const std::wstring& binding, WORD defaultPort, std::string* address, WORD* port) {
  const std::size_t open = binding.find(L'[');
  const std::wstring host = binding.substr(0, open);
  if (host.empty() || host.find_first_of(L"[]") != std::wstring::npos) return false;
  *port = defaultPort;
  if (open != std::wstring::npos) {
    // From the bracket on, the text must have 3 to 7 characters, so one to five digits; value thus
    // stays at or below 99999 and cannot overflow before the range test.
    if (binding.back() != L']' || binding.size() - open < 3 || binding.size() - open > 7) return false;
    DWORD value = 0;
    for (std::size_t i = open + 1; i + 1 < binding.size(); ++i) {
      if (binding[i] < L'0' || binding[i] > L'9') return false;
      value = value * 10 + static_cast<DWORD>(binding[i] - L'0');
    }
    if (value == 0 || value > 0xFFFF) return false;
    *port = static_cast<WORD>(value);
  }
  *address = platform::text::ToUtf8(host);
  return true;
}

bool ReadDualStringArray(CNdrReader& reader, SDualStringArray* array) {
  DWORD conformance = 0;
  WORD count = 0;
  if (!reader.GetCount(conformance, sizeof(WORD)) || !reader.Get(count) || !reader.Get(array->securityOffset) ||
      count != conformance || array->securityOffset > count)
    return reader.Fail();
  array->entries.resize(count);
  for (WORD& entry : array->entries) {
    if (!reader.Get(entry)) return false;
  }
  return true;
}

std::vector<std::wstring> EndpointAddresses(const std::string& localAddress, WORD port) {
  const std::wstring suffix = port == kWellKnownResolverPort ? L"" : L"[" + std::to_wstring(port) + L"]";
  std::vector<std::wstring> addresses;
  // An IPv4 caller reaching an IPv6 wildcard socket shows as ::ffff:a.b.c.d.
  std::string address = localAddress;
  // The dot test keeps the prefix on a mapped address written in hex only.
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address = address.substr(7);
  if (!address.empty()) addresses.push_back(platform::text::ToWide(address) + suffix);
  char host[256] = {};
  // One byte is held back so that a name cut to fit still ends in a zero.
  if (gethostname(host, sizeof(host) - 1) == 0 && host[0] != '\0')
    addresses.push_back(platform::text::ToWide(host) + suffix);
  return addresses;
}

void WriteDualStringArray(CNdrWriter& writer, const SDualStringArray& array) {
  // The count goes out twice: as the conformance ahead of the structure and as its first field,
  // which ReadDualStringArray requires to be equal.
  writer.Put<DWORD>(static_cast<DWORD>(array.entries.size()));
  writer.Put<WORD>(static_cast<WORD>(array.entries.size()));
  writer.Put<WORD>(array.securityOffset);
  for (WORD entry : array.entries) writer.Put<WORD>(entry);
}

std::string CallerKey(const SDcomCaller& caller) {
  return platform::text::ToUtf8(caller.user) + "@" + caller.address;
}

CObjectResolver::CObjectResolver(std::shared_ptr<CPingSets> pings, PingListener onPing)
    : pings_(std::move(pings)), onPing_(std::move(onPing)) {}

void CObjectResolver::Register(ULONGLONG oxid, const SExporter& exporter) {
  std::lock_guard<std::mutex> guard(lock_);
  exporters_[oxid] = exporter;
}

void CObjectResolver::Revoke(ULONGLONG oxid) {
  std::lock_guard<std::mutex> guard(lock_);
  exporters_.erase(oxid);
}

bool CObjectResolver::Serves(const SSyntax& abstractSyntax) { return abstractSyntax == kObjectExporterSyntax; }

bool CObjectResolver::AllowsUnauthenticated(const SSyntax& abstractSyntax, WORD opnum) {
  return abstractSyntax == kObjectExporterSyntax && (opnum == kServerAlive || opnum == kServerAlive2);
}

// False means the request's bytes did not parse; an unknown opnum returns true with fault set, and
// a call that fails in itself returns true with its status in out.
bool CObjectResolver::Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) {
  switch (call.opnum) {
    case kServerAlive:
      if (!in.AtEnd()) return false;
      out.Put<DWORD>(0);
      return true;
    case kServerAlive2: {
      if (!in.AtEnd()) return false;
      WriteComVersion(out);
      const SDualStringArray bindings =
          DualStringArray(EndpointAddresses(call.caller->localAddress, call.caller->localPort));
      out.PutPointer(true, [&out, &bindings] { WriteDualStringArray(out, bindings); });
      // The lambda holds bindings by reference, so the flush must come while it lives; it also
      // places the array ahead of the fields below.
      out.FlushDeferred();
      out.Put<DWORD>(0);  // reserved
      out.Put<DWORD>(0);
      return true;
    }
    case kResolveOxid:
    case kResolveOxid2:
      return ResolveOxid(call, in, out, call.opnum == kResolveOxid2);
    case kSimplePing: {
      ULONGLONG setId = 0;
      if (!in.Get(setId) || !in.AtEnd()) return false;
      std::vector<ULONGLONG> held;
      const DWORD status = pings_->Simple(CallerKey(*call.caller), setId, &held);
      if (status == 0 && onPing_) onPing_(CallerKey(*call.caller), held);
      out.Put<DWORD>(status);
      return true;
    }
    case kComplexPing:
      return ComplexPing(call, in, out);
    default:
      *fault = kFaultOperationRange;
      return true;
  }
}

bool CObjectResolver::ResolveOxid(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, bool second) {
  ULONGLONG oxid = 0;
  WORD protseqCount = 0;
  DWORD conformance = 0;
  // The protocol list the client asks for is checked for shape and skipped; the answer is TCP
  // whatever it names.
  if (!in.Get(oxid) || !in.Get(protseqCount) || !in.GetCount(conformance, sizeof(WORD)) ||
      conformance != protseqCount || !in.Skip(sizeof(WORD) * protseqCount) || !in.AtEnd())
    return in.Fail();
  SExporter exporter;
  bool known = false;
  {
    // The exporter is copied out so that building the bindings, which asks for the host name, runs
    // without the lock.
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = exporters_.find(oxid);
    known = found != exporters_.end();
    if (known) exporter = found->second;
  }
  const SDualStringArray bindings =
      known ? DualStringArray(EndpointAddresses(call.caller->localAddress, exporter.port)) : SDualStringArray{};
  out.PutPointer(known, [&out, &bindings] { WriteDualStringArray(out, bindings); });
  out.FlushDeferred();
  out.PutGuid(exporter.remUnknownIpid);
  // A default SExporter has a hint of 2, so an unknown OXID needs the explicit 0.
  out.Put<DWORD>(known ? exporter.authnHint : 0);
  if (second) WriteComVersion(out);
  out.Put<DWORD>(known ? 0 : kOrInvalidOxid);
  return true;
}

bool CObjectResolver::ComplexPing(const SDcomCall& call, CNdrReader& in, CNdrWriter& out) {
  ULONGLONG setId = 0;
  WORD sequence = 0;
  WORD addCount = 0;
  WORD removeCount = 0;
  std::vector<ULONGLONG> add;
  std::vector<ULONGLONG> remove;
  if (!in.Get(setId) || !in.Get(sequence) || !in.Get(addCount) || !in.Get(removeCount) ||
      !ReadOids(in, addCount, &add) || !ReadOids(in, removeCount, &remove) || !in.AtEnd())
    return in.Fail();
  std::vector<ULONGLONG> held;
  // setId is passed by pointer so that the ping sets can replace it with the one to answer; a
  // failure answers 0 instead.
  const DWORD status = pings_->Complex(CallerKey(*call.caller), &setId, add, remove, &held);
  if (status == 0 && onPing_) onPing_(CallerKey(*call.caller), held);
  out.Put<ULONGLONG>(status == 0 ? setId : 0);
  out.Put<WORD>(0);  // no back-off: ping at the usual period
  out.Put<DWORD>(status);
  return true;
}

}  // namespace platform::dcom
