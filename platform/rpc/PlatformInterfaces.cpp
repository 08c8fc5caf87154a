// Marshalling descriptions of the platform's own interfaces, and the table of all descriptions.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "platform/com/connectionpoint.h"
#include "platform/com/dataobject.h"
#include "platform/com/global.h"
#include "platform/com/dispatch.h"
#include "platform/com/enumerators.h"
#include "platform/com/persist.h"
#include "platform/dcom/IDcomExporter.h"
#include "platform/rpc/DispatchMethods.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/RemoteInvoke.h"
#include "platform/rpc/TypeInfoParams.h"

// Describes how COM's own structures and interfaces cross between processes, and keeps the
// process-wide table that finds an interface's description by IID. Structures with a VisitFields
// description get their codec from Marshal.h, while target devices and storage media have
// hand-written ones, a Codec for the platform's wire and an NdrCodec for DCOM's. The method lists
// name a tag for each parameter, and the Param specialisations here handle two cases that plain
// copying can't. Built-in descriptions enter the table on first use; RegisterInterfaceDescription
// adds to it and FindInterfaceDescription looks up in it, both under its one lock.
template <class F>
void VisitFields(F& f, CONNECTDATA& value) {
  f(value.pUnk);
  f(value.dwCookie);
}

template <class F>
void VisitFields(F& f, FORMATETC& value) {
  // The order of these calls is the wire order for writing and reading alike, so moving a line
  // changes the format for both ends.
  f(value.cfFormat);
  // Goes to the target device codec below, not the general pointer codec. That codec declares no
  // HoldsOnlyMemory, so a FORMATETC does not count as memory only either, nor does a STATDATA that
  // contains one.
  f(value.ptd);
  f(value.dwAspect);
  f(value.lindex);
  f(value.tymed);
}

template <class F>
void VisitFields(F& f, STATDATA& value) {
  f(value.formatetc);
  f(value.advf);
  // Freeing a STATDATA that was read releases this reference, so code that keeps the sink must
  // take its own.
  f(value.pAdvSink);
  f(value.dwConnection);
}

namespace platform::rpc {

// A target device travels as its bytes, as many as it says it has.
template <>
struct Codec<DVTARGETDEVICE*> {
  // 65536 bytes. The NDR reader below applies the same limit, so a change here moves both.
  static constexpr DWORD kMaxBytes = 1u << 16;
  static void Write(CRpcWriter& writer, DVTARGETDEVICE* device) {
    if (device == nullptr) {
      writer.Put<DWORD>(kNullCount);
      return;
    }
    // The size travels twice, here as the count and again as tdSize at the start of the copied
    // bytes. A device of 40 bytes is sent as the count 40, then 40 bytes whose first field says
    // 40; Read compares the two.
    writer.Put<DWORD>(device->tdSize);
    writer.PutBytes(device, device->tdSize);
  }
  static bool Read(CRpcReader& reader, DVTARGETDEVICE*& device) {
    device = nullptr;
    DWORD size = 0;
    if (!reader.GetCount(size, 1, true)) return false;
    if (size == kNullCount) return true;
    // The fixed part, tdSize and four 16-bit offsets, takes 4 + 4 * 2 = 12 bytes. A smaller size
    // would leave some of those fields without data.
    if (size < offsetof(DVTARGETDEVICE, tdData) || size > kMaxBytes) return reader.Fail();
    // At least a whole structure is allocated: a size of 12 is valid on the wire, but sizeof is 16
    // with the data byte and padding. The block is task memory even when the reader has an arena,
    // to match CoTaskMemFree in Free.
    auto* read = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(std::max<std::size_t>(size, sizeof(DVTARGETDEVICE))));
    // Order matters: the block must exist before it is filled, and be filled before tdSize is
    // checked. Later code, Write included, takes tdSize as the block's length, so it has to equal
    // the length that was read.
    if (read == nullptr || !reader.GetBytes(read, size) || read->tdSize != size) {
      CoTaskMemFree(read);
      return reader.Fail();
    }
    device = read;
    return true;
  }
  static void Free(DVTARGETDEVICE*& device) {
    CoTaskMemFree(device);
    device = nullptr;
  }
};

