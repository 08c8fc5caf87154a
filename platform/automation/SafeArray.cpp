// SAFEARRAY: descriptors with a hidden header in front (element type, interface ID), element
// ownership for BSTR, VARIANT and interface elements, locks and bounds.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/automation/VariantTypes.h"

namespace automation {

namespace {

// Lives in front of every descriptor this layer allocates.
struct alignas(8) ArrayHeader {
  // Filled in only for VT_UNKNOWN or VT_DISPATCH arrays created with an interface ID. FADF_HAVEIID
  // in the descriptor says that it holds one; otherwise it stays zero.
  GUID iid;
  // Meaningful only while FADF_HAVEVARTYPE is set, so test that bit before reading it.
  DWORD vt;
  DWORD reserved;
};

constexpr ULONG kMaxLocks = 0xFFFF;
constexpr USHORT kOwnedFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
// With one of these bits set the data block is not ours to free or resize: SafeArrayDestroyData
// leaves it in place and SafeArrayRedim refuses it.
constexpr USHORT kBorrowedStorage = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Valid only for a descriptor that SafeArrayAllocDescriptor made. For other descriptors this
// points at memory that is no header, hence the feature checks before its uses.
ArrayHeader* HeaderOf(SAFEARRAY* array) { return reinterpret_cast<ArrayHeader*>(array) - 1; }

// SAFEARRAY already contains one bound, so three dimensions add two more. A count of 0 would wrap
// round; callers reject it first.
std::size_t DescriptorBytes(UINT dims) { return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

// These bits, not the element type, later decide how elements are copied and released. A result of
// 0 means plain bytes that own nothing.
USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

// Product of the element counts; false when it does not fit size_t.
bool CountElements(const SAFEARRAYBOUND* bounds, std::size_t dims, std::size_t* count) {
  std::size_t total = 1;
  for (std::size_t i = 0; i < dims; ++i) {
    const std::size_t elements = bounds[i].cElements;
    // The test divides instead of multiplying, so it cannot overflow itself. The zero check avoids
    // dividing by zero, and once the total is 0 later dimensions cannot overflow it.
    if (elements != 0 && total > std::numeric_limits<std::size_t>::max() / elements) return false;
    total *= elements;
  }
  *count = total;
  return true;
}

bool ElementCount(const SAFEARRAY* array, std::size_t* count) {
  return CountElements(array->rgsabound, array->cDims, count);
}

bool BytesOf(const SAFEARRAY* array, std::size_t count, std::size_t* bytes) {
  if (array->cbElements != 0 && count > std::numeric_limits<std::size_t>::max() / array->cbElements) return false;
  *bytes = count * array->cbElements;
  return true;
}

bool DataBytes(const SAFEARRAY* array, std::size_t* bytes) {
  std::size_t count = 0;
  return ElementCount(array, &count) && BytesOf(array, count, bytes);
}

// Gives atomic access to the plain cLocks field without changing the layout of the public
// structure.
std::atomic_ref<ULONG> Locks(SAFEARRAY* array) { return std::atomic_ref<ULONG>(array->cLocks); }

bool IsLocked(SAFEARRAY* array) { return Locks(array).load() != 0; }

// Moves the lock count one up or down; E_UNEXPECTED past 0 or the most locks.
HRESULT StepLocks(SAFEARRAY* array, bool up) {
  if (array == nullptr) return E_INVALIDARG;
  auto locks = Locks(array);
  ULONG current = locks.load();
  // A failed exchange reloads the current count, so the limit is tested again against the fresh
  // value before the next try.
  do {
    if (current == (up ? kMaxLocks : 0)) return E_UNEXPECTED;
  } while (!locks.compare_exchange_weak(current, up ? current + 1 : current - 1));
  return S_OK;
}

// Releases what the elements own and leaves them zero (VT_EMPTY, null).
void ReleaseElements(SAFEARRAY* array, BYTE* data, std::size_t count) {
  const USHORT owned = array->fFeatures & kOwnedFeatures;
  if (owned != 0) {
    for (std::size_t i = 0; i < count; ++i) {
      void* element = data + i * array->cbElements;
      if ((owned & FADF_BSTR) != 0) {
        SysFreeString(*static_cast<BSTR*>(element));
      } else if ((owned & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
        ReleaseInterface(*static_cast<IUnknown**>(element));
      } else {
        VariantClear(static_cast<VARIANT*>(element));
      }
    }
  }
  // Elements may outlive this call, in borrowed storage for instance. Zeroing them keeps a second
  // release from freeing the same strings again.
  std::memset(data, 0, count * array->cbElements);
}

// Copies `count` elements into zeroed storage; on failure what was copied is released again.
HRESULT CopyElements(SAFEARRAY* array, const BYTE* source, BYTE* target, std::size_t count) {
  // The array supplies only the features and the element size. Source and target are separate
  // pointers, so the same routine copies into an array, out to a caller's buffer or into a
  // temporary block.
  const USHORT owned = array->fFeatures & kOwnedFeatures;
  if (owned == 0) {
    std::memcpy(target, source, count * array->cbElements);
    return S_OK;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = i * array->cbElements;
    HRESULT hr = S_OK;
    if ((owned & FADF_BSTR) != 0) {
      if (!CopyBstr(*reinterpret_cast<const BSTR*>(source + offset), reinterpret_cast<BSTR*>(target + offset)))
        hr = E_OUTOFMEMORY;
    } else if ((owned & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
      std::memcpy(target + offset, source + offset, sizeof(IUnknown*));
      AddRefInterface(*reinterpret_cast<IUnknown**>(target + offset));
    } else {
      // VariantCopy clears its target before writing, which is why the storage has to be zeroed
      // beforehand.
      hr = VariantCopy(reinterpret_cast<VARIANT*>(target + offset), reinterpret_cast<const VARIANT*>(source + offset));
    }
    if (FAILED(hr)) {
      ReleaseElements(array, target, i);
      return hr;
    }
  }
  return S_OK;
}

// Byte offset of the element at the indices (indices[0] for dimension 1, which varies fastest).
HRESULT ElementOffset(SAFEARRAY* array, const LONG* indices, std::size_t* offset) {
  // With 3 elements in dimension 1, 4 in dimension 2 and lower bounds of 0, indices {2, 1} give 2
  // + 1 * 3 = 5, which is byte offset 20 for 4-byte elements.
  std::size_t position = 0, stride = 1;
  for (USHORT d = 0; d < array->cDims; ++d) {
    const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - 1 - d];
    // Computed in 64 bits, since index 2147483647 with lower bound -1 gives 2147483648, too large
    // for a LONG. A dimension without elements rejects every index.
    const LONGLONG index = static_cast<LONGLONG>(indices[d]) - bound.lLbound;
    if (index < 0 || index >= static_cast<LONGLONG>(bound.cElements)) return DISP_E_BADINDEX;
    position += static_cast<std::size_t>(index) * stride;
    stride *= bound.cElements;
  }
  *offset = position * array->cbElements;
  return S_OK;
}

bool IsValidBound(const SAFEARRAYBOUND& bound) {
  // The highest index must itself be a LONG: lower bound 2147483647 is accepted with one element
  // and refused with two.
  const LONGLONG upper = static_cast<LONGLONG>(bound.lLbound) + bound.cElements - 1;
  return upper <= std::numeric_limits<LONG>::max();
}

// Holds a lock for the length of a scope, so every early return gives it back. Taking the lock can
// fail, so check Result() before touching the data; the destructor unlocks only what was really
// locked.
class ScopedLock {
 public:
  explicit ScopedLock(SAFEARRAY* array) : array_(array), hr_(SafeArrayLock(array)) {}
  ~ScopedLock() {
    if (SUCCEEDED(hr_)) SafeArrayUnlock(array_);
  }
  HRESULT Result() const { return hr_; }

 private:
  SAFEARRAY* array_;
  HRESULT hr_;
};

}  // namespace

}  // namespace automation

using namespace automation;

// Puts header and descriptor in one zeroed block and hands out the address just past the header.
// The block must therefore be freed through HeaderOf, never through the descriptor pointer. The
// new array has no locks, features or data yet.
HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** array) {
  if (array == nullptr) return E_POINTER;
  *array = nullptr;
  // cDims has 16 bits, so a larger count would be cut off.
  if (dims == 0 || dims > 0xFFFF) return E_INVALIDARG;
  void* block = std::calloc(1, sizeof(ArrayHeader) + DescriptorBytes(dims));
  if (block == nullptr) return E_OUTOFMEMORY;
  *array = reinterpret_cast<SAFEARRAY*>(static_cast<ArrayHeader*>(block) + 1);
  (*array)->cDims = static_cast<USHORT>(dims);
  return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** array) {
  // Cleared here as well, so that a refused element type also leaves null. A null pointer passes
  // on to SafeArrayAllocDescriptor, which answers E_POINTER.
  if (array != nullptr) *array = nullptr;
  if (!IsValidArrayElementType(vt)) return E_INVALIDARG;
  const HRESULT hr = SafeArrayAllocDescriptor(dims, array);
  if (FAILED(hr)) return hr;
  (*array)->fFeatures = FeaturesOf(vt) | FADF_HAVEVARTYPE;
  (*array)->cbElements = ArrayElementSize(vt);
  HeaderOf(*array)->vt = vt;
  return S_OK;
}

// Needs the bounds and cbElements to be set already. The block is zeroed, so its elements start as
// null strings, null interfaces or VT_EMPTY and can be released or replaced at once.
HRESULT SafeArrayAllocData(SAFEARRAY* array) {
  if (array == nullptr || array->cbElements == 0) return E_INVALIDARG;
  std::size_t bytes = 0;
  if (!DataBytes(array, &bytes)) return E_OUTOFMEMORY;
  // Always a real block, also for no elements: callers may test the data pointer.
  void* data = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (data == nullptr) return E_OUTOFMEMORY;
  array->pvData = data;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds, PVOID extra) {
  if (bounds == nullptr || dims == 0) return nullptr;
  for (UINT i = 0; i < dims; ++i)
    if (!IsValidBound(bounds[i])) return nullptr;
  SAFEARRAY* array = nullptr;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, dims, &array))) return nullptr;
  // The descriptor lists the dimensions last first.
  for (UINT i = 0; i < dims; ++i) array->rgsabound[dims - 1 - i] = bounds[i];
  // The extra argument is read as an interface ID only for interface elements; for other types it
  // is ignored.
  if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && extra != nullptr) {
    HeaderOf(array)->iid = *static_cast<const GUID*>(extra);
    array->fFeatures |= FADF_HAVEIID;
  }
  if (FAILED(SafeArrayAllocData(array))) {
    SafeArrayDestroyDescriptor(array);
    return nullptr;
  }
  return array;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  return SafeArrayCreateEx(vt, dims, bounds, nullptr);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

