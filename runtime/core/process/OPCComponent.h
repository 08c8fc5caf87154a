#pragma once
// The component: the runtime's central object, one per process (component id 0 of the module).
//
// It is built when the first server object acquires it (final construction: trace object, the DA
// and A&E subcomponents, the scanner; server state 3), starts the runtime when its first client of
// any kind arrives (settings, the three task schedulers, the configuration load, the scanner, the
// periodic configuration check; state 1), starts a subcomponent when the first client of its kind
// arrives and stops it when the kind's last client leaves, and stops the runtime when no client is
// left (state 2). Lock order: the module lock, then the component lock.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/DispatchImpl.h"
#include "platform/kernel/sync.h"
#include "platform/trace/trace.h"
#include "runtime/core/process/ComponentSettings.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/interfaces/IKeldaDataLinkSetting.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/core/process/SettingsKey.h"

class CWatch;

// Creators of the objects that live in the layers above the core (the DA and A&E subcomponents,
// the configuration object). The program's start-up registers them before any component is made.
struct SComponentCreators {
  HRESULT (*createSubcomponent)(DWORD kind, IKeldaSubcomponent** subcomponent);
  HRESULT (*createConfiguration)(IKeldaConfiguration** configuration);
};
void SetComponentCreators(const SComponentCreators& creators);

