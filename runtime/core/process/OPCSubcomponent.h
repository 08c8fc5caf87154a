#pragma once
// The common base of the DA and the A&E component: the owning component and the configuration,
// both kept without a reference (the component owns its subcomponents), and the set of the kind's
// live server objects.

#include <atomic>

#include "platform/com/ComObject.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/process/OPCServerObject.h"

class COPCSubcomponent : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaSubcomponent {
 public:
  // IKeldaSubcomponent
  STDMETHOD(Start)() override;
  STDMETHOD(Stop)() override { return OnStop(); }
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override;
  // Tell every server object of the kind / cut every one off (S_FALSE when any failed).
  STDMETHOD(ShutdownRequest)(LPCWSTR reason) override;
  STDMETHOD(Disconnect)() override;

  // The kind's live server objects.
  void AddServerObject(COPCServerObjectBase* server) { m_servers.Add(server); }
  HRESULT RemoveServerObject(COPCServerObjectBase* server) { return m_servers.Remove(server); }

  virtual HRESULT OnStart() { return S_OK; }
  virtual HRESULT OnStop() { return S_OK; }
  virtual HRESULT ReadSettings() { return S_OK; }

  IKeldaComponent* GetComponent() const { return m_component.load(); }
  IKeldaConfiguration* GetConfiguration() const { return m_configuration.load(); }

 protected:
  // Calls each live server object of the kind with no lock held; S_FALSE when any call failed.
  HRESULT ForEachServer(const std::function<HRESULT(COPCServerObjectBase*)>& call) { return m_servers.ForEach(call); }

 private:
  std::atomic<IKeldaComponent*> m_component{nullptr};
  std::atomic<IKeldaConfiguration*> m_configuration{nullptr};
  CServerObjectSet m_servers;
};
