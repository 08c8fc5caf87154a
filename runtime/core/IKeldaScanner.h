#pragma once
// The scanner: owns the tags and their cache and runs the device operations.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaChannel;
struct IKeldaComponent;
struct IKeldaConfiguration;

struct IKeldaScanner : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x04);
  STDMETHOD(Start)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) PURE;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) PURE;
  STDMETHOD(GetComponent)(IKeldaComponent** component) PURE;
  // The eleven tag counts, published as counters 180-190.
  STDMETHOD(GetDormantTagCount)(DWORD* count) PURE;
  STDMETHOD(GetRequestedTagCount)(DWORD* count) PURE;
  STDMETHOD(GetExpiredTagCount)(DWORD* count) PURE;
  STDMETHOD(GetGoodTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBadTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBackgroundExpiredTagCount)(DWORD* count) PURE;
  STDMETHOD(GetTagCount)(DWORD* count) PURE;
  STDMETHOD(GetForegroundOnlyTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBackgroundOnlyTagCount)(DWORD* count) PURE;
  STDMETHOD(GetForegroundTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBackgroundTagCount)(DWORD* count) PURE;
  // The channel of a name that polls at a rate, created when there is none.
  STDMETHOD(GetChannel)(LPCWSTR name, DWORD rate, IKeldaChannel** channel) PURE;
  // Alarms and Events notifications, built as the category's kind of event and handed to the A&E
  // subcomponent.
  STDMETHOD(FireSimpleEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                             DWORD severity, DWORD attributeCount, const DWORD* attributeIDs,
                             const VARIANT* attributeValues) PURE;
  STDMETHOD(FireTrackingEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                               DWORD severity, LPCWSTR actorID, DWORD attributeCount, const DWORD* attributeIDs,
                               const VARIANT* attributeValues) PURE;

 protected:
  ~IKeldaScanner() = default;
};
inline constexpr const IID& IID_IKeldaScanner = IKeldaScanner::kIid;
