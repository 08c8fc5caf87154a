#pragma once
// The full leaf: the light leaf plus the description and display texts of the OPC item
// properties 101, 106-108 and 200-207. They have getters only; derived classes fill them.

#include "runtime/addressspace/OPCMemoryLightLeaf.h"

class COPCMemoryLeaf : public COPCMemoryLightLeaf {
 public:
  COPCMemoryLeaf();
  ~COPCMemoryLeaf() override;

  STDMETHOD(GetCloseLabel)(LPWSTR* text) override;
  STDMETHOD(GetDescription)(LPWSTR* text) override;
  STDMETHOD(GetOpenLabel)(LPWSTR* text) override;
  STDMETHOD(GetDefaultDisplay)(LPWSTR* text) override;
  STDMETHOD(GetForegroundColor)(LONG* color) override;
  STDMETHOD(GetBackgroundColor)(LONG* color) override;
  STDMETHOD(GetBlink)(LONG* blink) override;
  STDMETHOD(GetBmpFile)(LPWSTR* text) override;
  STDMETHOD(GetSoundFile)(LPWSTR* text) override;
  STDMETHOD(GetHtmlFile)(LPWSTR* text) override;
  STDMETHOD(GetAviFile)(LPWSTR* text) override;
  STDMETHOD(GetTimeZone)(LONG* bias) override;
  STDMETHOD(SupportsProperty)(DWORD propertyId) override;
  STDMETHOD(ReadPropertyValue)(DWORD propertyId, LCID unused, VARIANT* value) override;

 protected:
  CNodeName m_description;
  CNodeName m_closeLabel;
  CNodeName m_openLabel;
  LONG m_timeZone;
  CNodeName m_defaultDisplay;
  LONG m_foregroundColor = 0xFFFFFF;
  LONG m_backgroundColor = 0;
  LONG m_blink = 0;
  CNodeName m_bmpFile;
  CNodeName m_soundFile;
  CNodeName m_htmlFile;
  CNodeName m_aviFile;
};
