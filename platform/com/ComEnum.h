/*
 * Combines one generic enumerator with policies that say how an item is duplicated and freed.
 * Create copies the source into a snapshot and Make wraps that in a counted object; Next copies
 * again, so the caller frees its items whatever becomes of the enumerator. After creation only the
 * position changes, under its own lock. A new item type needs a policy whose destroy undoes what
 * its copy did.
 */
#pragma once
// Enumerator objects over a snapshot: the items are copied when the enumerator is made, so
// later changes of the source never disturb an enumeration. Clones share the snapshot and
// keep their own position.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/connectionpoint.h"
#include "platform/com/dataobject.h"
#include "platform/com/enumerators.h"

// Copy policies: copy makes an item the receiver owns, destroy frees one.
template <class T>
struct _Copy {  // plain values
  static HRESULT copy(T* to, const T* from) {
    *to = *from;
    return S_OK;
  }
  static void destroy(T*) {}
};

struct _CopyString {  // task-memory strings
  static HRESULT copy(LPOLESTR* to, const LPOLESTR* from);
  static void destroy(LPOLESTR* item);
};

// Copies the pointer and counts a reference for the receiver; null items are allowed.
template <class I>
struct _CopyInterface {
  static HRESULT copy(I** to, I* const* from) {
    *to = *from;
    if (*to != nullptr) (*to)->AddRef();
    return S_OK;
  }
  static void destroy(I** item) {
    if (*item != nullptr) (*item)->Release();
    *item = nullptr;
  }
};

struct _CopyConnectData {
  static HRESULT copy(CONNECTDATA* to, const CONNECTDATA* from);
  static void destroy(CONNECTDATA* item);
};

struct _CopyFormatEtc {  // the target device is deep-copied into task memory
  static HRESULT copy(FORMATETC* to, const FORMATETC* from);
  static void destroy(FORMATETC* item);
};

struct _CopyStatData {
  static HRESULT copy(STATDATA* to, const STATDATA* from);
  static void destroy(STATDATA* item);
};

// Base is the enumerator interface, *piid its id, T the item type and Copy the policy that
// duplicates and frees a T.
template <class Base, const IID* piid, class T, class Copy>
class CComEnum : public CComObjectRootEx<CComMultiThreadModel>, public Base {
 public:
  BEGIN_COM_MAP(CComEnum)
  COM_INTERFACE_ENTRY_IID(*piid, Base)
  END_COM_MAP()

  // A new enumerator over copies of items[0..count), answered as riid.
  static HRESULT Create(const T* items, ULONG count, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (items == nullptr && count != 0) return E_POINTER;
    auto snapshot = std::make_shared<Snapshot>();
    // With the room reserved, push_back does not reallocate, so no exception can come between
    // copying an item and storing it.
    snapshot->items.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
      T item{};
      const HRESULT hr = Copy::copy(&item, &items[i]);
      // Leaving here drops the snapshot, whose destructor frees the items copied so far.
      if (FAILED(hr)) return hr;
      snapshot->items.push_back(item);
    }
    return Make(std::move(snapshot), 0, riid, ppv);
  }

  STDMETHOD(Next)(ULONG celt, T* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    // The count may be left out only when one item is asked for, since S_OK or S_FALSE then tells
    // whether it came.
    if (rgelt == nullptr || (celt != 1 && pceltFetched == nullptr)) return E_POINTER;
    std::lock_guard<std::mutex> guard(positionLock_);
    const auto& items = snapshot_->items;
    ULONG fetched = 0;
    // With 5 items and position 3, a request for 4 copies 2, moves the position to 5 and answers
    // S_FALSE.
    while (fetched < celt && position_ + fetched < items.size()) {
      const HRESULT hr = Copy::copy(&rgelt[fetched], &items[position_ + fetched]);
      if (FAILED(hr)) {
        // Takes back the items already copied. position_ has not moved and the reported count is
        // still 0, so the caller can ask for the same items again.
        for (ULONG i = 0; i < fetched; ++i) Copy::destroy(&rgelt[i]);
        return hr;
      }
      ++fetched;
    }
    position_ += fetched;
    if (pceltFetched != nullptr) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }

  STDMETHOD(Skip)(ULONG celt) override {
    std::lock_guard<std::mutex> guard(positionLock_);
    // position_ never passes the end, so this cannot wrap. With 5 items and position 3, skipping 4
    // stops at 5 and answers S_FALSE.
    const size_t left = snapshot_->items.size() - position_;
    const size_t skipped = celt < left ? celt : left;
    position_ += skipped;
    return skipped == celt ? S_OK : S_FALSE;
  }

  STDMETHOD(Reset)() override {
    std::lock_guard<std::mutex> guard(positionLock_);
    position_ = 0;
    return S_OK;
  }

  STDMETHOD(Clone)(Base** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    size_t position = 0;
    {
      std::lock_guard<std::mutex> guard(positionLock_);
      position = position_;
    }
    // snapshot_ needs no lock here: Make sets it before the object is handed out, and it is not
    // changed afterwards.
    return Make(snapshot_, position, *piid, reinterpret_cast<void**>(ppEnum));
  }

 private:
  // Shared by an enumerator and its clones; the items are freed when the last of them goes.
  struct Snapshot {
    std::vector<T> items;
    ~Snapshot() {
      for (auto& item : items) Copy::destroy(&item);
    }
  };

  static HRESULT Make(std::shared_ptr<const Snapshot> snapshot, size_t position, REFIID riid, void** ppv) {
    CComObject<CComEnum>* object = nullptr;
    HRESULT hr = CComObject<CComEnum>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->snapshot_ = std::move(snapshot);
    object->position_ = position;
    // The object starts with a count of 0. This reference carries it through the query, and the
    // Release below destroys it if the query fails.
    object->AddRef();
    hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }

  std::shared_ptr<const Snapshot> snapshot_;
  std::mutex positionLock_;
  size_t position_ = 0;
};

using CComEnumString = CComEnum<IEnumString, &IEnumString::kIid, LPOLESTR, _CopyString>;
using CComEnumGUID = CComEnum<IEnumGUID, &IEnumGUID::kIid, GUID, _Copy<GUID>>;
using CComEnumUnknown = CComEnum<IEnumUnknown, &IEnumUnknown::kIid, IUnknown*, _CopyInterface<IUnknown>>;
using CComEnumConnections = CComEnum<IEnumConnections, &IEnumConnections::kIid, CONNECTDATA, _CopyConnectData>;
using CComEnumConnectionPoints =
    CComEnum<IEnumConnectionPoints, &IEnumConnectionPoints::kIid, IConnectionPoint*, _CopyInterface<IConnectionPoint>>;
using CComEnumSTATDATA = CComEnum<IEnumSTATDATA, &IEnumSTATDATA::kIid, STATDATA, _CopyStatData>;
using CComEnumFORMATETC = CComEnum<IEnumFORMATETC, &IEnumFORMATETC::kIid, FORMATETC, _CopyFormatEtc>;