// A medium travels by value: a global block as its bytes, a file by its name, nothing else; the
// receiver owns its copy (no pUnkForRelease crosses).
template <>
struct Codec<STGMEDIUM> {
  static void Write(CRpcWriter& writer, const STGMEDIUM& medium) {
    writer.Put<DWORD>(medium.tymed);
    if (medium.tymed == TYMED_HGLOBAL) {
      const SIZE_T size = GlobalSize(medium.hGlobal);
      const void* data = GlobalLock(medium.hGlobal);
      // A null handle can't be locked, so it goes out as kNullCount, and Read then gives back
      // TYMED_HGLOBAL with a null hGlobal.
      writer.Put<DWORD>(data == nullptr ? kNullCount : static_cast<DWORD>(size));
      // The length is what GlobalSize reports, which may be more than was asked for at allocation,
      // so the receiver can see extra bytes at the end.
      if (data != nullptr) writer.PutBytes(data, size);
      GlobalUnlock(medium.hGlobal);
    } else if (medium.tymed == TYMED_FILE) {
      writer.PutString(medium.lpszFileName);
    } else if (medium.tymed != TYMED_NULL) {
      // Streams, storages and graphics handles end here: the writer is put in error with
      // DV_E_TYMED.
      writer.SetError(DV_E_TYMED);
    }
  }
  static bool Read(CRpcReader& reader, STGMEDIUM& medium) {
    // Cleared first, so that a read that fails early leaves TYMED_NULL and no handle, which Free
    // can take.
    medium = STGMEDIUM{};
    DWORD tymed = 0;
    if (!reader.Get(tymed)) return false;
    if (tymed == TYMED_HGLOBAL) {
      DWORD size = 0;
      if (!reader.GetCount(size, 1, true)) return false;
      if (size != kNullCount) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        void* data = block != nullptr ? GlobalLock(block) : nullptr;
        const bool read = data != nullptr && reader.GetBytes(data, size);
        // Unlocked on success and failure alike, so that the receiver gets a block with no lock
        // outstanding.
        if (block != nullptr) GlobalUnlock(block);
        if (!read) {
          GlobalFree(block);
          return reader.Fail();
        }
        medium.hGlobal = block;
      }
    } else if (tymed == TYMED_FILE) {
      if (!ReadTaskString(reader, medium.lpszFileName)) return false;
    } else if (tymed != TYMED_NULL) {
      return reader.Fail();
    }
    // Set last, once the union member that it selects has been read.
    medium.tymed = tymed;
    return true;
  }
  // A medium from Read has a null pUnkForRelease, so this releases the copy itself and doesn't
  // call back to its sender.
  static void Free(STGMEDIUM& medium) { ReleaseStgMedium(&medium); }
};

// SetData's fRelease: the stub keeps and frees its own copy of the medium, so the callee is
// told FALSE; after a successful call the proxy releases the caller's medium when it was TRUE.
template <int N>
struct ReleaseMedium {};

template <int N>
struct Param<BOOL, ReleaseMedium<N>> : ParamDefaults<BOOL> {
  using Storage = StorageBase;
  template <class Args>
  static bool ProxyCheck(BOOL& release, NoState&, Args& args) {
    // N is the zero-based position of the medium among the arguments of the same call. SetData
    // takes the format (0), the medium (1) and this flag (2), hence ReleaseMedium<1>. Only a copy
    // travelled, so without this the medium that the caller gave up would leak.
    if (release) ReleaseStgMedium(std::get<N>(args));
    return true;
  }
  static bool NdrStubRead(dcom::CNdrReader& reader, Storage&) {
    BOOL ignored = FALSE;
    // The flag is still on the wire and has to be read past, but its value doesn't reach the
    // callee.
    return reader.Get(ignored);
  }
  static BOOL StubArg(Storage&) { return FALSE; }
  template <class All>
  static void StubFree(Storage&, All&) {}
};

// An [in] pointer of a type that never travels (monikers): the callee sees null.
struct NullIn {};

template <class P>
struct Param<P, NullIn> : ParamDefaults<P> {
  using Storage = StorageBase;
  // Only a null one can come from a DCOM caller either.
  static bool NdrStubRead(dcom::CNdrReader& reader, Storage&) {
    bool present = false;
    // The pointer must be consumed even though it is unused. A non-null one fails the read, so the
    // callee is not handed a null in place of something that the caller did send.
    return reader.GetPointer(present) && (!present || reader.Fail());
  }
  static P StubArg(Storage&) { return nullptr; }
  template <class All>
  static void StubFree(Storage&, All&) {}
};

}  // namespace platform::rpc

