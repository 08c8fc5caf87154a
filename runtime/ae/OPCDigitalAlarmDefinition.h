/*
 * Stores the settings that decide when a digital item is in alarm and how that alarm is reported.
 * Single settings go through the getters and setters, while Configure replaces the whole row. An
 * item asks for the alarm value at each judgement, so a change applies to the next value judged;
 * message and severity are read when the item's condition state is set up.
 */
#pragma once
// A digital alarm definition: an item is in alarm while its value equals the alarm value; the one
// sub-condition "Default" has the definition's message, severity and acknowledgement flag.

#include "runtime/ae/OPCAlarmDefinition.h"

class COPCDigitalAlarmDefinition : public COPCAlarmDefinition, public IKeldaDigitalAlarmDefinition {
 public:
  BEGIN_COM_MAP(COPCDigitalAlarmDefinition)
  COM_INTERFACE_ENTRY(IKeldaAlarmDefinitionBase)
  COM_INTERFACE_ENTRY(IKeldaAlarmDefinition)
  COM_INTERFACE_ENTRY(IKeldaDigitalAlarmDefinition)
  END_COM_MAP()

  COPCDigitalAlarmDefinition();

  STDMETHOD(CreateAlarmGroup)(IKeldaAlarmGroupBase** group) override;

  STDMETHOD(GetAckRequired)(BOOL* required) override { return CopyOut(m_ackRequired, required); }
  STDMETHOD(GetAlarmValue)(BOOL* value) override { return CopyOut(m_alarmValue, value); }
  STDMETHOD(GetEnable)(BOOL* enable) override { return CopyOut(m_enable, enable); }
  STDMETHOD(GetMessageText)(LPWSTR* message) override { return CopyOutText(m_message, message); }
  STDMETHOD(GetSeverity)(DWORD* severity) override { return CopyOut(m_severity, severity); }
  STDMETHOD(SetAckRequired)(BOOL required) override { return Store(m_ackRequired, required); }
  STDMETHOD(SetAlarmValue)(BOOL value) override { return Store(m_alarmValue, value); }
  STDMETHOD(SetEnable)(BOOL enable) override { return Store(m_enable, enable); }
  STDMETHOD(SetMessageText)(LPCWSTR message) override { return StoreText(m_message, message); }
  STDMETHOD(SetSeverity)(DWORD severity) override { return Store(m_severity, severity); }
  // Null gives E_POINTER; when the row cannot be copied for lack of memory, the old settings stay.
  STDMETHOD(Configure)(const SDigitalAlarmSettings* settings) override;

 private:
  // While this is FALSE, an item that reaches the alarm value does not activate its condition.
  BOOL m_enable = FALSE;
  BOOL m_alarmValue = FALSE;
  std::wstring m_message;
  DWORD m_severity = 0;
  BOOL m_ackRequired = FALSE;
};
