/*
 * Keeps checked copies of client bindings under numeric handles. Create validates the bindings
 * outside the lock and publishes the accessor only when every one passes; Find then hands out
 * shared ownership, so a reader can go on using an accessor after Release has dropped its handle.
 * The map, the reference counts and the next handle are guarded by one mutex. Each copied pObject
 * has to point into the objects vector of its own accessor, so code that copies an accessor must
 * redirect those pointers.
 */
#include "platform/oledb/AccessorTable.h"

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/oledb/ValueBinding.h"

namespace platform::oledb {

namespace {

bool Fits(DBBYTEOFFSET offset, size_t size, DBLENGTH rowSize) {
  // A row size of 0 turns the check off. Subtracting avoids overflow in offset + size: with offset
  // 12, size 8 and rowSize 16, 8 <= 4 fails.
  return rowSize == 0 || (offset <= rowSize && size <= rowSize - offset);
}

// Returns the first problem found, so the order of the tests decides which status a binding with
// several faults gets.
DBBINDSTATUS CheckBinding(const DBBINDING& binding, DBLENGTH rowSize, DBORDINAL columnCount, bool parameter) {
  const DBPART parts = binding.dwPart;
  if (parts == 0 || (parts & ~(DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS)) != 0) return DBBINDSTATUS_BADBINDINFO;
  if (binding.iOrdinal == 0 || (columnCount != 0 && binding.iOrdinal > columnCount)) return DBBINDSTATUS_BADORDINAL;
  if (!IsSupportedBindingType(binding.wType)) return DBBINDSTATUS_UNSUPPORTEDCONVERSION;
  // Parameters are input only; the bit test also refuses a parameter that is both input and
  // output.
  if (parameter && (binding.eParamIO & DBPARAMIO_OUTPUT)) return DBBINDSTATUS_BADBINDINFO;
  if (binding.wType == DBTYPE_IUNKNOWN && binding.pObject != nullptr &&
      !IsEqualIID(binding.pObject->iid, IID_ISequentialStream) && !IsEqualIID(binding.pObject->iid, IID_IUnknown))
    return DBBINDSTATUS_NOINTERFACE;
  // Only the parts named in dwPart are measured; the offsets of the others are ignored.
  if (((parts & DBPART_VALUE) && !Fits(binding.obValue, ValueSize(binding), rowSize)) ||
      ((parts & DBPART_LENGTH) && !Fits(binding.obLength, sizeof(DBLENGTH), rowSize)) ||
      ((parts & DBPART_STATUS) && !Fits(binding.obStatus, sizeof(DBSTATUS), rowSize)))
    return DBBINDSTATUS_BADBINDINFO;
  return DBBINDSTATUS_OK;
}

}  // namespace

HRESULT CAccessorTable::Create(DBACCESSORFLAGS flags, DBCOUNTITEM count, const DBBINDING bindings[],
                               DBLENGTH rowSize, HACCESSOR* handle, DBBINDSTATUS statuses[], DBORDINAL columnCount,
                               bool parameters) {
  if (handle == nullptr) return E_INVALIDARG;
  *handle = DB_NULL_HACCESSOR;
  if (count != 0 && bindings == nullptr) return E_INVALIDARG;
  const bool rowData = (flags & DBACCESSOR_ROWDATA) != 0;
  const bool parameterData = (flags & DBACCESSOR_PARAMETERDATA) != 0;
  // Equal flags mean both kinds or neither, while an accessor must serve exactly one.
  if ((flags & ~(DBACCESSOR_ROWDATA | DBACCESSOR_PARAMETERDATA | DBACCESSOR_OPTIMIZED)) != 0 ||
      rowData == parameterData || (parameterData && !parameters))
    return DB_E_BADACCESSORFLAGS;
  auto accessor = std::make_shared<Accessor>();
  accessor->flags = flags;
  accessor->bindings.assign(bindings, bindings + count);
  // Sized before the loop takes addresses of its elements; growing it later would leave the
  // pObject pointers dangling.
  accessor->objects.resize(count);
  bool failed = false;
  for (DBCOUNTITEM i = 0; i < count; ++i) {
    // The loop goes on after a bad binding, so that statuses is filled for all of them.
    const DBBINDSTATUS status = CheckBinding(bindings[i], rowSize, columnCount, parameterData);
    if (statuses != nullptr) statuses[i] = status;
    failed |= status != DBBINDSTATUS_OK;
    DBBINDING& copy = accessor->bindings[i];
    if (copy.pObject != nullptr) {
      accessor->objects[i] = *copy.pObject;
      copy.pObject = &accessor->objects[i];
    }
    // The client's pointers are dropped, because nothing here keeps their targets alive.
    copy.pTypeInfo = nullptr;
    copy.pBindExt = nullptr;
  }
  // The accessor is discarded with its handle number still unused, and *handle stays null.
  if (failed) return DB_E_ERRORSOCCURRED;
  std::lock_guard<std::mutex> guard(lock_);
  *handle = next_++;
  accessors_.emplace(*handle, std::move(accessor));
  return S_OK;
}

HRESULT CAccessorTable::AddRef(HACCESSOR handle, DBREFCOUNT* refs) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = accessors_.find(handle);
  if (found == accessors_.end()) return DB_E_BADACCESSORHANDLE;
  ++found->second->refs;
  if (refs != nullptr) *refs = found->second->refs;
  return S_OK;
}