namespace platform::dcom {

// A target device: a unique pointer to a conformant structure of its size, four offsets and its
// data bytes.
template <>
struct NdrCodec<DVTARGETDEVICE*> {
  static constexpr std::size_t kFixed = offsetof(DVTARGETDEVICE, tdData);
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, DVTARGETDEVICE* device) {
    writer.PutPointer(device != nullptr, [&writer, device] {
      // The count of data bytes leaves out the fixed part: a tdSize of 40 gives 40 - 12 = 28. A
      // tdSize of 12 or less gives 0, as the unsigned subtraction would otherwise wrap.
      const DWORD data = device->tdSize > kFixed ? static_cast<DWORD>(device->tdSize - kFixed) : 0;
      // NDR puts the element count of a conformant structure ahead of the structure itself, so it
      // precedes tdSize.
      writer.Put<DWORD>(data);
      writer.Put<DWORD>(device->tdSize);
      writer.Put<WORD>(device->tdDriverNameOffset);
      writer.Put<WORD>(device->tdDeviceNameOffset);
      writer.Put<WORD>(device->tdPortNameOffset);
      writer.Put<WORD>(device->tdExtDevmodeOffset);
      writer.PutRaw(device->tdData, data);
    });
  }
  static bool Read(CNdrReader& reader, DVTARGETDEVICE*& device) {
    device = nullptr;
    bool present = false;
    if (!reader.GetPointer(present)) return false;
    if (present) {
      // The pointee follows the structure that holds the pointer, so it is read later. The lambda
      // keeps a reference to device, which must therefore stay at the same address until the
      // deferred reads have run.
      reader.Defer([&reader, &device] {
        DWORD data = 0;
        DWORD size = 0;
        // The two lengths must agree, for example 28 data bytes with a tdSize of 40, before either
        // is used to allocate or copy.
        if (!reader.GetCount(data, 1) || !reader.Get(size) || size != data + kFixed ||
            size > rpc::Codec<DVTARGETDEVICE*>::kMaxBytes)
          return reader.Fail();
        auto* read = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(std::max<std::size_t>(size, sizeof(DVTARGETDEVICE))));
        if (read == nullptr) return reader.Fail();
        // Stored before the fields are read. If one of the reads below fails, the block is already
        // reachable through the slot and is freed with it, so this lambda frees nothing.
        device = read;
        read->tdSize = size;
        return reader.Get(read->tdDriverNameOffset) && reader.Get(read->tdDeviceNameOffset) &&
               reader.Get(read->tdPortNameOffset) && reader.Get(read->tdExtDevmodeOffset) &&
               reader.GetRaw(read->tdData, data);
      });
    }
    return true;
  }
};

