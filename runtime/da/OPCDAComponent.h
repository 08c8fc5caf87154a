#pragma once
// The DA component: the Data Access half of the runtime, started when the first DA client
// arrives and stopped when the last one leaves. It keeps the update-rate limits of the groups
// and the live DA server objects, and forwards a new configuration, a shutdown notice and the
// disconnection to each of them from a copy of the set, each object with a reference of its own
// and no lock held while it is called: an object whose last reference went is being torn down and
// is left out, and a client that is told may connect again on another thread before it answers,
// which would wait for the set's lock while the notice waited for the client.
//
// The background poll: with the setting "BackgroundPoll" on, a task on the component scheduler
// starts "BackgroundPollDelay" ms after the start. It walks the address space for items whose
// property "BackgroundPoll" is true and keeps them polled by active groups of a server object of
// the component's own (not a client), one group "$BackgroundPoll_<rate in ten digits>" per rate,
// each made from a public group definition that the component keeps until it stops.
// Lock order: the DA component's lock before any lock of a server object.

#include <map>
#include <string>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/DispatchImpl.h"
#include "platform/kernel/sync.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/core/process/OPCSubcomponent.h"
#include "runtime/da/IKeldaDAComponent.h"
#include "runtime/da/IKeldaPublicGroupDefinition.h"

class COPCDAComponent : public COPCSubcomponent,
                        public IKeldaDAComponent,
                        public IDispatchImpl<COPCDAComponent, IKeldaDAComponentManager> {
 public:
  static constexpr DWORD kDefaultMinUpdateRate = 2;
  static constexpr DWORD kDefaultUpdateRate = 50;

  BEGIN_COM_MAP(COPCDAComponent)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaDAComponent)
  COM_INTERFACE_ENTRY(IKeldaDAComponentManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaDAComponentManager)
  END_COM_MAP()

  // Makes a DA component and answers its IKeldaSubcomponent.
  static HRESULT Create(IKeldaSubcomponent** subcomponent);

  COPCDAComponent();
  ~COPCDAComponent() override;

  // IKeldaSubcomponent: the configuration goes to every server object; Disconnect stops the
  // background poll, then removes every server object's groups and cuts the objects off.
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(Disconnect)() override;

  // "MinUpdateRate" and "DefaultUpdateRate" under the settings key, when they exist.
  HRESULT ReadSettings() override;
  // The background-poll settings and the address space; schedules the background poll.
  HRESULT OnStart() override;
  // Ends the background poll and lets the address space go.
  HRESULT OnStop() override;
  // Runs at the start before the background poll is scheduled; a derived component's hook.
  virtual HRESULT BeforeBackgroundPoll() { return S_OK; }

  // S_FALSE (nothing scheduled) while the background poll is off.
  HRESULT ScheduleBackgroundPoll();
  // S_FALSE while the background poll is off; else removes the task, the poll groups and the server.
  HRESULT StopBackgroundPoll();
  // The name of the poll group of a rate: "$BackgroundPoll_" and the rate in ten digits.
  static std::wstring FormatPollGroupName(DWORD rate);
  // The poll groups that run now, by name, whether the poll server exists and whether the poll
  // was scheduled and not stopped since.
  std::vector<std::wstring> GetPollGroupNames();
  bool HasPollServer();
  bool HasPollTask();

  // IKeldaDAComponent
  STDMETHOD(CreateInternalServer)(IOPCServer** server) override;
  STDMETHOD(GetBandWidth)(DWORD* bandWidth) override;
  STDMETHOD(GetDefaultTimeBias)(LONG* minutes) override;
  STDMETHOD(GetServerState)(DWORD* state) override;
  STDMETHOD(GetMinUpdateRate)(DWORD* rate) override;
  STDMETHOD(GetDefaultUpdateRate)(DWORD* rate) override;
  STDMETHOD(SetMinUpdateRate)(DWORD rate) override;
  STDMETHOD(SetDefaultUpdateRate)(DWORD rate) override;
  STDMETHOD(AddDefinition)(IKeldaPublicGroupDefinition* definition) override;
  STDMETHOD(RemoveDefinition)(LPCWSTR name) override;
  STDMETHOD(FindDefinition)(LPCWSTR name, IKeldaPublicGroupDefinition** definition) override;

  DWORD GetMinUpdateRate() const { return m_minUpdateRate.load(); }
  DWORD GetDefaultUpdateRate() const { return m_defaultUpdateRate.load(); }

 private:
  // The definitions of the poll groups, by name.
  using PollGroups = std::map<std::wstring, CComPtr<IKeldaPublicGroupDefinition>>;

  static DWORD StartBackgroundPollTask(void* context);
  HRESULT StartBackgroundPoll();
  // Every polled item below a branch, with its rate.
  HRESULT CollectPollItems(IKeldaAddressSpace* addressSpace, COPCBranchPos* root, COPCBranchPos* branch,
                           PollGroups* groups);
  HRESULT AddPollItem(IKeldaAddressSpace* addressSpace, COPCBranchPos* root, COPCLeafPos* leaf, PollGroups* groups);
  // The definition of the poll group of a rate, made when it is not there yet: not public, active,
  // at the rate, a background client.
  static HRESULT GetPollGroupDefinition(DWORD rate, PollGroups* groups, IKeldaPublicGroupDefinition** definition);
  // An active item of the item ID, no access path, the canonical type.
  static HRESULT AddPollItemDefinition(IKeldaPublicGroupDefinition* definition, LPCWSTR itemID);
  // A property of a leaf in the type asked for: S_FALSE when the item has no such property.
  static HRESULT ReadLeafProperty(IKeldaAddressSpace* addressSpace, COPCLeafPos* leaf, DWORD propertyId,
                                  VARTYPE type, VARIANT* value);

  std::atomic<DWORD> m_minUpdateRate{kDefaultMinUpdateRate};
  std::atomic<DWORD> m_defaultUpdateRate{kDefaultUpdateRate};
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  COPCBranchPos* m_rootPos = nullptr;
  DWORD m_backgroundPoll = 0;
  DWORD m_backgroundPollRate = 500;
  DWORD m_backgroundPollDelay = 1000;
  std::map<std::wstring, CComPtr<IKeldaPublicGroupDefinition>> m_definitions;
  std::map<std::wstring, CComPtr<IOPCItemMgt>> m_pollGroups;
  CComPtr<IOPCServer> m_pollServer;
  DWORD m_pollTask = 0;
  CRITICAL_SECTION m_lock;
};
