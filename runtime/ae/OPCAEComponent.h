#pragma once
// The A&E component: the Alarms and Events half of the runtime, started when the first A&E client
// arrives. It owns the standard event categories and conditions and the live A&E server objects.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/DispatchImpl.h"
#include "runtime/core/IKeldaEvent.h"
#include "runtime/core/IKeldaManager.h"
#include "runtime/core/OPCSubcomponent.h"

struct SEventCategory {
  DWORD id;
  DWORD eventType;
  std::wstring description;
};

struct SCondition {
  std::wstring name;
  std::vector<std::wstring> subconditions;
};

class COPCAEComponent : public COPCSubcomponent,
                        public IKeldaAEComponent,
                        public IDispatchImpl<COPCAEComponent, IKeldaAEComponentManager> {
 public:
  BEGIN_COM_MAP(COPCAEComponent)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaAEComponent)
  COM_INTERFACE_ENTRY(IKeldaAEComponentManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaAEComponentManager)
  END_COM_MAP()

  BEGIN_DISPATCH_MAP(IKeldaAEComponentManager)
  END_DISPATCH_MAP()

  // Makes an A&E component and answers its IKeldaSubcomponent.
  static HRESULT Create(IKeldaSubcomponent** subcomponent);

  COPCAEComponent();
  ~COPCAEComponent() override;

  // The nine standard categories, then the standard conditions.
  HRESULT FinalConstruct();

  // IKeldaAEComponent. Subscriptions are held without a reference: each removes itself before it
  // goes. FireEvent holds the subscription lock while it offers the event.
  STDMETHOD(GetCategory)(DWORD id, IKeldaEventCategory** category) override;
  STDMETHOD(AddSubscription)(IKeldaEventSubscription* subscription) override;
  STDMETHOD(FireEvent)(IKeldaEvent* event) override;
  STDMETHOD(RemoveSubscription)(IKeldaEventSubscription* subscription) override;
  STDMETHOD(CreateEventRecord)(DWORD eventType, IKeldaEvent** event) override;

  // E_INVALIDARG for an id that is not registered.
  HRESULT GetCategory(DWORD id, SEventCategory* category);
  const SCondition* FindCondition(const std::wstring& name);

 private:
  std::vector<SEventCategory> m_categories;
  std::map<DWORD, CComPtr<IKeldaEventCategory>> m_categoryObjects;
  std::vector<SCondition> m_conditions;
  CRITICAL_SECTION m_registryLock;  // categories and conditions
  std::set<IKeldaEventSubscription*> m_subscriptions;
  CRITICAL_SECTION m_subscriptionLock;
};
