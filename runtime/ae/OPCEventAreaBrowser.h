#pragma once
// The area browser: the A&E view of the address space, in which the branches that carry alarms
// are areas and the leaves that carry alarms are sources. Each browser has an internal DA server
// object of its own, and with it its own browse position; it takes no lock of its own.

#include "opc/opc_ae.h"
#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "runtime/ae/IKeldaEventAreaBrowser.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCEventAreaBrowser : public CComObjectRootEx<CComMultiThreadModel>,
                             public IOPCEventAreaBrowser,
                             public IKeldaEventAreaBrowser {
 public:
  BEGIN_COM_MAP(COPCEventAreaBrowser)
  COM_INTERFACE_ENTRY(IOPCEventAreaBrowser)
  COM_INTERFACE_ENTRY(IKeldaEventAreaBrowser)
  END_COM_MAP()

  COPCEventAreaBrowser();
  ~COPCEventAreaBrowser() override;

  // IOPCEventAreaBrowser: traced, then the implementations below.
  STDMETHOD(ChangeBrowsePosition)(OPCAEBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) override;
  STDMETHOD(BrowseOPCAreas)(OPCAEBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                            LPENUMSTRING* ppIEnumString) override;
  STDMETHOD(GetQualifiedAreaName)(LPCWSTR szAreaName, LPWSTR* pszQualifiedAreaName) override;
  STDMETHOD(GetQualifiedSourceName)(LPCWSTR szSourceName, LPWSTR* pszQualifiedSourceName) override;

  // A failure moving down or to a position becomes OPC_E_INVALIDBRANCHNAME.
  virtual HRESULT _ChangeBrowsePosition(OPCAEBROWSEDIRECTION direction, LPCWSTR name);
  // Areas are the branches, sources the leaves that carry alarms ("$$ALARM:"), at the position;
  // the criteria are matched against their own names. S_FALSE when none is listed.
  virtual HRESULT _BrowseOPCAreas(OPCAEBROWSETYPE type, LPCWSTR criteria, LPENUMSTRING* names);
  virtual HRESULT _GetQualifiedAreaName(LPCWSTR name, LPWSTR* qualified);
  virtual HRESULT _GetQualifiedSourceName(LPCWSTR name, LPWSTR* qualified);

  // IKeldaEventAreaBrowser
  STDMETHOD(SetServer)(IKeldaEventServer* server) override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;

  static CInstanceCount& Count();

 private:
  void CountCall(DWORD id);
  HRESULT GetItemID(DWORD counterId, LPCWSTR name, LPWSTR* qualified);

  CComPtr<IKeldaEventServer> m_server;
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IOPCBrowseServerAddressSpace> m_browser;
};
