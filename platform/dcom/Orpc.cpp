#include "platform/dcom/Orpc.h"

#include <vector>

#include "platform/dcom/ObjectResolver.h"

namespace platform::dcom {

namespace {
constexpr DWORD kMaxExtents = 64;
}

// ORPCTHIS: the version, flags, the causality id, and extensions this side skips.
bool ReadOrpcThis(CNdrReader& in) {
  WORD major = 0;
  WORD minor = 0;
  DWORD flags = 0;
  DWORD reserved = 0;
  GUID cid{};
  bool extensions = false;
  if (!in.Get(major) || !in.Get(minor) || !in.Get(flags) || !in.Get(reserved) || !in.GetGuid(cid) ||
      !in.GetPointer(extensions))
    return false;
  if (major != kComVersionMajor) return in.Fail();
  if (!extensions) return true;
  DWORD size = 0;
  bool present = false;
  if (!in.Get(size) || !in.Get(reserved) || !in.GetPointer(present) || size > kMaxExtents) return in.Fail();
  if (!present) return true;
  DWORD count = 0;
  if (!in.GetCount(count, 4) || count != ((size + 1) & ~1u)) return in.Fail();
  std::vector<bool> extents(count);
  for (DWORD i = 0; i < count; ++i) {
    bool extent = false;
    if (!in.GetPointer(extent)) return false;
    extents[i] = extent;
  }
  for (bool extent : extents) {
    if (!extent) continue;
    DWORD conformance = 0;
    GUID id{};
    DWORD bytes = 0;
    if (!in.GetCount(conformance, 1) || !in.GetGuid(id) || !in.Get(bytes) || conformance != ((bytes + 7) & ~7u) ||
        !in.Skip(conformance))
      return in.Fail();
  }
  return true;
}

void WriteOrpcThat(CNdrWriter& out) {
  out.Put<DWORD>(0);
  out.Put<DWORD>(0);  // no extensions
}

void WriteInterfaceBytes(CNdrWriter& out, const std::vector<BYTE>& objref) {
  out.Put<DWORD>(static_cast<DWORD>(objref.size()));
  out.Put<DWORD>(static_cast<DWORD>(objref.size()));
  out.PutRaw(objref.data(), objref.size());
}

bool ReadInterfaceBytes(CNdrReader& in, std::vector<BYTE>* objref) {
  DWORD conformance = 0;
  DWORD length = 0;
  if (!in.GetCount(conformance, 1) || !in.Get(length) || length != conformance) return in.Fail();
  objref->resize(length);
  return in.GetRaw(objref->data(), length);
}

}  // namespace platform::dcom
