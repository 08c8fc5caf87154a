#pragma once
// The A&E component of the runtime: the registries of COPCAEComponentBase and the alarm machinery.
// When the first A&E client arrives it walks the address space twice: first it makes a condition
// state for every data item that generates alarms and names a digital or limit definition, then,
// once every definition has its alarm group connected to an internal DA server object, it gives
// each such data item an alarm item in its definition's group, and every group adds its items to
// its DA group in one batch. When the last A&E client leaves, groups, items and states go; alarm
// items exist only while an A&E client is connected. The configuration's additional definitions,
// a third list that no table of this system fills, get groups and items the same way.
//
// Locks: the group lock guards the group maps and the address-space references during start and
// stop, and comes before each alarm group's lock. The walk does not hold the registry lock, which
// stays a leaf (see COPCAEComponentBase). The acknowledgement handlers have a leaf lock of their own.

#include <map>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/kernel/sync.h"
#include "runtime/ae/IKeldaAlarmDefinition.h"
#include "runtime/ae/IKeldaAlarmGroup.h"
#include "runtime/ae/IKeldaAlarmItem.h"
#include "runtime/ae/OPCAEComponentBase.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"
#include "runtime/core/interfaces/IKeldaConfigurationTables.h"

class COPCAEComponent : public COPCAEComponentBase {
 public:
  // Alarm groups by definition id.
  using AlarmGroups = std::map<LONG, CComPtr<IKeldaAlarmGroupBase>>;

  COPCAEComponent();
  ~COPCAEComponent() override;

  // Makes an A&E component and answers its IKeldaSubcomponent.
  static HRESULT Create(IKeldaSubcomponent** subcomponent);

  // PrepareAlarms; a failure stops the part again and is returned.
  HRESULT OnStart() override;
  // Disconnects and drops the alarm groups, lets the address space go, then drops subscriptions
  // and states.
  HRESULT OnStop() override;
  HRESULT CreateAllConditionStates() override;

  virtual HRESULT CreateAlarmGroups();
  virtual HRESULT RegisterAllAlarms();
  virtual HRESULT CreateBranchConditionStates(COPCBranchPos* branch);
  virtual HRESULT CreateLeafConditionStates(COPCLeafPos* leaf);
  virtual HRESULT RegisterBranchAlarms(COPCBranchPos* branch);
  virtual HRESULT RegisterLeafAlarms(COPCLeafPos* leaf);
  // The leaf's definition of that kind; S_FALSE (none) when the leaf is no data item, does not
  // generate alarms or names no such definition.
  virtual HRESULT GetLeafAdditionalDefinition(COPCLeafPos* leaf, IKeldaAlarmDefinitionBase** definition);
  virtual HRESULT GetLeafDigitalDefinition(COPCLeafPos* leaf, IKeldaAlarmDefinitionBase** definition);
  virtual HRESULT GetLeafLimitDefinition(COPCLeafPos* leaf, IKeldaAlarmDefinitionBase** definition);
  // TRUE: every group opens its batch; FALSE: every group adds its pending items.
  virtual HRESULT SetItemBatch(BOOL open);
  virtual HRESULT DisconnectAlarmGroups();
  virtual HRESULT PrepareAlarms();

  // A handler's acknowledgement in place of the state's own, keyed by condition and source.
  STDMETHOD(AcknowledgeCondition)(IKeldaEventConditionState* state, LPCWSTR acknowledgerID,
                                  LPCWSTR comment) override;
  HRESULT SetAcknowledgementHandler(LPCWSTR condition, LPCWSTR source, IKeldaAcknowledgementHandler* handler);

  // The runtime's message format; an unsafe one is traced and the default answered.
  STDMETHOD(GetDefaultAlarmMessageFormat)(LPWSTR* format) override;

  // The groups now, by kind ("DIGITAL_EXCEPTION" or "LIMIT_EXCEEDED").
  AlarmGroups GetAlarmGroups(LPCWSTR condition);
  // The groups of the additional definitions now.
  AlarmGroups GetAdditionalAlarmGroups();

 private:
  using LeafOperation = HRESULT (COPCAEComponent::*)(COPCLeafPos* leaf);

  // Leaves first, then child branches, of the branches that carry data items generating alarms.
  HRESULT WalkBranch(COPCBranchPos* branch, LeafOperation operation);
  // S_OK with the data item of a leaf that generates alarms; S_FALSE for any other leaf.
  HRESULT GetAlarmDataItem(COPCLeafPos* leaf, IKeldaMemoryDataItem** dataItem);
  // The definition a data item names through get, as a definition; S_FALSE when none.
  template <class Get>
  HRESULT GetLeafDefinition(COPCLeafPos* leaf, Get&& get, IKeldaAlarmDefinitionBase** definition);
  HRESULT CreateLeafConditionState(LPCWSTR conditionName, IKeldaAlarmDefinitionBase* definition, COPCLeafPos* leaf);
  // The leaf's item ID, which is its source name.
  HRESULT GetItemID(COPCLeafPos* leaf, LPWSTR* itemID);
  // The item IDs of the leaf's folders, nearest first, separated by line feeds.
  HRESULT BuildAreas(COPCLeafPos* leaf, std::wstring* areas);
  // A group for each definition the list names; a definition whose group fails has none, and
  // makes the answer S_FALSE. A failure of the list is returned.
  template <class TDefinition>
  HRESULT AddGroups(IKeldaConfigurationTables* tables, HRESULT (IKeldaConfigurationTables::*list)(DWORD*, LONG**),
                    HRESULT (IKeldaConfigurationTables::*lookup)(LONG, TDefinition**), AlarmGroups* groups);
  // The group of the definition with that id, found through lookup: the digital, limit or
  // additional group of one definition.
  template <class TDefinition>
  HRESULT AddGroup(IKeldaConfigurationTables* tables, HRESULT (IKeldaConfigurationTables::*lookup)(LONG, TDefinition**),
                   LONG id, AlarmGroups* groups);
  HRESULT CreateGroupForDefinition(IKeldaAlarmDefinitionBase* definition, AlarmGroups* groups);
  HRESULT AddLeafAlarmItem(AlarmGroups* groups, IKeldaAlarmDefinitionBase* definition, COPCLeafPos* leaf);
  // Traces at the failure level, with the result.
  void TraceFailure(const std::wstring& text, HRESULT hr);

  CComPtr<IOPCServer> m_internalServer;
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  CComPtr<IKeldaMemoryAS> m_memoryAS;
  COPCBranchPos* m_rootPos = nullptr;
  AlarmGroups m_digitalGroups;
  AlarmGroups m_limitGroups;
  AlarmGroups m_additionalGroups;
  std::map<std::wstring, CComPtr<IKeldaAcknowledgementHandler>> m_acknowledgementHandlers;
  CRITICAL_SECTION m_groupLock;
  CRITICAL_SECTION m_handlerLock;
};
