#pragma once
// The DA component: the Data Access half of the runtime, started when the first DA client
// arrives and stopped when the last one leaves. It keeps the update-rate limits of the groups
// and the live DA server objects.

#include "platform/com/DispatchImpl.h"
#include "runtime/core/IKeldaManager.h"
#include "runtime/core/OPCSubcomponent.h"

class COPCDAComponent : public COPCSubcomponent, public IDispatchImpl<COPCDAComponent, IKeldaDAComponentManager> {
 public:
  static constexpr DWORD kDefaultMinUpdateRate = 2;
  static constexpr DWORD kDefaultUpdateRate = 50;

  BEGIN_COM_MAP(COPCDAComponent)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaDAComponentManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaDAComponentManager)
  END_COM_MAP()

  BEGIN_DISPATCH_MAP(IKeldaDAComponentManager)
  END_DISPATCH_MAP()

  // Makes a DA component and answers its IKeldaSubcomponent.
  static HRESULT Create(IKeldaSubcomponent** subcomponent);

  // "MinUpdateRate" and "DefaultUpdateRate" under the settings key, when they exist.
  HRESULT ReadSettings() override;

  DWORD GetMinUpdateRate() const { return m_minUpdateRate.load(); }
  DWORD GetDefaultUpdateRate() const { return m_defaultUpdateRate.load(); }

 private:
  std::atomic<DWORD> m_minUpdateRate{kDefaultMinUpdateRate};
  std::atomic<DWORD> m_defaultUpdateRate{kDefaultUpdateRate};
};
