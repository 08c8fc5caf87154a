#pragma once
// The data link the settings name ("DataLinkFile"), for the configuration's change check: a data
// link loaded from it is compared with what the settings say now.

#include "platform/com/unknown.h"

struct IKeldaDataLinkSetting : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x06);
  // Task memory; S_FALSE and an empty text when no data link is configured.
  STDMETHOD(GetConfiguredDataLink)(LPWSTR* path) PURE;

 protected:
  ~IKeldaDataLinkSetting() = default;
};
