#pragma once
// The toolkit scanner. For now it only holds the component and the configuration it is given
// and answers its tag counts (no tags yet).

#include "platform/com/ComObject.h"
#include "runtime/core/IKeldaComponent.h"

class COPCScanner : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaScanner {
 public:
  BEGIN_COM_MAP(COPCScanner)
  COM_INTERFACE_ENTRY(IKeldaScanner)
  END_COM_MAP()

  COPCScanner();
  ~COPCScanner() override;

  STDMETHOD(Start)() override;
  STDMETHOD(Stop)() override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) override;
  STDMETHOD(GetComponent)(IKeldaComponent** component) override;
  STDMETHOD(GetDormantTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetRequestedTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetExpiredTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetGoodTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBadTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBackgroundExpiredTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetForegroundOnlyTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBackgroundOnlyTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetForegroundTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBackgroundTagCount)(DWORD* count) override { return NoTags(count); }
  // No channels yet: E_NOTIMPL, so tags stay without one.
  STDMETHOD(GetChannel)(LPCWSTR name, DWORD rate, IKeldaChannel** channel) override;
  // No events yet: E_NOTIMPL, which a write operation does not act on.
  STDMETHOD(FireSimpleEvent)(LPCWSTR, LPCWSTR, FILETIME, LPCWSTR, DWORD, DWORD, DWORD, const DWORD*,
                             const VARIANT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(FireTrackingEvent)(LPCWSTR, LPCWSTR, FILETIME, LPCWSTR, DWORD, DWORD, LPCWSTR, DWORD, const DWORD*,
                               const VARIANT*) override {
    return E_NOTIMPL;
  }

  bool IsStarted();

 private:
  static HRESULT NoTags(DWORD* count);

  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaConfiguration> m_configuration;
  bool m_started = false;
};