// A medium by value: the tymed, the union's discriminant again, a global block as a
// FLAGGED_BYTE_BLOB behind its remote handle, a file by its name; no pUnkForRelease crosses.
template <>
struct NdrCodec<STGMEDIUM> {
  static constexpr LONG kRemoteCall = 0x52746457;
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const STGMEDIUM& medium) {
    writer.Put<DWORD>(medium.tymed);
    writer.Put<DWORD>(medium.tymed);
    if (medium.tymed == TYMED_HGLOBAL) {
      const HGLOBAL block = medium.hGlobal;
      // A null handle is sent as a null pointer with no body.
      writer.PutPointer(block != nullptr, [&writer, block] {
        writer.Put<LONG>(kRemoteCall);
        writer.Put<LONG>(kRemoteCall);
        // A second pointer inside the first one's body: the handle comes first and the blob after
        // it, the order in which ReadGlobal defers its reads.
        writer.PutPointer(true, [&writer, block] {
          const SIZE_T size = GlobalSize(block);
          const void* data = GlobalLock(block);
          // The size is written as the array's count ahead of the blob, then, after a flags field
          // of 0, as the blob's own size. The reader requires both to be equal.
          writer.Put<DWORD>(static_cast<DWORD>(size));
          writer.Put<DWORD>(0);
          writer.Put<DWORD>(static_cast<DWORD>(size));
          writer.PutRaw(data, data != nullptr ? size : 0);
          GlobalUnlock(block);
        });
      });
    } else if (medium.tymed == TYMED_FILE) {
      NdrCodec<wchar_t*>::Write(writer, medium.lpszFileName);
    } else if (medium.tymed != TYMED_NULL) {
      writer.SetError(DV_E_TYMED);
    }
    writer.Put<DWORD>(0);  // pUnkForRelease
  }
  static bool Read(CNdrReader& reader, STGMEDIUM& medium) {
    medium = STGMEDIUM{};
    DWORD tymed = 0;
    DWORD discriminant = 0;
    if (!reader.Get(tymed) || !reader.Get(discriminant) || discriminant != tymed) return reader.Fail();
    // Set before the block arrives, unlike in the other codec, because the block is read by a
    // deferred step. Until then hGlobal is null from the clearing above, so the medium can be
    // released if a later read fails.
    medium.tymed = tymed;
    if (tymed == TYMED_HGLOBAL) {
      bool present = false;
      if (!reader.GetPointer(present)) return false;
      if (present) reader.Defer([&reader, &medium] { return ReadGlobal(reader, medium); });
    } else if (tymed == TYMED_FILE) {
      if (!NdrCodec<wchar_t*>::Read(reader, medium.lpszFileName)) return false;
    } else if (tymed != TYMED_NULL) {
      return reader.Fail();
    }
    // Must be read although it has to be null: a medium that comes with a release object is
    // refused, not accepted without it.
    bool release = false;
    return reader.GetPointer(release) && (!release || reader.Fail());
  }

 private:
  // Runs as the deferred body of the handle pointer and defers the blob in turn, so medium must
  // stay in place through both steps. A null handle never gets here, but a present handle with a
  // null blob is refused.
  static bool ReadGlobal(CNdrReader& reader, STGMEDIUM& medium) {
    LONG context = 0;
    LONG discriminant = 0;
    bool present = false;
    if (!reader.Get(context) || !reader.Get(discriminant) || context != kRemoteCall || discriminant != context ||
        !reader.GetPointer(present) || !present)
      return reader.Fail();
    reader.Defer([&reader, &medium] {
      DWORD conformance = 0;
      DWORD flags = 0;
      DWORD size = 0;
      if (!reader.GetCount(conformance, 1) || !reader.Get(flags) || !reader.Get(size) || size != conformance)
        return reader.Fail();
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
      void* data = block != nullptr ? GlobalLock(block) : nullptr;
      const bool read = data != nullptr && reader.GetRaw(data, size);
      if (block != nullptr) GlobalUnlock(block);
      if (!read) {
        GlobalFree(block);
        return reader.Fail();
      }
      // Assigned only when all bytes have been read; on the failure paths the block is freed here
      // and the medium keeps its null handle.
      medium.hGlobal = block;
      return true;
    });
    return true;
  }
};

}  // namespace platform::dcom

using namespace platform::rpc;

// DCOM's form of CreateInstance leaves out the outer unknown: aggregation never crosses processes.
#define ICLASSFACTORY_METHODS(M) M(CreateInstance, LocalIn, In, IidIs<1>) M(LockServer, In)
// Tags stand for the parameters in order. IidIs<1> points at argument 1, counted from zero:
// CreateInstance takes the outer unknown (0), the IID (1) and the resulting object (2), whose
// interface type is given by that IID.
QUARNEL_RPC_INTERFACE(IClassFactory, ICLASSFACTORY_METHODS)

// The standard enumerators share one shape.
#define ENUM_METHODS(M) M(Next, In, OutFill<0, 2>, Out) M(Skip, In) M(Reset) M(Clone, Out)
QUARNEL_RPC_INTERFACE(IEnumString, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumUnknown, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumGUID, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumConnections, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumConnectionPoints, ENUM_METHODS)

#define ICONNECTIONPOINTCONTAINER_METHODS(M) M(EnumConnectionPoints, Out) M(FindConnectionPoint, In, Out)
QUARNEL_RPC_INTERFACE(IConnectionPointContainer, ICONNECTIONPOINTCONTAINER_METHODS)

#define ICONNECTIONPOINT_METHODS(M)                                                               \
  M(GetConnectionInterface, Out) M(GetConnectionPointContainer, Out) M(Advise, In, Out) M(Unadvise, In) \
  M(EnumConnections, Out)
QUARNEL_RPC_INTERFACE(IConnectionPoint, ICONNECTIONPOINT_METHODS)

#define IPERSISTFILE_METHODS(M) \
  M(GetClassID, Out) M(IsDirty) M(Load, In, In) M(Save, In, In) M(SaveCompleted, In) M(GetCurFile, Out)
QUARNEL_RPC_INTERFACE(IPersistFile, IPERSISTFILE_METHODS)