class COPCComponent : public CComObjectRootEx<CComMultiThreadModel>,
                      public IKeldaComponent,
                      public IKeldaDataLinkSetting,
                      public IDispatchImpl<COPCComponent, IKeldaComponentManager> {
 public:
  // Server states (OPCSERVERSTATE values).
  static constexpr DWORD kStateRunning = 1;
  static constexpr DWORD kStateFailed = 2;
  static constexpr DWORD kStateNoConfig = 3;
  static constexpr DWORD kClientKinds = 4;

  BEGIN_COM_MAP(COPCComponent)
  COM_INTERFACE_ENTRY(IKeldaComponent)
  COM_INTERFACE_ENTRY(IKeldaDataLinkSetting)
  COM_INTERFACE_ENTRY(IKeldaComponentManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaComponentManager)
  END_COM_MAP()

  COPCComponent();
  ~COPCComponent() override;

  HRESULT FinalConstruct();

  // IKeldaComponent
  STDMETHOD(GetBandWidth)(DWORD* bandWidth) override;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) override;
  STDMETHOD(AddSubcomponentClient)(DWORD kind, IKeldaSubcomponent** subcomponent) override;
  STDMETHOD(RemoveSubcomponentClient)(DWORD kind, IKeldaSubcomponent* subcomponent) override;
  STDMETHOD(GetVendorInfo)(LPWSTR* vendorInfo) override;
  STDMETHOD(GetStartTime)(FILETIME* startTime) override;
  STDMETHOD(GetVersion)(WORD* major, WORD* minor, WORD* build) override;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) override;
  STDMETHOD(GetCurrentTime)(FILETIME* now) override;
  STDMETHOD(GetShowPropertyNodes)(DWORD* value) override;
  STDMETHOD(ShutdownClients)(IEnumConnections* connections, LPCWSTR reason) override;
  STDMETHOD(GetAlwaysUpdateTimestamp)(DWORD* value) override;
  STDMETHOD(GetDefaultAlarmMessageFormat)(LPWSTR* format) override;
  STDMETHOD(GetSubcomponent)(DWORD kind, IKeldaSubcomponent** subcomponent) override;
  STDMETHOD(GetServerState)(DWORD* state) override;
  STDMETHOD(GetDormantTime)(DWORD* value) override;
  STDMETHOD(GetDormantCollectionRate)(DWORD* value) override;
  STDMETHOD(GetScannerStopDelay)(DWORD* value) override;
  STDMETHOD(ReadRegistryDword)(LPCWSTR name, DWORD* value) override;
  STDMETHOD(ReadRegistryDwordKeep)(LPCWSTR name, DWORD* value) override;
  STDMETHOD(ReadRegistryString)(LPCWSTR name, LPWSTR buffer, DWORD capacity) override;
  STDMETHOD(GetAlwaysForceUpdate)(DWORD* value) override;
  STDMETHOD(GetScanRate)(DWORD* value) override;
  STDMETHOD(GetDefaultPeriod)(DWORD* value) override;
  STDMETHOD(GetBackgroundMinIdle)(DWORD* value) override;
  STDMETHOD(GetBackgroundPoll)(DWORD* value) override;
  STDMETHOD(GetBackgroundPollRate)(DWORD* value) override;
  STDMETHOD(GetBackgroundPollDelay)(DWORD* value) override;
  STDMETHOD(BroadcastShutdown)(LPCWSTR reason) override;
  STDMETHOD(GetConversionStrictness)(DWORD* value) override;
  STDMETHOD(GetDatabasePath)(LPWSTR* path) override;
  // IKeldaDataLinkSetting
  STDMETHOD(GetConfiguredDataLink)(LPWSTR* path) override;
  STDMETHOD(GetChannelMaxTags)(DWORD* value) override;
  STDMETHOD(GetTrackingWrites)(DWORD* value) override;
  STDMETHOD(GetWriteAutoUpdateCache)(DWORD* value) override;
  STDMETHOD(RegisterTrace)() override;
  STDMETHOD(UnregisterTrace)() override;
  STDMETHOD(Trace)(LPCWSTR text, DWORD level) override;
  STDMETHOD(TraceHResult)(LPCWSTR text, DWORD level, HRESULT result) override;
  STDMETHOD(IsTraced)(DWORD level) override;
  STDMETHOD(GetSubscriptionUpdateMethod)(DWORD* value) override;
  STDMETHOD(CheckConfiguration)() override;
  STDMETHOD(CountCall)(DWORD id) override;
  STDMETHOD(AddToCounter)(DWORD id, LONG delta) override;
  STDMETHOD(GetInitialUpdateDelay)(DWORD* value) override;

  // IKeldaComponentManager
  STDMETHOD(ClearCounters)() override;
  STDMETHOD(ClearCounters2)(ULONG First, ULONG Count) override;
  STDMETHOD(get_Counter)(LONG Index, ULONG* pVal) override;
  STDMETHOD(get_CountersClearedDateTime)(DATE* pVal) override;
  STDMETHOD(get_BandWidth)(ULONG* pVal) override;
  STDMETHOD(ClearTagPerformanceCounts)() override;
  STDMETHOD(ConfigurationChanged)() override;
  STDMETHOD(ShutdownOPCServerRequest)(BSTR Reason) override;
  STDMETHOD(GetServerStatus)(ULONG* pdwServerState, DATE* pdtCurrentTime, DATE* pdtStartTime, ULONG* pdwBandWidth,
                             USHORT* pwMajorVersion, USHORT* pwMinorVersion, USHORT* pwBuildNumber,
                             BSTR* pbstrVendorInfo) override;
  STDMETHOD(GetCompanyName)(BSTR* CompanyName) override;
  STDMETHOD(GetApplicationName)(BSTR* ApplicationName) override;

  // Class operations.
  virtual COPCComponent* GetObject() { return this; }
  virtual std::wstring BuildVendorInfo();
  virtual void GetVersionNumbers(WORD* major, WORD* minor, WORD* build);
  virtual std::wstring GetVendorName();
  virtual std::wstring GetServerName();
  virtual HRESULT CheckConfigurationChanged();
  // Settings, schedulers, Start. A failed Start is undone but for the schedulers, which the
  // module ends after leaving its lock (see COPCModule).
  virtual HRESULT Init();
  virtual HRESULT Start();
  virtual HRESULT CreateConfiguration(IKeldaConfiguration** configuration);
  virtual HRESULT CreateScanner(IKeldaScanner** scanner);
  virtual HRESULT CreateSubcomponent(DWORD kind, IKeldaSubcomponent** subcomponent);
  // Ends the runtime: StopRuntime, then the schedulers (each waits for its running callbacks).
  virtual HRESULT Term();
  virtual std::wstring GetProductName();
  virtual HRESULT GetDataLinkFile(std::wstring* path);
  virtual double GetBandWidthReference() { return 0.7; }
  virtual HRESULT LoadConfiguration(IKeldaConfiguration* configuration, BOOL incremental);
  virtual HRESULT ReadSettings();
  virtual HRESULT ReadConfigurationValue(LPCWSTR name, std::wstring* value);
  virtual HRESULT ReloadConfiguration(DWORD answer);

  // The registry reads of the settings key (ReadDword leaves *value untouched on failure).
  HRESULT ReadDword(LPCWSTR name, DWORD* value);
  HRESULT ReadDwordKeep(LPCWSTR name, DWORD* value);
  HRESULT ReadString(LPCWSTR name, std::wstring* value);

  const SComponentSettings& Settings() const { return m_settings; }
  // The pause between the shutdown notice and the disconnection of the clients (2000 ms).
  void SetShutdownPause(DWORD milliseconds) { m_shutdownPause = milliseconds; }

 protected:
  // The settings key, made at final construction from the vendor and server names.
  const CSettingsKey& Key() const { return *m_key; }

 private:
  static DWORD ConfigurationCheckCallback(void* context);
  HRESULT AttachConfiguration(IKeldaConfiguration* configuration);
  HRESULT WriteSetting(DWORD value, DWORD* target);
  HRESULT CopyToTaskMemory(const std::wstring& text, LPWSTR* target);
  HRESULT ReadCounter(DWORD id, ULONG* value);
  void WriteTrace(LPCWSTR text, DWORD level, const HRESULT* result);
  // The configuration check, the scanner and the links to the configuration.
  void StopScanning();
  // Everything of Term but the schedulers: StopScanning and the call statistics line.
  HRESULT StopRuntime();
  // Calls every subcomponent (kind order); S_FALSE when any failed.
  template <class Call>
  HRESULT ForEachSubcomponent(Call call);

  std::map<DWORD, CComPtr<IKeldaSubcomponent>> m_subcomponents;
  DWORD m_clientCount[kClientKinds] = {};
  CComPtr<IKeldaConfiguration> m_configuration;
  CComPtr<IKeldaScanner> m_scanner;
  CWatch* m_watch;
  CRITICAL_SECTION m_lock;
  // Guards the configuration pointer and the start time; a leaf, so that callbacks on the
  // schedulers' workers can read them while the component lock waits for those workers.
  CRITICAL_SECTION m_stateLock;
  SComponentSettings m_settings;
  std::optional<CSettingsKey> m_key;
  DWORD m_configTask = 0;
  FILETIME m_startTime = {0, 0};
  std::atomic<DWORD> m_serverState{kStateNoConfig};
  CCounterArray m_counters;
  std::unique_ptr<OLathmere> m_trace;
  DWORD m_shutdownPause = 2000;
};
