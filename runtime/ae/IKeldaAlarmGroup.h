#pragma once
// An alarm group: the watcher of every item that uses one alarm definition. It is a DA client of
// the runtime's own DA server: at A&E start it adds one DA group with the definition's update rate
// and deadband to an internal DA server object, adds its alarm items' items to it in one batch and
// hands each data change to the item it belongs to.
//
// The group lock serialises its operations and OnDataChange, which evaluates under it. Lock order:
// group, item, condition state, then the A&E component's client lock and the subscriptions' locks.

#include "opc/opcda.h"
#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaAEComponent;
struct IKeldaAlarmDefinitionBase;
struct IKeldaAlarmItemBase;
struct IKeldaMemoryDataItem;

struct IKeldaAlarmGroupBase : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x24);
  // A new alarm item of the group's kind for the data item, its state set up and kept pending
  // until AddPendingItems; E_INVALIDARG when the source has no state of that condition. The item
  // is handed out (with a reference) when item is not null.
  STDMETHOD(AddAlarmItem)(IKeldaMemoryDataItem* dataItem, LPCWSTR itemID, LPCWSTR source, LPCWSTR areas,
                          LPCWSTR condition, IKeldaAlarmItemBase** item) PURE;
  STDMETHOD(GetAEComponent)(IKeldaAEComponent** component) PURE;
  STDMETHOD(GetDefinition)(IKeldaAlarmDefinitionBase** definition) PURE;
  STDMETHOD(BeginItemBatch)() PURE;
  // Kept without a reference.
  STDMETHOD(SetAEComponent)(IKeldaAEComponent* component) PURE;
  STDMETHOD(SetDefinition)(IKeldaAlarmDefinitionBase* definition) PURE;
  STDMETHOD(SetDeadband)(double percent) PURE;
  STDMETHOD(SetLocaleID)(DWORD locale) PURE;
  STDMETHOD(SetServer)(IOPCServer* server) PURE;
  STDMETHOD(SetUpdateRate)(double seconds) PURE;
  // Adds the DA group and advises its data callback; a DA group added before a later step failed
  // is removed again.
  STDMETHOD(ConnectToServer)() PURE;
  // Ends the DA group; data changes still on their way are ignored, and the items let the group go.
  STDMETHOD(DisconnectFromServer)() PURE;
  // Every pending item into the DA group in one AddItems; a failure leaves them pending.
  STDMETHOD(AddPendingItems)() PURE;
  // Writes the value to the item's DA item; error receives the item's result.
  STDMETHOD(WriteItemValue)(IKeldaAlarmItemBase* item, const VARIANT* value, HRESULT* error) PURE;

 protected:
  ~IKeldaAlarmGroupBase() = default;
};
inline constexpr const IID& IID_IKeldaAlarmGroupBase = IKeldaAlarmGroupBase::kIid;
