#pragma once
// The DA-client machinery of an alarm group (see IKeldaAlarmGroup.h): the DA group on the internal
// server, the pending and the active alarm items, and the data changes handed to them.
//
// Disconnection marks the group disconnected under its lock, then unadvises and removes the DA
// group with no lock held: the DA side may be inside OnDataChange, waiting for that lock, when it
// is asked to end the group. OnDataChange of a disconnected group evaluates nothing.

#include <map>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/connectionpoint.h"
#include "platform/kernel/sync.h"
#include "runtime/ae/IKeldaAlarmDefinition.h"
#include "runtime/ae/IKeldaAlarmGroup.h"
#include "runtime/ae/IKeldaAlarmItem.h"
#include "runtime/core/util/StatisticsCounts.h"
#include "runtime/core/util/WriteLock.h"

class COPCAlarmGroupBase : public CComObjectRootEx<CComMultiThreadModel>,
                           public IKeldaAlarmGroupBase,
                           public IOPCDataCallback {
 public:
  COPCAlarmGroupBase();
  ~COPCAlarmGroupBase() override;

  // IKeldaAlarmGroupBase
  STDMETHOD(AddAlarmItem)(IKeldaMemoryDataItem* dataItem, LPCWSTR itemID, LPCWSTR source, LPCWSTR areas,
                          LPCWSTR condition, IKeldaAlarmItemBase** item) override;
  STDMETHOD(GetAEComponent)(IKeldaAEComponent** component) override;
  STDMETHOD(GetDefinition)(IKeldaAlarmDefinitionBase** definition) override;
  STDMETHOD(BeginItemBatch)() override;
  STDMETHOD(SetAEComponent)(IKeldaAEComponent* component) override { return Store(m_aeComponent, component); }
  STDMETHOD(SetDefinition)(IKeldaAlarmDefinitionBase* definition) override { return Store(m_definition, definition); }
  STDMETHOD(SetDeadband)(double percent) override { return Store(m_deadband, percent); }
  STDMETHOD(SetLocaleID)(DWORD locale) override { return Store(m_locale, locale); }
  STDMETHOD(SetServer)(IOPCServer* server) override { return Store(m_server, server); }
  STDMETHOD(SetUpdateRate)(double seconds) override { return Store(m_updateRate, seconds); }
  STDMETHOD(ConnectToServer)() override;
  STDMETHOD(DisconnectFromServer)() override;
  STDMETHOD(AddPendingItems)() override;
  STDMETHOD(WriteItemValue)(IKeldaAlarmItemBase* item, const VARIANT* value, HRESULT* error) override;

  // IOPCDataCallback: each value goes to the item of its client handle; unknown handles are skipped.
  STDMETHOD(OnDataChange)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                          DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                          FILETIME* pftTimeStamps, HRESULT* pErrors) override;
  STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return E_NOTIMPL; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return E_NOTIMPL; }

  // A new item of the group's kind: E_FAIL here.
  virtual HRESULT CreateAlarmItem(IKeldaAlarmItemBase** item);
  // Joins the item to this group, the data item and the source's state of the condition.
  virtual HRESULT InitAlarmItem(IKeldaAlarmItemBase* item, IKeldaMemoryDataItem* dataItem, LPCWSTR itemID,
                                LPCWSTR source, LPCWSTR areas, LPCWSTR condition);

  // The DA group's update rate for a rate in seconds: whole milliseconds, rounded toward zero; 0
  // for NaN and negative rates (the DA server gives 0 its default rate), 0xFFFFFFFF beyond.
  static DWORD UpdateRateMilliseconds(double seconds);

  // The client handles of the items in the DA group, and the count of those still pending.
  std::vector<OPCHANDLE> GetActiveClientHandles();
  size_t GetPendingItemCount();
  BOOL IsConnected();

  // Live groups.
  static CInstanceCount& Count();

 protected:
  CRITICAL_SECTION m_groupLock;

 private:
  template <class T, class V>
  HRESULT Store(T& field, V value) {
    CWriteLock lock(&m_groupLock);
    field = value;
    return S_OK;
  }
  // Lets every item go (they drop their references to the group); the caller holds the lock.
  void DetachItems();

  IKeldaAEComponent* m_aeComponent = nullptr;
  CComPtr<IOPCServer> m_server;
  CComPtr<IKeldaAlarmDefinitionBase> m_definition;
  DWORD m_locale = 0;
  double m_updateRate = 0;
  double m_deadband = 0;
  std::map<OPCHANDLE, CComPtr<IKeldaAlarmItemBase>> m_activeItems;
  BOOL m_batchOpen = FALSE;
  std::vector<CComPtr<IKeldaAlarmItemBase>> m_pendingItems;  // in the order they were made
  BOOL m_connected = FALSE;
  OPCHANDLE m_serverGroup = 0;
  CComPtr<IOPCItemMgt> m_itemManagement;
  CComPtr<IConnectionPoint> m_connectionPoint;
  DWORD m_adviseCookie = 0;
};
