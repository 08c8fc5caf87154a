#pragma once
// The runtime's central object as every other object reaches it: settings, trace, counters,
// scanner, configuration and the DA and A&E subcomponents.

#include "platform/com/connectionpoint.h"
#include "runtime/core/interfaces/IKeldaConfiguration.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/process/IKeldaSubcomponent.h"

struct IKeldaComponent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x05);
  STDMETHOD(GetBandWidth)(DWORD* bandWidth) PURE;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) PURE;
  // Counts one client of the kind; S_OK when this call started the runtime, else S_FALSE.
  STDMETHOD(AddSubcomponentClient)(DWORD kind, IKeldaSubcomponent** subcomponent) PURE;
  // S_OK when no client of any kind is left and the runtime stopped, else S_FALSE.
  STDMETHOD(RemoveSubcomponentClient)(DWORD kind, IKeldaSubcomponent* subcomponent) PURE;
  STDMETHOD(GetVendorInfo)(LPWSTR* vendorInfo) PURE;  // task memory
  STDMETHOD(GetStartTime)(FILETIME* startTime) PURE;
  STDMETHOD(GetVersion)(WORD* major, WORD* minor, WORD* build) PURE;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) PURE;  // may answer null
  STDMETHOD(GetCurrentTime)(FILETIME* now) PURE;
  STDMETHOD(GetShowPropertyNodes)(DWORD* value) PURE;
  // Sends IOPCShutdown::ShutdownRequest to every connection the enumerator yields.
  STDMETHOD(ShutdownClients)(IEnumConnections* connections, LPCWSTR reason) PURE;
  STDMETHOD(GetAlwaysUpdateTimestamp)(DWORD* value) PURE;
  STDMETHOD(GetDefaultAlarmMessageFormat)(LPWSTR* format) PURE;  // task memory
  STDMETHOD(GetSubcomponent)(DWORD kind, IKeldaSubcomponent** subcomponent) PURE;
  STDMETHOD(GetServerState)(DWORD* state) PURE;
  STDMETHOD(GetDormantTime)(DWORD* value) PURE;
  STDMETHOD(GetDormantCollectionRate)(DWORD* value) PURE;
  STDMETHOD(GetScannerStopDelay)(DWORD* value) PURE;
  // The value under the settings key; *value is the default and stays when the read fails.
  STDMETHOD(ReadRegistryDword)(LPCWSTR name, DWORD* value) PURE;
  STDMETHOD(ReadRegistryDwordKeep)(LPCWSTR name, DWORD* value) PURE;
  // The buffer's text is the default; on success the value replaces it. A value that does not fit
  // in capacity characters (terminator included) fails and leaves the buffer as it was.
  STDMETHOD(ReadRegistryString)(LPCWSTR name, LPWSTR buffer, DWORD capacity) PURE;
  STDMETHOD(GetAlwaysForceUpdate)(DWORD* value) PURE;
  STDMETHOD(GetScanRate)(DWORD* value) PURE;
  STDMETHOD(GetDefaultPeriod)(DWORD* value) PURE;
  STDMETHOD(GetBackgroundMinIdle)(DWORD* value) PURE;
  STDMETHOD(GetBackgroundPoll)(DWORD* value) PURE;
  STDMETHOD(GetBackgroundPollRate)(DWORD* value) PURE;
  STDMETHOD(GetBackgroundPollDelay)(DWORD* value) PURE;
  STDMETHOD(BroadcastShutdown)(LPCWSTR reason) PURE;
  STDMETHOD(GetConversionStrictness)(DWORD* value) PURE;
  STDMETHOD(GetDatabasePath)(LPWSTR* path) PURE;  // task memory
  STDMETHOD(GetChannelMaxTags)(DWORD* value) PURE;
  STDMETHOD(GetTrackingWrites)(DWORD* value) PURE;
  STDMETHOD(GetWriteAutoUpdateCache)(DWORD* value) PURE;
  STDMETHOD(RegisterTrace)() PURE;
  STDMETHOD(UnregisterTrace)() PURE;
  STDMETHOD(Trace)(LPCWSTR text, DWORD level) PURE;
  STDMETHOD(TraceHResult)(LPCWSTR text, DWORD level, HRESULT result) PURE;
  STDMETHOD(GetSubscriptionUpdateMethod)(DWORD* value) PURE;
  STDMETHOD(CheckConfiguration)() PURE;
  STDMETHOD(CountCall)(DWORD id) PURE;
  STDMETHOD(AddToCounter)(DWORD id, LONG delta) PURE;
  STDMETHOD(GetInitialUpdateDelay)(DWORD* value) PURE;
  // S_OK when a line of this level would be written, else S_FALSE: asked before a text is built.
  STDMETHOD(IsTraced)(DWORD level) PURE;

 protected:
  ~IKeldaComponent() = default;
};
inline constexpr const IID& IID_IKeldaComponent = IKeldaComponent::kIid;
