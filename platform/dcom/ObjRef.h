#pragma once
// OBJREFs: how an interface pointer is named on the wire. This side writes the standard form
// (STDOBJREF and the resolver's bindings) and the custom form only for activation properties;
// of what it reads, the handler and extended forms are refused. An IPID names the exporter's
// 64-bit interface-pointer id and the exporter id (the OXID) together.

#include <vector>

#include "platform/dcom/NdrReader.h"
#include "platform/dcom/NdrWriter.h"
#include "platform/dcom/Digest.h"
#include "platform/dcom/ObjectResolver.h"

namespace platform::dcom {

inline constexpr DWORD kObjRefSignature = 0x574f454d;  // "MEOW"
enum EObjRefFlags : DWORD { kObjRefStandard = 1, kObjRefHandler = 2, kObjRefCustom = 4, kObjRefExtended = 8 };

struct SStdObjRef {
  DWORD flags = 0;
  DWORD publicRefs = 0;
  ULONGLONG oxid = 0;
  ULONGLONG oid = 0;
  GUID ipid{};
};

GUID MakeIpid(ULONGLONG oxid, ULONGLONG ipid);
bool SplitIpid(const GUID& guid, ULONGLONG* oxid, ULONGLONG* ipid);

void WriteStdObjRef(CNdrWriter& writer, const SStdObjRef& std);
bool ReadStdObjRef(CNdrReader& reader, SStdObjRef* std);

std::vector<BYTE> StandardObjRef(REFIID iid, const SStdObjRef& std, const SDualStringArray& resolver);
std::vector<BYTE> CustomObjRef(REFIID iid, REFCLSID clsid, Bytes data);

struct SObjRef {
  DWORD flags = 0;
  IID iid{};
  SStdObjRef std;            // standard form
  SDualStringArray resolver;  // standard form: the bindings of the exporter's resolver
  CLSID clsid{};             // custom form
  std::vector<BYTE> data;    // custom form: the object's own data
};
// false for a malformed OBJREF or one of the handler or extended forms.
bool ParseObjRef(Bytes bytes, SObjRef* objref);

}  // namespace platform::dcom