QUARNEL_RPC_INTERFACE(IDispatch, IDISPATCH_METHODS)
QUARNEL_RPC_INTERFACE(ITypeInfo, ITYPEINFO_METHODS)
QUARNEL_RPC_INTERFACE(ITypeLib, ITYPELIB_METHODS)

QUARNEL_RPC_INTERFACE(IEnumFORMATETC, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumSTATDATA, ENUM_METHODS)

#define IADVISESINK_METHODS(M) \
  M(OnDataChange, In, In) M(OnViewChange, In, In) M(OnRename, NullIn) M(OnSave) M(OnClose)
QUARNEL_RPC_INTERFACE(IAdviseSink, IADVISESINK_METHODS)

#define IDATAOBJECT_METHODS(M)                                                                     \
  M(GetData, In, Out) M(GetDataHere, In, InOut) M(QueryGetData, In) M(GetCanonicalFormatEtc, In, Out) \
  M(SetData, In, In, ReleaseMedium<1>) M(EnumFormatEtc, In, Out) M(DAdvise, In, In, In, Out)         \
  M(DUnadvise, In) M(EnumDAdvise, Out)
QUARNEL_RPC_INTERFACE(IDataObject, IDATAOBJECT_METHODS)

#define IDCOMEXPORTER_METHODS(M)                                                                          \
  M(GetEndpoint, Out, Out) M(CreateInstance, In, In, In, InArray<2>, OutArray<2>)                          \
  M(GetClassObject, In, In, In, InArray<2>, OutArray<2>) M(Ping, In, In, InArray<1>)
QUARNEL_RPC_INTERFACE(IDcomExporter, IDCOMEXPORTER_METHODS)

namespace platform::rpc {

namespace {

struct SDescriptions {
  std::mutex lock;
  // The descriptions are borrowed, not owned, and must stay valid for as long as anyone may look
  // them up.
  std::unordered_map<IID, const CInterfaceDescription*> byIid;
};

// The table is allocated once and not deleted, so it can still be used while other static objects
// are being destroyed. Initialisation of a local static is thread-safe, so the filling needs no
// lock.
SDescriptions& Descriptions() {
  static SDescriptions* descriptions = [] {
    auto* made = new SDescriptions();
    // An interface declared above is found only if it is listed here or registered separately, so
    // a new declaration needs a line in this list too.
    for (const CInterfaceDescription* description :
         {&quarnel_rpc_IClassFactory::kDescription, &quarnel_rpc_IEnumString::kDescription,
          &quarnel_rpc_IEnumUnknown::kDescription, &quarnel_rpc_IEnumGUID::kDescription,
          &quarnel_rpc_IEnumConnections::kDescription, &quarnel_rpc_IEnumConnectionPoints::kDescription,
          &quarnel_rpc_IConnectionPointContainer::kDescription, &quarnel_rpc_IConnectionPoint::kDescription,
          &quarnel_rpc_IPersistFile::kDescription, &quarnel_rpc_IDispatch::kDescription,
          &quarnel_rpc_ITypeInfo::kDescription, &quarnel_rpc_ITypeLib::kDescription,
          &quarnel_rpc_IEnumFORMATETC::kDescription, &quarnel_rpc_IEnumSTATDATA::kDescription,
          &quarnel_rpc_IAdviseSink::kDescription, &quarnel_rpc_IDataObject::kDescription,
          &quarnel_rpc_IDcomExporter::kDescription})
      made->byIid[*description->iid] = description;
    return made;
  }();
  return *descriptions;
}

}  // namespace

// The description and its iid must not be null. A second registration for the same IID replaces
// the first, built-in ones included.
void RegisterInterfaceDescription(const CInterfaceDescription* description) {
  SDescriptions& descriptions = Descriptions();
  std::lock_guard<std::mutex> guard(descriptions.lock);
  descriptions.byIid[*description->iid] = description;
}

// Returns null for an unknown IID, which CProxyIdentity::AddEntry records as an entry without a
// proxy. The pointer is used after the lock is released, so replacing a table entry must not
// destroy the old description.
const CInterfaceDescription* FindInterfaceDescription(REFIID iid) {
  SDescriptions& descriptions = Descriptions();
  std::lock_guard<std::mutex> guard(descriptions.lock);
  const auto found = descriptions.byIid.find(iid);
  return found == descriptions.byIid.end() ? nullptr : found->second;
}

}  // namespace platform::rpc
