#pragma once
// The A&E component: the Alarms and Events half of the runtime, started when the first A&E client
// arrives. It owns the standard event categories and conditions and the live A&E server objects.

#include <string>
#include <vector>

#include "platform/com/DispatchImpl.h"
#include "platform/kernel/sync.h"
#include "runtime/core/IKeldaManager.h"
#include "runtime/core/OPCSubcomponent.h"

// Event types of a category.
inline constexpr DWORD kEventTypeSimple = 1;
inline constexpr DWORD kEventTypeTracking = 2;
inline constexpr DWORD kEventTypeCondition = 4;

struct SEventCategory {
  DWORD id;
  DWORD eventType;
  std::wstring description;
};

struct SCondition {
  std::wstring name;
  std::vector<std::wstring> subconditions;
};

class COPCAEComponent : public COPCSubcomponent, public IDispatchImpl<COPCAEComponent, IKeldaAEComponentManager> {
 public:
  BEGIN_COM_MAP(COPCAEComponent)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaAEComponentManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaAEComponentManager)
  END_COM_MAP()

  BEGIN_DISPATCH_MAP(IKeldaAEComponentManager)
  END_DISPATCH_MAP()

  COPCAEComponent();
  ~COPCAEComponent() override;

  // Makes an A&E component and answers its IKeldaSubcomponent.
  static HRESULT Create(IKeldaSubcomponent** subcomponent);

  // The nine standard categories, then the standard conditions.
  HRESULT FinalConstruct();

  // E_INVALIDARG for an id that is not registered.
  HRESULT GetCategory(DWORD id, SEventCategory* category);
  const SCondition* FindCondition(const std::wstring& name);

 private:
  CRITICAL_SECTION m_lock;  // guards the categories and conditions, counted by its guards
  std::vector<SEventCategory> m_categories;
  std::vector<SCondition> m_conditions;
};
