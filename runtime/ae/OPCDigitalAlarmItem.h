#pragma once
// A digital alarm item: its condition "DIGITAL_EXCEPTION" is active while the item's value, as a
// boolean, equals the definition's alarm value; the state changes only when that decision does.

#include "runtime/ae/OPCAlarmItem.h"

class COPCDigitalAlarmItem : public COPCAlarmItem {
 public:
  BEGIN_COM_MAP(COPCDigitalAlarmItem)
  COM_INTERFACE_ENTRY(IKeldaAlarmItemBase)
  COM_INTERFACE_ENTRY(IKeldaAlarmItem)
  END_COM_MAP()

  // Whether a value (VARIANT_TRUE or VARIANT_FALSE) is the alarm value.
  HRESULT IsAlarmActive(VARIANT_BOOL value, BOOL* active);
  // Drives the state to the decision; S_FALSE (state unchanged) for a disabled definition.
  HRESULT UpdateDigitalCondition(BOOL active, VARIANT_BOOL value, const FILETIME& time);

 protected:
  void AttachDefinition(IKeldaAlarmDefinitionBase* definition) override;
  HRESULT SetUpConditionState() override;
  VARTYPE JudgedType() const override { return VT_BOOL; }
  HRESULT Judge(const VARIANT& value, const FILETIME& time) override;

 private:
  CComPtr<IKeldaDigitalAlarmDefinition> m_digitalDefinition;
  BOOL m_lastActive = FALSE;
  BOOL m_initialized = FALSE;
};