// Releases the elements but keeps the descriptor and its bounds, so SafeArrayAllocData can give
// the array new data afterwards.
HRESULT SafeArrayDestroyData(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  if (IsLocked(array)) return DISP_E_ARRAYISLOCKED;
  if (array->pvData == nullptr) return S_OK;
  std::size_t count = 0;
  if (ElementCount(array, &count)) ReleaseElements(array, static_cast<BYTE*>(array->pvData), count);
  if ((array->fFeatures & kBorrowedStorage) == 0) {
    std::free(array->pvData);
    array->pvData = nullptr;
  }
  return S_OK;
}

// Leaves pvData alone, so the data has to be destroyed first. FADF_STATIC concerns only the data:
// such a descriptor is still freed here.
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  if (IsLocked(array)) return DISP_E_ARRAYISLOCKED;
  if ((array->fFeatures & (FADF_AUTO | FADF_EMBEDDED)) == 0) std::free(HeaderOf(array));
  return S_OK;
}

// The data goes first because releasing it needs the features, element size and bounds in the
// descriptor. Null counts as success here, unlike in the two functions it calls.
HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  if (IsLocked(array)) return DISP_E_ARRAYISLOCKED;
  const HRESULT hr = SafeArrayDestroyData(array);
  return FAILED(hr) ? hr : SafeArrayDestroyDescriptor(array);
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array == nullptr ? 0 : array->cbElements; }

