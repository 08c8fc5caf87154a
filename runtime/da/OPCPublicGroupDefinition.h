#pragma once
// A public group definition: a group's name, state and items, from which CreateGroup makes the
// group in a server object. Plain values, nothing checked when they are set; the object's lock
// guards them and is never held while the server is called.

#include <set>
#include <string>

#include "platform/com/ComObject.h"
#include "runtime/da/IKeldaPublicGroupDefinition.h"
#include "runtime/da/IKeldaPublicItemDefinition.h"

class COPCPublicGroupDefinition : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaPublicGroupDefinition {
 public:
  BEGIN_COM_MAP(COPCPublicGroupDefinition)
  COM_INTERFACE_ENTRY(IKeldaPublicGroupDefinition)
  END_COM_MAP()

  STDMETHOD(GetName)(LPWSTR* name) override;
  STDMETHOD(GetPublic)(BOOL* isPublic) override;
  STDMETHOD(GetUpdateRate)(DWORD* rate) override;
  STDMETHOD(GetActive)(BOOL* active) override;
  STDMETHOD(GetTimeBias)(LONG* minutes) override;
  STDMETHOD(GetPercentDeadband)(FLOAT* deadband) override;
  STDMETHOD(GetLocaleID)(LCID* locale) override;
  STDMETHOD(AddItem)(IKeldaPublicItemDefinition* item) override;
  STDMETHOD(SetName)(LPCWSTR name) override;
  STDMETHOD(SetPublic)(BOOL isPublic) override;
  STDMETHOD(SetUpdateRate)(DWORD rate) override;
  STDMETHOD(SetActive)(BOOL active) override;
  STDMETHOD(SetTimeBias)(LONG minutes) override;
  STDMETHOD(SetPercentDeadband)(FLOAT deadband) override;
  STDMETHOD(SetLocaleID)(LCID locale) override;
  STDMETHOD(CreateGroup)(IOPCServer* server, DWORD* serverHandle, IOPCItemMgt** group) override;
  STDMETHOD(GetBackgroundClient)(BOOL* background) override;
  STDMETHOD(SetBackgroundClient)(BOOL background) override;

 private:
  // AddItems with one definition per item, in the set's order; the per-item answers are dropped.
  static HRESULT AddItems(IOPCItemMgt* group, const std::set<CComPtr<IKeldaPublicItemDefinition>>& items);

  std::wstring m_name;
  BOOL m_public = TRUE;
  DWORD m_updateRate = 1000;
  BOOL m_active = TRUE;
  LONG m_timeBias = 0;
  FLOAT m_percentDeadband = 0.0F;
  LCID m_locale = 0x800;
  std::set<CComPtr<IKeldaPublicItemDefinition>> m_items;
  BOOL m_backgroundClient = FALSE;
};
