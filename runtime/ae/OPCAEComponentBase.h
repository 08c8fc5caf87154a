#pragma once
// The A&E component's registries: one object per process, made with the runtime's component and
// started on the first A&E client. It owns the nine standard categories and the three standard
// conditions (made once, never changed), the condition states of all sources (made at each A&E
// start, dropped at each stop), and the registries of event subscriptions and A&E server objects
// (without references: each removes itself before it goes). It hands every fired event to every
// subscription. COPCAEComponent adds the alarm machinery.
//
// Locks: the registry lock guards categories, conditions and condition states, and no other lock
// is taken under it (a state's lock comes before it: lookups copy the states they need and ask
// them afterwards). The client lock guards subscriptions and servers; FireEvent holds it while it
// offers an event to each subscription, so subscriptions come and go only between events. Calls
// out to clients (shutdown notices) are made with no lock held.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/DispatchImpl.h"
#include "platform/kernel/sync.h"
#include "runtime/ae/IKeldaEventCondition.h"
#include "runtime/ae/IKeldaEventConditionState.h"
#include "runtime/ae/IKeldaEventServer.h"
#include "runtime/ae/IKeldaEventSubscription.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/core/process/OPCSubcomponent.h"
#include "runtime/core/util/StatisticsCounts.h"

// A walk over a snapshot of the condition states: each state is held until the walk is deleted,
// so an A&E stop frees none of them under a refresh.
struct SConditionStateIterator {
  std::vector<CComPtr<IKeldaEventConditionState>> states;
  size_t position = 0;
};

class COPCAEComponentBase : public COPCSubcomponent,
                            public IKeldaAEComponent,
                            public IDispatchImpl<COPCAEComponentBase, IKeldaAEComponentManager> {
 public:
  BEGIN_COM_MAP(COPCAEComponentBase)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaAEComponent)
  COM_INTERFACE_ENTRY(IKeldaAEComponentManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaAEComponentManager)
  END_COM_MAP()

  COPCAEComponentBase();
  ~COPCAEComponentBase() override;

  // The standard categories, then the standard conditions; the first failure fails the creation.
  HRESULT FinalConstruct();

  // IKeldaSubcomponent: the kind's notices and disconnection reach servers and subscriptions.
  STDMETHOD(ShutdownRequest)(LPCWSTR reason) override { return RequestShutdown(reason); }
  STDMETHOD(Disconnect)() override { return DisconnectClients(); }

  // IOPCShutdown::ShutdownRequest through every server object; S_FALSE when any failed.
  virtual HRESULT RequestShutdown(LPCWSTR reason);
  // Cuts every server object and subscription off from its clients; S_FALSE when any failed.
  virtual HRESULT DisconnectClients();
  HRESULT OnStart() override { return CreateAllConditionStates(); }
  // Drops the subscription registrations and the condition states.
  HRESULT OnStop() override;
  virtual HRESULT CreateConditionStateObject(IKeldaEventConditionState** state);
  virtual HRESULT CreateStandardCategories();
  virtual HRESULT RegisterStandardConditions();
  // The condition states of an A&E start: none here.
  virtual HRESULT CreateAllConditionStates() { return S_OK; }

  // E_FAIL when the id (the name) is registered already.
  HRESULT AddCategory(IKeldaEventCategory* category);
  HRESULT AddCondition(IKeldaEventCondition* condition);
  // A new condition of that name, not registered.
  HRESULT NewCondition(LPCWSTR name, IKeldaEventCondition** condition);
  // A registered condition with the one sub-condition "Default".
  HRESULT CreateCondition(LPCWSTR name);
  // Gives the state this component and files it under the source, after the source's others.
  HRESULT AddConditionState(LPCWSTR source, IKeldaEventConditionState* state);

  // IKeldaAEComponent
  STDMETHOD(QueryEventCategories)(DWORD eventType, DWORD* count, DWORD** ids, LPWSTR** descriptions) override;
  STDMETHOD(GetCategory)(DWORD id, IKeldaEventCategory** category) override;
  STDMETHOD(GetCondition)(LPCWSTR name, IKeldaEventCondition** condition) override;
  STDMETHOD(AddSubscription)(IKeldaEventSubscription* subscription) override;
  STDMETHOD(FireEvent)(IKeldaEvent* event) override;
  STDMETHOD(GetServerState)(DWORD* state) override;
  STDMETHOD(RemoveSubscription)(IKeldaEventSubscription* subscription) override;
  STDMETHOD(CreateSubscriptionObject)(IKeldaEventSubscription** subscription) override;
  STDMETHOD(GetConditionState)(LPCWSTR source, LPCWSTR condition, IKeldaEventConditionState** state) override;
  STDMETHOD(QuerySourceConditions)(LPCWSTR source, DWORD* count, LPWSTR** names) override;
  STDMETHOD(BeginStates)(SConditionStateIterator** iterator) override;
  STDMETHOD(DeleteIterator)(SConditionStateIterator* iterator) override;
  STDMETHOD(Deref)(SConditionStateIterator* iterator, IKeldaEventConditionState** state) override;
  STDMETHOD(Next)(SConditionStateIterator* iterator) override;
  STDMETHOD(IsEnd)(SConditionStateIterator* iterator) override;
  STDMETHOD(CreateConditionState)(IKeldaEventCondition* condition, LPCWSTR areas, LPCWSTR source,
                                  IKeldaEventConditionState** state) override;
  STDMETHOD(GetDefaultAlarmMessageFormat)(LPWSTR* format) override;
  STDMETHOD(AcknowledgeCondition)(IKeldaEventConditionState* state, LPCWSTR acknowledgerID,
                                  LPCWSTR comment) override;
  STDMETHOD(RemoveSubscriptionsOfServer)(IKeldaEventServer* server) override;
  STDMETHOD(AddServer)(IKeldaEventServer* server) override;
  STDMETHOD(RemoveServer)(IKeldaEventServer* server) override;
  STDMETHOD(CreateEventRecord)(DWORD eventType, IKeldaEvent** event) override;

  // The registered subscriptions, and the condition states, now.
  size_t GetSubscriptionCount();
  size_t GetConditionStateCount();

  static CInstanceCount& Count();

 protected:
  CRITICAL_SECTION m_registryLock;
  CRITICAL_SECTION m_clientLock;

 private:
  // The states filed under a source, in filing order.
  std::vector<CComPtr<IKeldaEventConditionState>> StatesOf(LPCWSTR source);

  std::map<DWORD, CComPtr<IKeldaEventCategory>> m_categories;
  std::map<std::wstring, CComPtr<IKeldaEventCondition>> m_conditions;
  std::set<IKeldaEventSubscription*> m_subscriptions;
  std::multimap<std::wstring, CComPtr<IKeldaEventConditionState>> m_states;
};
