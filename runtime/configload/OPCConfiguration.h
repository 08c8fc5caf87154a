#pragma once
// The configuration object: owns the address space, which it makes when it receives its component,
// and loads the configuration database into it. A database file that cannot be loaded answers
// S_FALSE, so that the runtime starts with what it could load. The address space holds the
// configuration too: clearing the component (and replacing the address space) breaks that cycle.
// Lock order: the configuration's lock, then the address-space lock.

#include <string>

#include "platform/com/ComObject.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/IKeldaComponent.h"

class COPCConfiguration : public CComObjectRootEx<CComMultiThreadModel>,
                          public IKeldaConfiguration,
                          public IPersistFile {
 public:
  BEGIN_COM_MAP(COPCConfiguration)
  COM_INTERFACE_ENTRY(IKeldaConfiguration)
  COM_INTERFACE_ENTRY(IPersistFile)
  COM_INTERFACE_ENTRY(IPersist)
  END_COM_MAP()

  // IKeldaConfiguration
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(GetComponent)(IKeldaComponent** component) override;
  STDMETHOD(SetCreateCounters)(DWORD value) override;
  STDMETHOD(SetShowCounters)(DWORD value) override;
  STDMETHOD(GetCreateCounters)(DWORD* value) override;
  STDMETHOD(GetShowCounters)(DWORD* value) override;
  STDMETHOD(SetIncrementalLoad)(BOOL incremental) override;
  STDMETHOD(CheckForUpdate)(DWORD* answer) override;

  // IPersistFile
  STDMETHOD(GetClassID)(CLSID* pClassID) override;
  STDMETHOD(IsDirty)() override;
  STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) override;
  STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) override;
  STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) override;
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) override;

 protected:
  // Loads the configuration from a database file: the configuration's own tables, then the
  // address space's tree.
  virtual HRESULT LoadDatabase(const std::wstring& path, BOOL incremental);
  // Makes the address space; the toolkit's is the plain memory address space.
  virtual HRESULT CreateAddressSpace(IKeldaAddressSpace** addressSpace);

 private:
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  DWORD m_createCounters = 0;
  DWORD m_showCounters = 0;
  BOOL m_incremental = FALSE;
  bool m_loaded = false;
  std::wstring m_fileName;
  DWORD m_mode = 0;
};