// Dimensions count from 1 and are stored in reverse: in an array of three, dimension 1 is
// rgsabound[2].
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dim == 0 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = array->rgsabound[array->cDims - dim].lLbound;
  return S_OK;
}

// The bound is inclusive, so an empty dimension reports one less than its lower bound: lower bound
// 0 without elements gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dim == 0 || dim > array->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = array->rgsabound[array->cDims - dim];
  *bound = static_cast<LONG>(static_cast<LONGLONG>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) { return StepLocks(array, true); }

HRESULT SafeArrayUnlock(SAFEARRAY* array) { return StepLocks(array, false); }

// On success the array stays locked until SafeArrayUnaccessData. Meanwhile destroying it, resizing
// it or copying data into it returns DISP_E_ARRAYISLOCKED. On failure no lock is held and nothing
// needs undoing.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (data != nullptr) *data = nullptr;
  if (array == nullptr || data == nullptr) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(array);
  if (SUCCEEDED(hr)) *data = array->pvData;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

// Returns a pointer into the array, not a copy, and takes no lock. Callers should hold one while
// they use it, because SafeArrayRedim may move the block.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element) {
  if (element != nullptr) *element = nullptr;
  if (array == nullptr || indices == nullptr || element == nullptr || array->pvData == nullptr) return E_INVALIDARG;
  std::size_t offset = 0;
  const HRESULT hr = ElementOffset(array, indices, &offset);
  if (SUCCEEDED(hr)) *element = static_cast<BYTE*>(array->pvData) + offset;
  return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (array == nullptr || indices == nullptr || value == nullptr) return E_INVALIDARG;
  const ScopedLock lock(array);
  if (FAILED(lock.Result())) return lock.Result();
  void* element = nullptr;
  const HRESULT hr = SafeArrayPtrOfIndex(array, indices, &element);
  if (FAILED(hr)) return hr;
  // The value is written over, never cleared: it receives a copy the caller owns.
  std::memset(value, 0, array->cbElements);
  return CopyElements(array, static_cast<const BYTE*>(element), static_cast<BYTE*>(value), 1);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (array == nullptr || indices == nullptr) return E_INVALIDARG;
  // BSTR and interface elements are given as the value itself, every other type by address.
  const USHORT owned = array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
  // A null BSTR or interface is a legitimate element value, whereas for the other types null means
  // a missing address.
  if (value == nullptr && owned == 0) return E_INVALIDARG;
  const ScopedLock lock(array);
  if (FAILED(lock.Result())) return lock.Result();
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(array, indices, &element);
  if (FAILED(hr)) return hr;
  // The new value is copied first, so a failed copy keeps the old element.
  alignas(VARIANT) BYTE copy[sizeof(VARIANT)] = {};
  // The temporary has room for a VARIANT, so larger elements cannot be stored this way.
  if (array->cbElements > sizeof copy) return E_INVALIDARG;
  // For BSTR and interface elements the argument is the pointer to store, so its own address
  // serves as the source bytes.
  hr = CopyElements(array, owned != 0 ? reinterpret_cast<const BYTE*>(&value) : static_cast<const BYTE*>(value), copy, 1);
  if (FAILED(hr)) return hr;
  ReleaseElements(array, static_cast<BYTE*>(element), 1);
  // Ownership moves with the bytes, so the temporary must not be released afterwards.
  std::memcpy(element, copy, array->cbElements);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (vt != nullptr) *vt = VT_EMPTY;
  if (array == nullptr || vt == nullptr) return E_INVALIDARG;
  const USHORT features = array->fFeatures;
  // Tested first because the header has the exact type; without this bit it must not be read, and
  // the type is inferred from the other features.
  if ((features & FADF_HAVEVARTYPE) != 0) {
    *vt = static_cast<VARTYPE>(HeaderOf(array)->vt);
  } else if ((features & FADF_RECORD) != 0) {
    *vt = VT_RECORD;
  } else if ((features & FADF_BSTR) != 0) {
    *vt = VT_BSTR;
  } else if ((features & FADF_VARIANT) != 0) {
    *vt = VT_VARIANT;
  } else if ((features & FADF_DISPATCH) != 0) {
    *vt = VT_DISPATCH;
  } else if ((features & FADF_UNKNOWN) != 0) {
    *vt = VT_UNKNOWN;
  } else {
    // Size alone does not identify a type: four bytes may be an integer or a float.
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* target) {
  if (source == nullptr || target == nullptr || source->pvData == nullptr || target->pvData == nullptr)
    return E_INVALIDARG;
  if (source == target) return S_OK;
  // Shape, lower bounds, element size and kind of ownership must all match, since the elements are
  // later moved across as raw bytes and released by the target's own features.
  if (source->cDims != target->cDims || source->cbElements != target->cbElements ||
      (source->fFeatures & kOwnedFeatures) != (target->fFeatures & kOwnedFeatures))
    return E_INVALIDARG;
  for (USHORT i = 0; i < source->cDims; ++i)
    if (source->rgsabound[i].cElements != target->rgsabound[i].cElements ||
        source->rgsabound[i].lLbound != target->rgsabound[i].lLbound)
      return E_INVALIDARG;
  if (IsLocked(target)) return DISP_E_ARRAYISLOCKED;
  std::size_t count = 0, bytes = 0;
  if (!ElementCount(source, &count) || !DataBytes(source, &bytes)) return E_OUTOFMEMORY;
  // Copied aside first, so a failure leaves the target as it was.
  void* fresh = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (fresh == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = CopyElements(source, static_cast<const BYTE*>(source->pvData), static_cast<BYTE*>(fresh), count);
  if (SUCCEEDED(hr)) {
    ReleaseElements(target, static_cast<BYTE*>(target->pvData), count);
    std::memcpy(target->pvData, fresh, bytes);
  }
  // Frees only the block. After success its elements belong to the target, and after a failure
  // CopyElements has already released them.
  std::free(fresh);
  return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  if (source == nullptr) return S_OK;
  SAFEARRAY* result = nullptr;
  HRESULT hr = SafeArrayAllocDescriptor(source->cDims, &result);
  if (FAILED(hr)) return hr;
  // The copy gets its own heap block. Keeping a borrowed-storage bit would stop
  // SafeArrayDestroyData from freeing it.
  result->fFeatures = source->fFeatures & ~kBorrowedStorage;
  result->cbElements = source->cbElements;
  std::memcpy(result->rgsabound, source->rgsabound, source->cDims * sizeof(SAFEARRAYBOUND));
  if ((source->fFeatures & (FADF_HAVEVARTYPE | FADF_HAVEIID)) != 0) *HeaderOf(result) = *HeaderOf(source);
  if (source->pvData != nullptr) {
    std::size_t count = 0;
    hr = ElementCount(source, &count) ? SafeArrayAllocData(result) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
      hr = CopyElements(source, static_cast<const BYTE*>(source->pvData), static_cast<BYTE*>(result->pvData), count);
    if (FAILED(hr)) {
      // Freed directly, without releasing elements, because CopyElements has undone its partial
      // work. If the allocation itself failed, pvData is null and free ignores it.
      std::free(result->pvData);
      SafeArrayDestroyDescriptor(result);
      return hr;
    }
  }
  *copy = result;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* lastBound) {
  if (array == nullptr || lastBound == nullptr || !IsValidBound(*lastBound)) return E_INVALIDARG;
  if (IsLocked(array)) return DISP_E_ARRAYISLOCKED;
  if ((array->fFeatures & (FADF_FIXEDSIZE | kBorrowedStorage)) != 0 || array->pvData == nullptr) return E_INVALIDARG;
  // Only the last dimension (rgsabound[0], the slowest varying) changes: elements come and go at the end.
  std::size_t oldBytes = 0, slice = 0, newBytes = 0;
  // The slice is the number of elements in one step of the last dimension, and 1 for a
  // one-dimensional array. For 3 by 4 elements of 4 bytes it is 3; cutting the last dimension to 2
  // goes from 48 to 24 bytes and releases 6 elements.
  if (!DataBytes(array, &oldBytes) || !CountElements(array->rgsabound + 1, array->cDims - 1u, &slice))
    return E_INVALIDARG;
  const std::size_t elements = lastBound->cElements;
  if (elements != 0 && slice > std::numeric_limits<std::size_t>::max() / elements) return E_OUTOFMEMORY;
  if (!BytesOf(array, slice * elements, &newBytes)) return E_OUTOFMEMORY;
  BYTE* data = static_cast<BYTE*>(array->pvData);
  if (newBytes <= oldBytes) {
    // Must come before the realloc, which may drop the tail and with it the only pointers to what
    // those elements own.
    ReleaseElements(array, data + newBytes, (oldBytes - newBytes) / array->cbElements);
    // A failed shrink keeps the larger block, which still serves.
    if (void* smaller = std::realloc(data, newBytes == 0 ? 1 : newBytes)) array->pvData = smaller;
  } else {
    void* larger = std::realloc(data, newBytes);
    // The old block, pointer and bounds are still intact, so the array remains usable at its old
    // size.
    if (larger == nullptr) return E_OUTOFMEMORY;
    // realloc leaves the added bytes undefined, and a later release would take them for strings or
    // interfaces.
    std::memset(static_cast<BYTE*>(larger) + oldBytes, 0, newBytes - oldBytes);
    array->pvData = larger;
  }
  // Set last, so each failure above leaves bounds that match the data. The lower bound may change
  // too, which renumbers the elements without moving them.
  array->rgsabound[0] = *lastBound;
  return S_OK;
}
