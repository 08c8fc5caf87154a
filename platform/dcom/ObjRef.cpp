/*
 * Builds and parses the byte form of an interface pointer. Both builders open with the signature,
 * the form's flag and the interface id; ParseObjRef reads these first and lets the flag choose
 * which half of SObjRef it fills. The IPID helpers are a matching pair, so a change to one must be
 * made in the other.
 */
#include "platform/dcom/ObjRef.h"

namespace platform::dcom {

// An ipid of 0x0004000300000002 gives Data1 2, Data2 3 and Data3 4; the oxid goes to Data4 lowest
// byte first.
GUID MakeIpid(ULONGLONG oxid, ULONGLONG ipid) {
  GUID guid{};
  guid.Data1 = static_cast<DWORD>(ipid);
  guid.Data2 = static_cast<WORD>(ipid >> 32);
  guid.Data3 = static_cast<WORD>(ipid >> 48);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(oxid >> (8 * i));
  return guid;
}

bool SplitIpid(const GUID& guid, ULONGLONG* oxid, ULONGLONG* ipid) {
  *ipid = static_cast<ULONGLONG>(guid.Data1) | static_cast<ULONGLONG>(guid.Data2) << 32 |
          static_cast<ULONGLONG>(guid.Data3) << 48;
  *oxid = 0;
  for (int i = 0; i < 8; ++i) *oxid |= static_cast<ULONGLONG>(guid.Data4[i]) << (8 * i);
  // An interface-pointer id of zero is refused; both outputs are set even then.
  return *ipid != 0;
}

void WriteStdObjRef(CNdrWriter& writer, const SStdObjRef& std) {
  // Inside StandardObjRef this adds nothing, as 24 bytes come before it; it matters to callers
  // that start at another offset.
  writer.Align(8);
  writer.Put<DWORD>(std.flags);
  writer.Put<DWORD>(std.publicRefs);
  writer.Put<ULONGLONG>(std.oxid);
  writer.Put<ULONGLONG>(std.oid);
  writer.PutGuid(std.ipid);
}

bool ReadStdObjRef(CNdrReader& reader, SStdObjRef* std) {
  return reader.Align(8) && reader.Get(std->flags) && reader.Get(std->publicRefs) && reader.Get(std->oxid) &&
         reader.Get(std->oid) && reader.GetGuid(std->ipid);
}

std::vector<BYTE> StandardObjRef(REFIID iid, const SStdObjRef& std, const SDualStringArray& resolver) {
  CNdrWriter writer;
  writer.Put<DWORD>(kObjRefSignature);
  writer.Put<DWORD>(kObjRefStandard);
  writer.PutGuid(iid);
  WriteStdObjRef(writer, std);
  writer.Put<WORD>(static_cast<WORD>(resolver.entries.size()));
  writer.Put<WORD>(resolver.securityOffset);
  for (WORD entry : resolver.entries) writer.Put<WORD>(entry);
  return writer.Bytes();
}

std::vector<BYTE> CustomObjRef(REFIID iid, REFCLSID clsid, Bytes data) {
  CNdrWriter writer;
  writer.Put<DWORD>(kObjRefSignature);
  writer.Put<DWORD>(kObjRefCustom);
  writer.PutGuid(iid);
  writer.PutGuid(clsid);
  writer.Put<DWORD>(0);                                       // no extensions
  writer.Put<DWORD>(static_cast<DWORD>(data.size() + 8));     // the object data and these two fields
  writer.PutRaw(data.data(), data.size());
  return writer.Bytes();
}

bool ParseObjRef(Bytes bytes, SObjRef* objref) {
  CNdrReader reader(bytes.data(), bytes.size());
  DWORD signature = 0;
  if (!reader.Get(signature) || signature != kObjRefSignature || !reader.Get(objref->flags) ||
      !reader.GetGuid(objref->iid))
    return false;
  if (objref->flags == kObjRefStandard) {
    WORD entries = 0;
    // The remaining bytes are checked before the resize, so a large count in a short buffer
    // allocates nothing and the reads in the loop below need no check.
    if (!ReadStdObjRef(reader, &objref->std) || !reader.Get(entries) ||
        !reader.Get(objref->resolver.securityOffset) || objref->resolver.securityOffset > entries ||
        reader.Remaining() < sizeof(WORD) * entries)
      return false;
    objref->resolver.entries.resize(entries);
    for (WORD& entry : objref->resolver.entries) reader.Get(entry);
    return true;
  }
  if (objref->flags == kObjRefCustom) {
    DWORD extension = 0;
    DWORD size = 0;
    if (!reader.GetGuid(objref->clsid) || !reader.Get(extension) || !reader.Get(size) || extension != 0) return false;
    // The data is whatever follows the two fields, up to the end of bytes.
    objref->data.resize(reader.Remaining());
    return reader.GetRaw(objref->data.data(), objref->data.size());
  }
  return false;
}

}  // namespace platform::dcom
