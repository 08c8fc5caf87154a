#pragma once
// What every alarm item has (see IKeldaAlarmItem.h): its group, definition and A&E component, the
// data item and its item ID, the source, the condition state, the DA handles and the last quality,
// under the item lock; and the first step of every evaluation, which follows the quality.

#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/sync.h"
#include "runtime/ae/IKeldaAlarmDefinition.h"
#include "runtime/ae/IKeldaAlarmGroup.h"
#include "runtime/ae/IKeldaAlarmItem.h"
#include "runtime/ae/IKeldaEventConditionState.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCAlarmItemBase : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaAlarmItemBase {
 public:
  COPCAlarmItemBase();
  ~COPCAlarmItemBase() override;

  // Draws the client handle from a counter, not from the item's address: a 64-bit address cut to
  // 32 bits may equal another live item's handle, and one of the two would get no values.
  HRESULT FinalConstruct();

  // IKeldaAlarmItemBase
  STDMETHOD(GetItemID)(LPWSTR* itemID) override;
  STDMETHOD(GetSourceName)(LPWSTR* source) override;
  // The quality step alone.
  STDMETHOD(Evaluate)(const VARIANT* value, WORD quality, const FILETIME* time, HRESULT error) override;
  STDMETHOD(SetGroup)(IKeldaAlarmGroupBase* group) override;
  STDMETHOD(SetDataItem)(IKeldaMemoryDataItem* dataItem) override;
  STDMETHOD(SetConditionState)(IKeldaEventConditionState* state) override;
  STDMETHOD(SetSourceName)(LPCWSTR source) override;
  STDMETHOD(SetServerHandle)(OPCHANDLE handle) override;
  STDMETHOD(GetServerHandle)(OPCHANDLE* handle) override;
  STDMETHOD(SetItemID)(LPCWSTR itemID) override;
  STDMETHOD(GetClientHandle)(OPCHANDLE* handle) override;

  // Takes the quality and the time of a data change whose quality is new: nothing here.
  virtual HRESULT UpdateQuality(WORD quality, const FILETIME* time);

  // Live items.
  static CInstanceCount& Count();

 protected:
  // The definition's own interfaces, taken (or, with null, let go) under the item lock.
  virtual void AttachDefinition(IKeldaAlarmDefinitionBase* definition);
  // Sets the stored state up from the definition, under the item lock.
  virtual HRESULT SetUpConditionState();
  // Copies the text (null: empty) into the field; E_OUTOFMEMORY counted.
  static HRESULT StoreText(std::wstring* field, LPCWSTR text);

  CRITICAL_SECTION m_itemLock;
  CComPtr<IKeldaAlarmDefinitionBase> m_definition;
  IKeldaAEComponent* m_aeComponent = nullptr;
  CComPtr<IKeldaMemoryDataItem> m_dataItem;
  CComPtr<IKeldaEventConditionState> m_conditionState;
  WORD m_lastQuality = 0;

 private:
  CComPtr<IKeldaAlarmGroupBase> m_group;
  std::wstring m_itemID;
  std::wstring m_sourceName;
  OPCHANDLE m_serverHandle = 0;
  OPCHANDLE m_clientHandle = 0;
};
