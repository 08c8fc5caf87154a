/*
 * Lets tag code run against in-memory COM objects whose answers a test sets through public fields.
 * MakeBoundTag joins a tag to a scanner and a leaf space, while CTagSpace does the same inside
 * CreateTag for callers that ask by item ID. GetChannel requests land in CChannelScanner, which
 * keeps its channels by name, so a test can look a channel up afterwards and inspect what was
 * added to it.
 */
#pragma once
// Fakes around a tag: an address space that answers one leaf's rights and types, the items and
// activations of clients, channels that record their entries, and a scanner that hands those
// channels out by name.

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/core/tags/OPCTag.h"
#include "tests/runtime/core/tags/FakeAddressSpace.h"

namespace quarnel::test {

class CFakeLeafSpace : public CFakeAddressSpace {
 public:
  STDMETHOD(GetLeafPosAccessRights)(COPCLeafPos*, DWORD* rights) override {
    *rights = leafRights;
    return S_OK;
  }
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos*, BOOL device, VARTYPE* type) override {
    *type = device ? deviceType : canonicalType;
    return S_OK;
  }
  STDMETHOD(GetPropertyAccessRights)(COPCLeafPos*, DWORD, DWORD* rights) override {
    *rights = OPC_READABLE;
    return S_OK;
  }
  STDMETHOD(GetPropertyDataType)(COPCLeafPos*, DWORD, VARTYPE* type) override {
    *type = VT_BSTR;
    return S_OK;
  }
  // The value is the property ID itself, so a test can tell which property was read: ID 7 yields
  // VT_I4 7. The variant is overwritten without being cleared, so it must own nothing on entry.
  STDMETHOD(GetPropertyValue)(COPCLeafPos*, DWORD propertyId, LCID, VARIANT* value) override {
    value->vt = VT_I4;
    value->lVal = static_cast<LONG>(propertyId);
    return S_OK;
  }

  DWORD leafRights = OPC_READABLE | OPC_WRITEABLE;
  // Differs from deviceType by default, so a mixed-up device flag shows as VT_I2 where VT_R8 is
  // expected.
  VARTYPE canonicalType = VT_R8;
  VARTYPE deviceType = VT_I2;
};

// Makes plain tags bound to its one leaf for every item ID except those starting with "Unknown".
class CTagSpace : public CFakeLeafSpace {
 public:
  STDMETHOD(CreateTag)(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) override {
    *tag = nullptr;
    // Only a match at position 0 counts: "Unknown.A" is refused, "F.Unknown" gets a tag.
    if (std::wstring(itemID).rfind(L"Unknown", 0) == 0) return OPC_E_UNKNOWNITEMID;
    CComObject<COPCTag>* object = nullptr;
    CComObject<COPCTag>::CreateInstance(&object);
    // CreateInstance leaves the reference count at zero; this query takes the first reference,
    // which belongs to the caller.
    object->QueryInterface(tag);
    (*tag)->SetScanner(scanner);
    (*tag)->SetItemID(itemID);
    (*tag)->SetAccessPath(accessPath);
    // Counted before binding, so a tag whose binding fails is included.
    ++created;
    return (*tag)->BindLeaf(this, 0, nullptr, nullptr);
  }
  STDMETHOD(SetShowPropertyNodes)(BOOL) override { return S_OK; }

  std::atomic<int> created{0};
};

class CFakeItem : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaItem {
 public:
  BEGIN_COM_MAP(CFakeItem)
  COM_INTERFACE_ENTRY(IKeldaItem)
  END_COM_MAP()

  STDMETHOD(UpdateValue)(HRESULT* error, FILETIME, FILETIME, WORD* quality, const VARIANT* value) override {
    // Keeps the count, error, quality and value of one update together when updates come from
    // several threads. The fields are public, so a reader must wait until updates have ended or
    // take the lock too.
    ObjectLock lock(this);
    ++updates;
    lastError = *error;
    lastQuality = *quality;
    lastValue = *value;
    return S_OK;
  }
  STDMETHOD(SetValid)(BOOL valid) override {
    ObjectLock lock(this);
    // Keeps each call in order, so repeated or reversed calls can be seen and not just the last
    // state.
    validCalls.push_back(valid);
    return S_OK;
  }
  STDMETHOD(GetClientHandle)(DWORD* clientHandle) override {
    *clientHandle = handle;
    return S_OK;
  }
  STDMETHOD(GetTag)(IKeldaTag** result) override { return tag ? tag.CopyTo(result) : E_POINTER; }
  STDMETHOD(GetRequestedType)(VARTYPE* type) override {
    *type = requested;
    return S_OK;
  }
  STDMETHOD(GetCacheKey)(DWORD* result) override {
    *result = key;
    return S_OK;
  }
  // Returns a borrowed pointer: the item holds no reference to the activation, so the test must
  // keep it alive while the item can still be asked.
  STDMETHOD_(IKeldaActivation*, Activation)() override { return activation; }
  void FinalRelease() { tag.Release(); }

