#pragma once
// An alarm item: one data item joined to one alarm definition and one condition state. Its group
// hands it each value of the data item; it follows the quality, judges the value against the
// definition and drives the state in one update bracket, so that each change reaches the A&E
// clients as one condition event.
//
// The item lock is taken by every operation and held through an evaluation, whose bracket holds
// the state's lock in turn. Texts out come from the COM task allocator.

#include "opc/opcda.h"
#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaAlarmGroupBase;
struct IKeldaEventConditionState;
struct IKeldaMemoryDataItem;

struct IKeldaAlarmItemBase : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x25);
  STDMETHOD(GetItemID)(LPWSTR* itemID) PURE;
  STDMETHOD(GetSourceName)(LPWSTR* source) PURE;
  // One data change: a failed error is ignored; a new quality fires a QUALITY event; a good value
  // that converts is judged.
  STDMETHOD(Evaluate)(const VARIANT* value, WORD quality, const FILETIME* time, HRESULT error) PURE;
  // Takes the group's definition and A&E component; null lets group and definition go.
  STDMETHOD(SetGroup)(IKeldaAlarmGroupBase* group) PURE;
  STDMETHOD(SetDataItem)(IKeldaMemoryDataItem* dataItem) PURE;
  // Stores the state and sets it up: category, severities and messages of the definition.
  STDMETHOD(SetConditionState)(IKeldaEventConditionState* state) PURE;
  STDMETHOD(SetSourceName)(LPCWSTR source) PURE;
  STDMETHOD(SetServerHandle)(OPCHANDLE handle) PURE;
  STDMETHOD(GetServerHandle)(OPCHANDLE* handle) PURE;
  STDMETHOD(SetItemID)(LPCWSTR itemID) PURE;
  // The item's handle in the DA group: drawn when it is made from a process-wide counter, never 0
  // and never another live item's.
  STDMETHOD(GetClientHandle)(OPCHANDLE* handle) PURE;

 protected:
  ~IKeldaAlarmItemBase() = default;
};
inline constexpr const IID& IID_IKeldaAlarmItemBase = IKeldaAlarmItemBase::kIid;

struct IKeldaAlarmItem : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x26);
  // The areas text of the item's source, kept.
  STDMETHOD(SetAreas)(LPCWSTR areas) PURE;
  // The pattern of the messages: the data item's prefix for the first "%s", the body for the second.
  STDMETHOD(SetMessageFormat)(LPCWSTR format) PURE;

 protected:
  ~IKeldaAlarmItem() = default;
};
inline constexpr const IID& IID_IKeldaAlarmItem = IKeldaAlarmItem::kIid;

// What an alarm item may offer to take the acknowledgements of its condition itself.
struct IKeldaAcknowledgementHandler : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x27);
  STDMETHOD(Acknowledge)(IKeldaEventConditionState* state, LPCWSTR acknowledgerID, LPCWSTR comment) PURE;

 protected:
  ~IKeldaAcknowledgementHandler() = default;
};
inline constexpr const IID& IID_IKeldaAcknowledgementHandler = IKeldaAcknowledgementHandler::kIid;
