#pragma once
// The DA component: the Data Access half of the runtime, started when the first DA client
// arrives and stopped when the last one leaves. It keeps the update-rate limits of the groups
// and the live DA server objects, and forwards a new configuration, a shutdown notice and the
// disconnection to each of them (from a copy of the set, with no lock held while it calls out).

#include "platform/com/DispatchImpl.h"
#include "runtime/core/IKeldaManager.h"
#include "runtime/core/OPCSubcomponent.h"
#include "runtime/da/IKeldaDAComponent.h"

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

  BEGIN_DISPATCH_MAP(IKeldaDAComponentManager)
  END_DISPATCH_MAP()

  // Makes a DA component and answers its IKeldaSubcomponent.
  static HRESULT Create(IKeldaSubcomponent** subcomponent);

  // IKeldaSubcomponent: the configuration goes to every server object; Disconnect removes every
  // server object's groups and cuts the objects off.
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(Disconnect)() override;

  // "MinUpdateRate" and "DefaultUpdateRate" under the settings key, when they exist.
  HRESULT ReadSettings() override;

  // IKeldaDAComponent
  STDMETHOD(GetBandWidth)(DWORD* bandWidth) override;
  STDMETHOD(GetDefaultTimeBias)(LONG* minutes) override;
  STDMETHOD(GetServerState)(DWORD* state) override;
  STDMETHOD(GetMinUpdateRate)(DWORD* rate) override;
  STDMETHOD(GetDefaultUpdateRate)(DWORD* rate) override;
  STDMETHOD(SetMinUpdateRate)(DWORD rate) override;
  STDMETHOD(SetDefaultUpdateRate)(DWORD rate) override;

  DWORD GetMinUpdateRate() const { return m_minUpdateRate.load(); }
  DWORD GetDefaultUpdateRate() const { return m_defaultUpdateRate.load(); }

 private:
  std::atomic<DWORD> m_minUpdateRate{kDefaultMinUpdateRate};
  std::atomic<DWORD> m_defaultUpdateRate{kDefaultUpdateRate};
};
