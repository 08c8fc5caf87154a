/*
 * Writes and reads the headers that open an object call and its answer, and the counted bytes of a
 * marshalled interface. ReadOrpcThis and ReadOrpcThat share SkipExtents, which has to walk the
 * extension array exactly, since the call's own data starts right after it. The write side sends a
 * null extension pointer, and the only state kept between calls is behind NextCausality.
 */
#include "platform/dcom/Orpc.h"

#include <atomic>
#include <random>
#include <vector>

#include "platform/dcom/ObjectResolver.h"

namespace platform::dcom {

namespace {

constexpr DWORD kMaxExtents = 64;

// An ORPC_EXTENT_ARRAY, read past.
bool SkipExtents(CNdrReader& in) {
  DWORD size = 0;
  DWORD reserved = 0;
  bool present = false;
  if (!in.Get(size) || !in.Get(reserved) || !in.GetPointer(present) || size > kMaxExtents) return in.Fail();
  if (!present) return true;
  DWORD count = 0;
  // The array holds size rounded up to even, so 3 extents come as 4 pointers; the cap of 64 above
  // bounds count.
  if (!in.GetCount(count, 4) || count != ((size + 1) & ~1u)) return in.Fail();
  std::vector<bool> extents(count);
  for (DWORD i = 0; i < count; ++i) {
    bool extent = false;
    if (!in.GetPointer(extent)) return false;
    extents[i] = extent;
  }
  // NDR puts the referents after the whole pointer array, which is why the pointers were noted
  // first.
  for (bool extent : extents) {
    if (!extent) continue;
    DWORD conformance = 0;
    GUID id{};
    DWORD bytes = 0;
    // Extent data is padded to a multiple of eight: 5 bytes arrive as 8.
    if (!in.GetCount(conformance, 1) || !in.GetGuid(id) || !in.Get(bytes) || conformance != ((bytes + 7) & ~7u) ||
        !in.Skip(conformance))
      return in.Fail();
  }
  return true;
}

// Causality ids only need to differ between calls: a random process part and a counter.
GUID NextCausality() {
  static const ULONGLONG process = [] {
    std::random_device random;
    return (static_cast<ULONGLONG>(random()) << 32) | random();
  }();
  static std::atomic<ULONGLONG> counter{0};
  // Relaxed order is enough, as only the uniqueness of each number matters.
  const ULONGLONG call = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  GUID cid{};
  cid.Data1 = static_cast<DWORD>(call);
  cid.Data2 = static_cast<WORD>(call >> 32);
  cid.Data3 = static_cast<WORD>(call >> 48);
  for (int i = 0; i < 8; ++i) cid.Data4[i] = static_cast<BYTE>(process >> (8 * i));
  return cid;
}

}  // namespace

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
  // A caller with another minor version is accepted.
  if (major != kComVersionMajor) return in.Fail();
  return !extensions || SkipExtents(in);
}

void WriteOrpcThis(CNdrWriter& out) {
  out.Put<WORD>(kComVersionMajor);
  out.Put<WORD>(kComVersionMinor);
  out.Put<DWORD>(0);
  out.Put<DWORD>(0);
  out.PutGuid(NextCausality());
  out.Put<DWORD>(0);
}

bool ReadOrpcThat(CNdrReader& in) {
  DWORD flags = 0;
  bool extensions = false;
  return in.Get(flags) && in.GetPointer(extensions) && (!extensions || SkipExtents(in));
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
  // Both lengths must agree before the buffer is sized from them.
  if (!in.GetCount(conformance, 1) || !in.Get(length) || length != conformance) return in.Fail();
  objref->resize(length);
  return in.GetRaw(objref->data(), length);
}

}  // namespace platform::dcom