HRESULT CAccessorTable::Release(HACCESSOR handle, DBREFCOUNT* refs) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = accessors_.find(handle);
  if (found == accessors_.end()) return DB_E_BADACCESSORHANDLE;
  const DBREFCOUNT left = --found->second->refs;
  // Erasing drops only the table's share; whoever got the accessor from Find still holds it.
  if (left == 0) accessors_.erase(found);
  if (refs != nullptr) *refs = left;
  return S_OK;
}

HRESULT CAccessorTable::GetBindings(HACCESSOR handle, DBACCESSORFLAGS* flags, DBCOUNTITEM* count,
                                    DBBINDING** bindings) {
  if (flags == nullptr || count == nullptr || bindings == nullptr) return E_INVALIDARG;
  *flags = DBACCESSOR_INVALID;
  *count = 0;
  *bindings = nullptr;
  // The accessor is held by shared ownership, so the copying below needs no lock.
  const auto accessor = Find(handle);
  if (!accessor) return DB_E_BADACCESSORHANDLE;
  const size_t n = accessor->bindings.size();
  // One block: the bindings, then their objects, so that the caller frees it at once.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(n * (sizeof(DBBINDING) + sizeof(DBOBJECT)) + 1));
  if (block == nullptr) return E_OUTOFMEMORY;
  auto* copies = reinterpret_cast<DBBINDING*>(block);
  auto* objects = reinterpret_cast<DBOBJECT*>(block + n * sizeof(DBBINDING));
  for (size_t i = 0; i < n; ++i) {
    copies[i] = accessor->bindings[i];
    if (copies[i].pObject != nullptr) {
      objects[i] = *copies[i].pObject;
      // Redirected into the caller's block, so the result does not depend on the accessor's
      // lifetime.
      copies[i].pObject = &objects[i];
    }
  }
  *flags = accessor->flags;
  *count = n;
  *bindings = copies;
  return S_OK;
}

std::shared_ptr<const CAccessorTable::Accessor> CAccessorTable::Find(HACCESSOR handle) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = accessors_.find(handle);
  return found == accessors_.end() ? nullptr : found->second;
}

void CAccessorTable::CopyFrom(const CAccessorTable& other) {
  // Takes both mutexes without deadlock, even if another thread locks the same pair in the
  // opposite order.
  std::scoped_lock guard(lock_, other.lock_);
  for (const auto& [handle, accessor] : other.accessors_) {
    // Parameter accessors stay with the command; a rowset has no use for them.
    if (!(accessor->flags & DBACCESSOR_ROWDATA)) continue;
    auto copy = std::make_shared<Accessor>(*accessor);
    for (size_t i = 0; i < copy->bindings.size(); ++i) {
      // The copied pointers still lead into the source's objects and would dangle once the source
      // is released.
      if (copy->bindings[i].pObject != nullptr) copy->bindings[i].pObject = &copy->objects[i];
    }
    // The handle and the reference count carry over, so a client can use its command handle on the
    // rowset.
    accessors_.emplace(handle, std::move(copy));
  }
  // Continues the numbering after the copied handles, so that a new accessor cannot collide with
  // one of them.
  next_ = other.next_;
}

}  // namespace platform::oledb
