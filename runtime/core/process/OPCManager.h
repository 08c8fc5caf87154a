#pragma once
// The automation manager: hands out the component's automation interfaces and can hold the DA
// and A&E sides of the runtime alive without an OPC client. One per process (singleton class
// factory), so a hold lasts until it is put back to 0.

#include "platform/com/ComObject.h"
#include "platform/com/DispatchImpl.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/ComponentClient.h"
#include "runtime/core/process/IKeldaManager.h"

class COPCManager : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<COPCManager, IKeldaManager> {
 public:
  BEGIN_COM_MAP(COPCManager)
  COM_INTERFACE_ENTRY(IKeldaManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaManager)
  END_COM_MAP()

  COPCManager();
  ~COPCManager() override;
  // Gives up both holds, so that the runtime is not left running without a client.
  void FinalRelease();

  STDMETHOD(GetComponentManager)(IKeldaComponentManager** ComponentManager) override;
  STDMETHOD(get_HoldDA)(LONG* pVal) override;
  STDMETHOD(put_HoldDA)(LONG newVal) override;
  STDMETHOD(get_HoldAE)(LONG* pVal) override;
  STDMETHOD(put_HoldAE)(LONG newVal) override;
  STDMETHOD(GetDAComponentManager)(IKeldaDAComponentManager** DAComponentManager) override;
  STDMETHOD(GetAEComponentManager)(IKeldaAEComponentManager** AEComponentManager) override;

 private:
  // One held side of the runtime.
  struct SHold {
    LONG value = 0;
    CComponentClient client;
  };
  HRESULT PutHold(SHold& hold, DWORD kind, LONG value);
  HRESULT GetHold(const SHold& hold, LONG* value);
  template <class Manager>
  HRESULT GetSubcomponentManager(DWORD kind, Manager** manager);

  SHold m_holdDA;
  SHold m_holdAE;
  // Serialises the puts, so that two concurrent puts cannot acquire or release twice.
  // Lock order: this lock, then the module lock.
  CRITICAL_SECTION m_holdLock;
};
