#pragma once
// A configured item of the memory address space: its conversion, simulation, manual value, vector
// shape and alarm settings, which a tag made for it copies. Pointers handed out carry a reference
// (or are null); texts are task-allocator copies.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaConversion;
struct IKeldaSignal;

struct IKeldaMemoryDataItem : IUnknown {
  QUARNEL_INTERFACE_ID(0x8C2F5E17, 0x41A9, 0x4B63, 0x9D, 0x0E, 0x7A, 0x35, 0xC1, 0x58, 0x2B, 0x94);
  STDMETHOD(GetSimulationSignal)(IKeldaSignal** signal) PURE;
  STDMETHOD(GetConversion)(IKeldaConversion** conversion) PURE;
  STDMETHOD(GetSimulate)(LONG* simulate) PURE;
  STDMETHOD(GetUseConversion)(LONG* useConversion) PURE;
  // S_OK when the item or a folder above it simulates, else S_FALSE.
  STDMETHOD(IsSimulated)() PURE;
  STDMETHOD(SetConversion)(IKeldaConversion* conversion) PURE;
  STDMETHOD(SetSimulationSignal)(IKeldaSignal* signal) PURE;
  // Alarm definitions belong to the alarm side, which alone knows their interfaces.
  STDMETHOD(SetDigitalAlarmDefinition)(IUnknown* definition) PURE;
  STDMETHOD(SetLimitAlarmDefinition)(IUnknown* definition) PURE;
  STDMETHOD(IsGeneratingAlarms)() PURE;
  STDMETHOD(GetMessagePrefix)(LPWSTR* prefix) PURE;
  STDMETHOD(GetDigitalAlarmDefinition)(IUnknown** definition) PURE;
  STDMETHOD(GetLimitAlarmDefinition)(IUnknown** definition) PURE;
  STDMETHOD(GetManual)(LONG* manual) PURE;
  STDMETHOD(GetManualValue)(VARIANT* value) PURE;
  STDMETHOD(GetVector)(LONG* vector) PURE;
  // E_FAIL for an item that is not a vector.
  STDMETHOD(GetVectorBounds)(LONG* lowerBound, LONG* elementCount) PURE;
  STDMETHOD(GetAlarmAttachment)(IUnknown** attachment) PURE;
  STDMETHOD(SetAlarmAttachment)(IUnknown* attachment) PURE;
  STDMETHOD(IsBackgroundPoll)() PURE;
  STDMETHOD(GetBackgroundPollRate)(LONG* rate) PURE;
  STDMETHOD(SetManual)(LONG manual) PURE;
  // The manual value from its configured text (in the ANSI code page), converted to the item's
  // canonical type; "[a;b;...]" gives the elements of an array item. A text that does not convert
  // answers the failure and leaves no manual value.
  STDMETHOD(SetManualValue)(LPCSTR text) PURE;

 protected:
  ~IKeldaMemoryDataItem() = default;
};
inline constexpr const IID& IID_IKeldaMemoryDataItem = IKeldaMemoryDataItem::kIid;
