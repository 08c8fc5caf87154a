#pragma once
// An alarm item with a return to normal and messages: the frame of every evaluation (the quality
// step, then a good value converted to the item kind's type and judged in one update bracket), the
// messages composed of the data item's prefix and the definition's texts through the message
// format, and the loop description of the data item.

#include <string>

#include "platform/com/ComVariant.h"
#include "runtime/ae/AlarmMessageFormat.h"
#include "runtime/ae/OPCAlarmItemBase.h"

class COPCAlarmItem : public COPCAlarmItemBase, public IKeldaAlarmItem {
 public:
  // IKeldaAlarmItemBase: the quality step, then the judgement of a good value that converts.
  STDMETHOD(Evaluate)(const VARIANT* value, WORD quality, const FILETIME* time, HRESULT error) override;

  // IKeldaAlarmItem
  STDMETHOD(SetAreas)(LPCWSTR areas) override;
  STDMETHOD(SetMessageFormat)(LPCWSTR format) override;

  // Keeps the quality and gives it, with the time, to the state.
  HRESULT UpdateQuality(WORD quality, const FILETIME* time) override;
  // The message format filled with prefix and body (see AlarmMessageFormat.h).
  HRESULT FormatText(const std::wstring& prefix, const std::wstring& body, std::wstring* text);
  // The data item's loop description: E_NOTIMPL for items that have none.
  HRESULT GetLoopDescription(LPWSTR* text);
  // The data item's message prefix and body, formatted.
  HRESULT ComposeMessage(LPCWSTR body, std::wstring* text);

 protected:
  void AttachDefinition(IKeldaAlarmDefinitionBase* definition) override;
  HRESULT SetUpConditionState() override;
  // The type a value is judged in.
  virtual VARTYPE JudgedType() const = 0;
  // Judges a converted value inside the evaluation's bracket; the result is not used.
  virtual HRESULT Judge(const VARIANT& value, const FILETIME& time) = 0;
  // "LOOP DESC" of the state, when the data item has one.
  HRESULT SetLoopDescription();
  // The composed text of the definition's message that get reads.
  template <class Get>
  HRESULT ComposeDefinitionText(Get&& get, std::wstring* text);

  CComPtr<IKeldaAlarmDefinition> m_alarmDefinition;

 private:
  std::wstring m_messageFormat = kDefaultAlarmMessageFormat;
  std::wstring m_areas;
};

template <class Get>
HRESULT COPCAlarmItem::ComposeDefinitionText(Get&& get, std::wstring* text) {
  LPWSTR body = nullptr;
  HRESULT hr = get(&body);
  if (SUCCEEDED(hr)) hr = ComposeMessage(body, text);
  CoTaskMemFree(body);
  return hr;
}
