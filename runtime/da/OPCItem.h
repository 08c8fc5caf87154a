#pragma once
// One item of one group: the client's view of a tag. It keeps the item's handles and attributes
// and the last value, quality, time stamp and error that the group delivers, and decides for every
// new value from its tag whether the client must see it (value comparison, percent deadband of
// analog items, forced update).
//
// One lock guards the attributes and the cached value; the group's and the subscription's locks
// are never taken under it, so tags may call in while they hold their own locks.

#include <string>

#include "platform/automation/types.h"
#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/IKeldaTag.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaSubscription.h"

class COPCItem : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaDAItem {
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
  // IKeldaDAItem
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
  STDMETHOD(GetVQT)(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) override;
  STDMETHOD(RefreshFromTag)() override;
  STDMETHOD(UpdateEURange)() override;

  // Whether a new analog value moved beyond the deadband: S_OK when it did, S_FALSE when not,
  // E_FAIL for an item that is not analog.
  static HRESULT IsOutsideDeadband(LONG euType, FLOAT deadband, double euSpan, const VARIANT* cached,
                                   const VARIANT* value);

 private:
  // The value converted to the requested type (or copied); the conversion's result.
  HRESULT ToRequestedType(const VARIANT* value, VARIANT* converted) const;
  HRESULT CopyVQT(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error, bool clearChanged);

  IKeldaDAGroup* m_group = nullptr;
  LCID m_locale = 0;
  BOOL m_forceUpdate = FALSE;
  BOOL m_timestampAlways = TRUE;
  std::wstring m_itemID;
  CComPtr<IKeldaTag> m_tag;
  IKeldaSubscription* m_subscription = nullptr;
  DWORD m_cacheKey = 0;
  BOOL m_active = FALSE;
  DWORD m_clientHandle = 0;
  DWORD m_serverHandle = 0;
  VARTYPE m_requestedType = VT_EMPTY;
  FLOAT m_itemDeadband = -1.0f;
  LONG m_euType = 0;
  double m_euSpan = 0.0;
  FILETIME m_timeStamp{};
  WORD m_quality = 0x20;  // waiting for initial data
  BOOL m_changed = FALSE;
  BOOL m_configError = FALSE;
  HRESULT m_error = S_OK;
  VARIANT m_value;
  CRITICAL_SECTION m_lock;
};