  int updates = 0;
  HRESULT lastError = S_OK;
  WORD lastQuality = 0;
  CComVariant lastValue;
  std::vector<BOOL> validCalls;
  DWORD handle = 0;
  IKeldaActivation* activation = nullptr;  // the item's own, answered to the tag
  CComPtr<IKeldaTag> tag;
  VARTYPE requested = VT_EMPTY;
  DWORD key = 0;
};

class CFakeActivation : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaActivation {
 public:
  BEGIN_COM_MAP(CFakeActivation)
  COM_INTERFACE_ENTRY(IKeldaActivation)
  END_COM_MAP()

  STDMETHOD(GetUpdateRate)(DWORD* result) override {
    *result = rate;
    return S_OK;
  }
  // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED would hold for
  // both answers.
  STDMETHOD(IsForegroundClient)() override { return foreground ? S_OK : S_FALSE; }
  STDMETHOD(IsBackgroundClient)() override { return foreground ? S_FALSE : S_OK; }

  DWORD rate = 1000;
  bool foreground = true;
};

class CFakeChannel : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaChannel {
 public:
  BEGIN_COM_MAP(CFakeChannel)
  COM_INTERFACE_ENTRY(IKeldaChannel)
  END_COM_MAP()

  STDMETHOD(Start)() override { return S_OK; }
  STDMETHOD(SetScanner)(IKeldaScanner*) override { return S_OK; }
  STDMETHOD(SetUpdateRate)(DWORD value) override {
    rate = value;
    return S_OK;
  }
  STDMETHOD(SetName)(LPCWSTR) override { return S_OK; }
  STDMETHOD(GetUpdateRate)(DWORD* result) override {
    *result = rate;
    return S_OK;
  }
  STDMETHOD(GetItemCount)(DWORD* count) override {
    *count = static_cast<DWORD>(entries.size());
    return S_OK;
  }
  STDMETHOD(Trigger)() override { return S_OK; }
  STDMETHOD(AddItem)(IKeldaTag* tag, DWORD key) override {
    // A stopped channel records nothing, and the caller has to ask the scanner for another one.
    if (stopped) return E_ABORT;
    entries.insert({tag, key});
    return S_OK;
  }
  STDMETHOD(RemoveItem)(IKeldaTag* tag, DWORD key) override {
    const auto found = entries.find({tag, key});
    // Erasing by iterator removes one entry; erasing by value would drop every equal pair. A pair
    // that is absent still gives S_OK.
    if (found != entries.end()) entries.erase(found);
    return S_OK;
  }
  STDMETHOD(RemoveTag)(IKeldaTag* tag) override {
    // Drops the tag's entries under all keys; erase returns the next iterator, which keeps the
    // loop valid.
    for (auto it = entries.begin(); it != entries.end();) it = it->first == tag ? entries.erase(it) : std::next(it);
    return S_OK;
  }

  DWORD rate = 0;
  bool stopped = false;
  // A multiset, so a pair added twice needs two removals and an unbalanced caller shows up. The
  // tag pointers are identities only and keep no tag alive.
  std::multiset<std::pair<IKeldaTag*, DWORD>> entries;
};

// Hands out one fake channel per name; a name in stoppedOnce first gets a channel that has
// stopped itself.
class CChannelScanner : public COPCScanner {
 public:
  STDMETHOD(GetChannel)(LPCWSTR name, DWORD rate, IKeldaChannel** channel) override {
    // A reference into the map: a new name gets a null slot here, and the assignment below fills
    // it.
    CComPtr<CComObject<CFakeChannel>>& held = channels[name];
    if (!held || held->stopped) {
      CComObject<CFakeChannel>* created = nullptr;
      CComObject<CFakeChannel>::CreateInstance(&created);
      held = created;
      // Set only on creation; a later request with another rate gets the existing channel
      // unchanged.
      held->rate = rate;
      // Erasing uses the name up. The first request gets a stopped channel; the second finds it
      // stopped, replaces it, and gets a working one.
      if (stoppedOnce.erase(name) > 0) held->stopped = true;
    }
    return held->QueryInterface(channel);
  }
  void FinalRelease() { channels.clear(); }

  // Borrowed pointer, or null for a name not requested so far; find is used so that looking adds
  // no slot.
  CComObject<CFakeChannel>* Channel(const std::wstring& name) {
    const auto found = channels.find(name);
    return found == channels.end() ? nullptr : found->second.p;
  }

  std::map<std::wstring, CComPtr<CComObject<CFakeChannel>>> channels;
  std::set<std::wstring> stoppedOnce;
};

template <class T>
CComPtr<CComObject<T>> MakeObject() {
  CComObject<T>* created = nullptr;
  CComObject<T>::CreateInstance(&created);
  // The smart pointer takes the first reference to an object created with a count of zero.
  return CComPtr<CComObject<T>>(created);
}

// A tag of class T bound to one leaf of a fake address space, whose positions are null.
template <class T = COPCTag>
CComPtr<CComObject<T>> MakeBoundTag(CFakeLeafSpace* space, IKeldaScanner* scanner, LPCWSTR itemID = L"F.Item") {
  CComPtr<CComObject<T>> tag = MakeObject<T>();
  tag->SetScanner(scanner);
  tag->SetItemID(itemID);
  tag->BindLeaf(space, 0, nullptr, nullptr);
  return tag;
}

}  // namespace quarnel::test
