#pragma once
// One item of one group: the client's view of a tag. It keeps the item's handles and attributes
// and the last value, quality, time stamp and error that the group delivers, and decides for every
// new value from its tag whether the client must see it (value comparison, percent deadband of
// analog items, forced update).
//
// One lock guards the attributes and the cached value; the group's and the subscription's locks
// are never taken under it, so tags may call in while they hold their own locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/automation/types.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/CompactCriticalSection.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/util/PooledObject.h"
#include "runtime/core/util/SharedText.h"
#include "runtime/core/tags/CachedVQT.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaSubscription.h"

// Items take only their own lock, never the object lock: an item leaves the object lock out.
// A client adds items by the hundred thousand: they come from a pool of their size.
class COPCItem : public CComObjectRootEx<CComMultiThreadModelNoCS>, public IKeldaDAItem, public CPooledObject {
 public:
  BEGIN_COM_MAP(COPCItem)
  COM_INTERFACE_ENTRY(IKeldaDAItem)
  COM_INTERFACE_ENTRY2(IKeldaItem, IKeldaDAItem)
  END_COM_MAP()

  static HRESULT Create(IKeldaDAItem** item);

  COPCItem();
  ~COPCItem() override;

  // IKeldaItem
  STDMETHOD(UpdateValue)(HRESULT* error, FILETIME updateTime, FILETIME valueTime, WORD* quality,
                         const VARIANT* value) override;
  STDMETHOD(SetValid)(BOOL valid) override;
  STDMETHOD(GetClientHandle)(DWORD* clientHandle) override;
  STDMETHOD(GetTag)(IKeldaTag** tag) override;
  STDMETHOD(GetRequestedType)(VARTYPE* type) override;
  STDMETHOD(GetCacheKey)(DWORD* key) override;
  STDMETHOD_(IKeldaActivation*, Activation)() override;
  // IKeldaDAItem
  STDMETHOD(Bind)(IKeldaDAGroup* group, IKeldaSubscription* subscription, IKeldaTag* tag, std::wstring_view itemID,
                  DWORD cacheKey, DWORD clientHandle, VARTYPE requestedType, BOOL active, VARTYPE* canonicalType,
                  DWORD* accessRights) override;
  STDMETHOD(SetActive)(BOOL active) override;
  STDMETHOD(IsInactive)() override;
  STDMETHOD(SetClientHandle)(DWORD clientHandle) override;
  STDMETHOD(GetCanonicalType)(VARTYPE* type) override;
  STDMETHOD(SetRequestedType)(VARTYPE type) override;
  STDMETHOD(SetTag)(IKeldaTag* tag) override;
  STDMETHOD(GetAccessRights)(DWORD* rights) override;
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) override;
  STDMETHOD(GetGroup)(IKeldaDAGroup** group) override;
  STDMETHOD(SetSubscription)(IKeldaSubscription* subscription) override;
  STDMETHOD(SetServerHandle)(DWORD serverHandle) override;
  STDMETHOD(GetServerHandle)(DWORD* serverHandle) override;
  STDMETHOD(SetCacheKey)(DWORD key) override;
  STDMETHOD(SetItemID)(LPCWSTR itemID) override;
  STDMETHOD(GetItemID)(LPWSTR* itemID) override;
  STDMETHOD(GetChanged)(BOOL* changed) override;
  STDMETHOD(GetItemDeadband)(FLOAT* deadband) override;
  STDMETHOD(SetItemDeadband)(FLOAT deadband) override;
  STDMETHOD(ReadVQT)(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) override;
  STDMETHOD(TakeVQT)(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) override;
  STDMETHOD(TakeChange)(BOOL all, DWORD* clientHandle, VARIANT* value, WORD* quality, FILETIME* timeStamp,
                        HRESULT* error) override;
  STDMETHOD(RefreshFromTag)() override;
  STDMETHOD(UpdateEURange)() override;
  STDMETHOD(GetAttributes)(OPCITEMATTRIBUTES* attributes) override;
  STDMETHOD(GetVQT)(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) override;
  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
  STDMETHOD(GetVQTByMaxAge)(FILETIME now, DWORD maxAge, VARIANT* value, WORD* quality, FILETIME* timeStamp,
                            HRESULT* error) override;

  // Whether a new analog value moved beyond the deadband: S_OK when it did, S_FALSE when not,
  // E_FAIL for an item that is not analog.
  static HRESULT IsOutsideDeadband(LONG euType, FLOAT deadband, double euSpan, const VARIANT* cached,
                                   const VARIANT* value);

 private:
  // A change handed to the subscription (update method 1) once the item's lock is left.
  struct SPushedChange {
    IKeldaSubscription* subscription = nullptr;
    IKeldaDAItem* item = nullptr;
    FILETIME timeStamp{};
    WORD quality = 0;
    HRESULT error = S_OK;
    CComVariant value;
    // The subscription's answer is not the item's concern.
    void Push();
  };

  // What change detection needs of the item, taken under the lock.
  struct SChangeSettings {
    LONG euType = 0;
    BOOL forceUpdate = FALSE;
    FLOAT deadband = 0.0f;
    double euSpan = 0.0;
  };
  // Under the lock: TakeVQT's work.
  HRESULT TakeLocked(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error);
  // Whether the item takes its deadband from its group (an analog item without its own).
  static bool NeedsGroupDeadband(const SChangeSettings& settings);
  // Under the lock: change detection and storage of a new value; S_OK when it is a change,
  // S_FALSE when not, or the failure of storing it.
  HRESULT StoreValue(HRESULT* error, FILETIME valueTime, WORD* quality, const VARIANT* value,
                     const SChangeSettings& settings);
  // Under the lock: StoreValue, and for a change the change for the subscription.
  HRESULT StoreChange(HRESULT* error, FILETIME valueTime, WORD* quality, const VARIANT* value,
                      const SChangeSettings& settings, SPushedChange* pushed);
  // Under the lock: the cached value as a change for the subscription, when it keeps changes and
  // the item is active.
  void TakePushedChange(SPushedChange* pushed);
  // Under the lock: the tag's cache entry becomes the cached value.
  HRESULT LoadFromTag();

  // What a group's settings make of its items, asked before the item's lock is taken.
  struct SGroupSettings {
    explicit SGroupSettings(IKeldaDAGroup* group);
    bool forceUpdate;
    bool timestampAlways;
  };
  // An item ID as the item will keep it: the tag's own copy when the tag is named alike, asked
  // before the item's lock is taken.
  struct SItemIDText {
    HRESULT Prepare(IKeldaTag* tag, std::wstring_view itemID);
    CSharedText shared;
    bool asTag = false;
  };
  static HRESULT UpdateMethodOf(IKeldaSubscription* subscription, DWORD* method);
  // Under the lock: the setters' work, also done one after another by Bind.
  void SetGroupLocked(IKeldaDAGroup* group, const SGroupSettings& settings);
  void SetSubscriptionLocked(IKeldaSubscription* subscription, DWORD method);
  HRESULT SetTagLocked(IKeldaTag* tag);
  HRESULT SetItemIDLocked(IKeldaTag* tag, SItemIDText* text);
  HRESULT SetCacheKeyLocked(DWORD key);
  HRESULT SetRequestedTypeLocked(VARTYPE type);
  HRESULT UpdateEURangeLocked();
  void SetActiveLocked(BOOL active, SPushedChange* pushed);

  // What few items have, in a block made when the first of it is set and kept until the item
  // goes: an item deadband, a property's cache key, the span of analog limits, and an item ID
  // spelled otherwise than the tag's. Under m_lock.
  struct SRare {
    double euSpan = 0.0;
    DWORD cacheKey = 0;
    FLOAT itemDeadband = -1.0f;
    CSharedText itemID;  // when m_ownItemID
  };
  // Under the lock: the block, made when there is none (null when that fails).
  SRare* MakeRare();
  DWORD CacheKey() const { return m_rare ? m_rare->cacheKey : 0; }
  FLOAT ItemDeadband() const { return m_rare ? m_rare->itemDeadband : -1.0f; }
  double EUSpan() const { return m_rare ? m_rare->euSpan : 0.0; }
  // Under the lock: the item's ID, its own or its tag's, valid while the lock is held.
  CItemIDView ItemIDLocked() const;

  // Ordered so that no padding is left between the fields, and flags and small types packed: a
  // client adds items by the hundred thousand, and the item fills an 88-byte pool slot.
  IKeldaDAGroup* m_group = nullptr;
  CComPtr<IKeldaTag> m_tag;
  IKeldaSubscription* m_subscription = nullptr;
  std::unique_ptr<SRare> m_rare;  // under m_lock; null while the item has nothing rare
  CCachedVQT m_vqt;
  DWORD m_clientHandle = 0;
  DWORD m_serverHandle = 0;
  CCompactCriticalSection m_lock;
  VARTYPE m_requestedType = VT_EMPTY;
  std::atomic<bool> m_changed{false};  // written under m_lock; TakeChange looks without it first
  // Under m_lock.
  std::uint8_t m_active : 1 = 0;
  std::uint8_t m_configError : 1 = 0;
  // Copied from the group and the subscription when the item is bound to them.
  std::uint8_t m_forceUpdate : 1 = 0;
  std::uint8_t m_timestampAlways : 1 = 1;
  std::uint8_t m_pushesChanges : 1 = 0;  // the subscription's update method 1
  std::uint8_t m_euType : 2 = 0;         // OPCEUTYPE: 0 none, 1 analog, 2 enumerated
  // The client named the item otherwise than its tag: its ID is the rare block's, else the tag's
  // (the one copy of the text). The tag's is taken over when the item leaves the tag.
  std::uint8_t m_ownItemID : 1 = 0;
};
