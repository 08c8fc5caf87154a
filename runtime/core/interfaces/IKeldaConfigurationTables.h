#pragma once
// What the configuration read from the database, for the loaders of the address space, the nodes
// they fill and the A&E component's alarm start: the objects of the configuration tables by ID,
// the change counters and the table numbers. A lookup that fails leaves its out-parameter untouched; one that succeeds adds
// a reference for the caller.

#include "platform/com/unknown.h"

struct IKeldaConversion;
struct IKeldaSignal;
struct IKeldaDigitalAlarmDefinition;
struct IKeldaLimitAlarmDefinition;
struct IKeldaAlarmDefinitionBase;

struct IKeldaConfigurationTables : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x14);
  // E_FAIL for an ID without a row (also 0, "no signal", for signals).
  STDMETHOD(GetConversion)(LONG id, IKeldaConversion** conversion) PURE;
  STDMETHOD(GetSimulationSignal)(LONG id, IKeldaSignal** signal) PURE;
  STDMETHOD(GetDigitalAlarmDefinition)(LONG id, IKeldaDigitalAlarmDefinition** definition) PURE;
  STDMETHOD(GetLimitAlarmDefinition)(LONG id, IKeldaLimitAlarmDefinition** definition) PURE;
  // The IDs in ascending order, in an array of the COM task allocator (null when there is none).
  STDMETHOD(GetDigitalAlarmDefinitionIDs)(DWORD* count, LONG** ids) PURE;
  STDMETHOD(GetLimitAlarmDefinitionIDs)(DWORD* count, LONG** ids) PURE;
  // Three further kinds of configuration objects, which no table of this system holds: every
  // lookup answers E_FAIL.
  STDMETHOD(GetFurtherObject1)(LONG id, IUnknown** object) PURE;
  STDMETHOD(GetFurtherObject2)(LONG id, IUnknown** object) PURE;
  STDMETHOD(GetFurtherObject3)(LONG id, IUnknown** object) PURE;
  // Alarm definitions of a further kind, which no table of this system holds: the list is empty
  // and every lookup answers E_FAIL.
  STDMETHOD(GetAlarmDefinitionIDs)(DWORD* count, LONG** ids) PURE;
  STDMETHOD(GetAlarmDefinition)(LONG id, IKeldaAlarmDefinitionBase** definition) PURE;
  // The last change number handed out under the name ("$Ports", "$Del$Ports"); E_FAIL when the
  // database has no such counter.
  STDMETHOD(GetSequence)(LPCWSTR name, LONG* value) PURE;
  // The table's number in DeletedObjects; E_INVALIDARG for a table without one.
  STDMETHOD(GetTableID)(LPCWSTR table, LONG* id) PURE;

 protected:
  ~IKeldaConfigurationTables() = default;
};
inline constexpr const IID& IID_IKeldaConfigurationTables = IKeldaConfigurationTables::kIid;
