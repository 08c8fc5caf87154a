#pragma once
// IOPCCommon of both server objects (locale, client name, error texts) and the one table of texts
// for the OPC Data Access and Alarms and Events result codes. A base class, not an object: the
// deriving server supplies reference counting and QueryInterface, and attaches the kind and the
// component (its trace and count target) before any client can call it.
//
// The texts are English whatever the locale; a code outside the table gets the system's text.

#include <set>
#include <string>

#include "opc/opccomn.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/IKeldaComponent.h"

class COPCCommon : public IOPCCommon {
 public:
  static constexpr DWORD kKindDA = 0;
  static constexpr DWORD kKindAE = 1;

  COPCCommon();
  virtual ~COPCCommon();
  COPCCommon(const COPCCommon&) = delete;
  COPCCommon& operator=(const COPCCommon&) = delete;

  // IOPCCommon
  STDMETHOD(SetLocaleID)(LCID dwLcid) override;
  STDMETHOD(GetLocaleID)(LCID* pdwLcid) override;
  STDMETHOD(QueryAvailableLocaleIDs)(DWORD* pdwCount, LCID** pdwLcid) override;
  STDMETHOD(GetErrorString)(HRESULT dwError, LPWSTR* ppString) override;
  STDMETHOD(SetClientName)(LPCWSTR szName) override;

  // The shared text body: the table's text, else the system's; E_FAIL when neither knows the code.
  virtual HRESULT GetErrorStringForLocale(HRESULT code, LCID locale, LPWSTR* text);
  virtual HRESULT _GetErrorString(HRESULT code, LPWSTR* text);
  virtual HRESULT _GetLocaleID(LCID* locale);
  virtual HRESULT _QueryAvailableLocaleIDs(DWORD* count, LCID** locales);
  virtual HRESULT _SetClientName(LPCWSTR name);
  virtual HRESULT _SetLocaleID(LCID locale);
  // The table's text of a code (not copied); S_FALSE when the table does not hold it.
  virtual HRESULT LookupErrorText(HRESULT code, LCID locale, LPCWSTR* text);

  LCID GetCurrentLocale();

 protected:
  void AttachCommon(DWORD kind, IKeldaComponent* component);
  IKeldaComponent* CommonComponent() const { return m_component; }

 private:
  void Count(DWORD daCounterId);

  DWORD m_kind = kKindDA;
  std::set<LCID> m_locales;
  LCID m_locale;
  std::wstring m_clientName;
  CRITICAL_SECTION m_lock;
  CComPtr<IKeldaComponent> m_component;
};
