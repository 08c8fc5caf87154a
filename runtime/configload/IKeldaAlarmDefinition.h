#pragma once
// Alarm definitions as the configuration keeps them, one per row of its two alarm tables: the
// row's values, read by the alarm side when it builds its alarm groups.

#include "platform/com/unknown.h"
#include "runtime/configload/ConfigurationAccessors.h"

struct IKeldaDigitalAlarmDefinition : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x01);
  STDMETHOD(GetID)(LONG* id) PURE;
  // A copy of the values of the definition's row as last read.
  STDMETHOD(GetDefinition)(CDigitalAlarmDefinitionsAccessor* definition) PURE;

 protected:
  ~IKeldaDigitalAlarmDefinition() = default;
};

struct IKeldaLimitAlarmDefinition : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x02);
  STDMETHOD(GetID)(LONG* id) PURE;
  STDMETHOD(GetDefinition)(CLimitAlarmDefinitionsAccessor* definition) PURE;

 protected:
  ~IKeldaLimitAlarmDefinition() = default;
};
