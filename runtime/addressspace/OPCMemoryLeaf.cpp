/*
 * Adds the descriptive OPC properties (description, labels, time zone and display settings) to
 * those the light leaf serves. Both property methods ask the light leaf first and handle only the
 * IDs it does not know, so an ID the base serves never reaches the switches here. The getters
 * return the same fields one by one where the light leaf answers E_NOTIMPL.
 */
#include "runtime/addressspace/OPCMemoryLeaf.h"

#include "runtime/addressspace/LeafFields.h"
#include "runtime/core/util/Counters.h"

namespace {

constexpr DWORD kPropertyDescription = 101;
constexpr DWORD kPropertyCloseLabel = 106;
constexpr DWORD kPropertyOpenLabel = 107;
constexpr DWORD kPropertyTimeZone = 108;
constexpr DWORD kPropertyDefaultDisplay = 200;
constexpr DWORD kPropertyForegroundColor = 201;
constexpr DWORD kPropertyBackgroundColor = 202;
constexpr DWORD kPropertyBlink = 203;
constexpr DWORD kPropertyBmpFile = 204;
constexpr DWORD kPropertySoundFile = 205;
constexpr DWORD kPropertyHtmlFile = 206;
constexpr DWORD kPropertyAviFile = 207;

// The system's bias in minutes (UTC = local time + bias); 0 when it cannot tell.
LONG CurrentTimeZoneBias() {
  // Bias leaves daylight saving out: a zone one hour ahead of UTC gives -60 in summer and winter
  // alike.
  TIME_ZONE_INFORMATION info{};
  return GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID ? 0 : info.Bias;
}

// Takes the field by reference so that it is read inside ReadLeafField, not when the argument is
// passed.
HRESULT LongPropertyValue(const LONG& field, VARIANT* value) {
  const HRESULT hr = ReadLeafField(field, &value->lVal);
  value->vt = VT_I4;
  return hr;
}

}  // namespace

// The bias is sampled once per leaf; a later change of the system's time zone does not alter it
// here.
COPCMemoryLeaf::COPCMemoryLeaf() : m_timeZone(CurrentTimeZoneBias()) { ObjectCount(kObjectMemoryLeaf).Raise(); }

COPCMemoryLeaf::~COPCMemoryLeaf() { ObjectCount(kObjectMemoryLeaf).Lower(); }

STDMETHODIMP COPCMemoryLeaf::GetCloseLabel(LPWSTR* text) { return ReadLeafText(m_closeLabel, text); }
STDMETHODIMP COPCMemoryLeaf::GetDescription(LPWSTR* text) { return ReadLeafText(m_description, text); }
STDMETHODIMP COPCMemoryLeaf::GetOpenLabel(LPWSTR* text) { return ReadLeafText(m_openLabel, text); }
STDMETHODIMP COPCMemoryLeaf::GetDefaultDisplay(LPWSTR* text) { return ReadLeafText(m_defaultDisplay, text); }
STDMETHODIMP COPCMemoryLeaf::GetForegroundColor(LONG* color) { return ReadLeafField(m_foregroundColor, color); }
STDMETHODIMP COPCMemoryLeaf::GetBackgroundColor(LONG* color) { return ReadLeafField(m_backgroundColor, color); }
STDMETHODIMP COPCMemoryLeaf::GetBlink(LONG* blink) { return ReadLeafField(m_blink, blink); }
STDMETHODIMP COPCMemoryLeaf::GetBmpFile(LPWSTR* text) { return ReadLeafText(m_bmpFile, text); }
STDMETHODIMP COPCMemoryLeaf::GetSoundFile(LPWSTR* text) { return ReadLeafText(m_soundFile, text); }
STDMETHODIMP COPCMemoryLeaf::GetHtmlFile(LPWSTR* text) { return ReadLeafText(m_htmlFile, text); }
STDMETHODIMP COPCMemoryLeaf::GetAviFile(LPWSTR* text) { return ReadLeafText(m_aviFile, text); }
STDMETHODIMP COPCMemoryLeaf::GetTimeZone(LONG* bias) { return ReadLeafField(m_timeZone, bias); }

STDMETHODIMP COPCMemoryLeaf::SupportsProperty(DWORD propertyId) {
  if (COPCMemoryLightLeaf::SupportsProperty(propertyId) == S_OK) return S_OK;
  switch (propertyId) {
    case kPropertyDescription:
    case kPropertyTimeZone:
      return S_OK;
    case kPropertyCloseLabel:
    case kPropertyOpenLabel: {
      VARTYPE type = VT_EMPTY;
      // FALSE asks for the canonical type, since the labels name the two states of a Boolean.
      // Should the call leave type unset, VT_EMPTY gives S_FALSE.
      GetDataType(FALSE, &type);
      return type == VT_BOOL ? S_OK : S_FALSE;
    }
    default:
      // Relies on the display IDs running without a gap from 200 to 207: 204 is supported, 208 is
      // not.
      return propertyId >= kPropertyDefaultDisplay && propertyId <= kPropertyAviFile ? S_OK : S_FALSE;
  }
}

STDMETHODIMP COPCMemoryLeaf::ReadPropertyValue(DWORD propertyId, LCID locale, VARIANT* value) {
  const HRESULT hr = COPCMemoryLightLeaf::ReadPropertyValue(propertyId, locale, value);
  // Only an unknown ID goes on; a base success or a real failure is final. The base has also
  // rejected a null value and initialised the VARIANT, which the cases below rely on.
  if (hr != OPC_E_INVALID_PID) return hr;
  switch (propertyId) {
    case kPropertyDescription:
      return TextPropertyValue(m_description, value);
    case kPropertyCloseLabel:
      return TextPropertyValue(m_closeLabel, value);
    case kPropertyOpenLabel:
      return TextPropertyValue(m_openLabel, value);
    case kPropertyTimeZone:
      return LongPropertyValue(m_timeZone, value);
    case kPropertyDefaultDisplay:
      return TextPropertyValue(m_defaultDisplay, value);
    case kPropertyForegroundColor:
      return LongPropertyValue(m_foregroundColor, value);
    case kPropertyBackgroundColor:
      return LongPropertyValue(m_backgroundColor, value);
    case kPropertyBlink: {
      // Stored as a LONG but served as a Boolean, so a stored 1 becomes VARIANT_TRUE, which is -1.
      LONG blink = 0;
      ReadLeafField(m_blink, &blink);
      value->vt = VT_BOOL;
      value->boolVal = blink != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case kPropertyBmpFile:
      return TextPropertyValue(m_bmpFile, value);
    case kPropertySoundFile:
      return TextPropertyValue(m_soundFile, value);
    case kPropertyHtmlFile:
      return TextPropertyValue(m_htmlFile, value);
    case kPropertyAviFile:
      return TextPropertyValue(m_aviFile, value);
    default:
      return OPC_E_INVALID_PID;
  }
}
