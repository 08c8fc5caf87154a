#pragma once
// A limit alarm item: its condition "LIMIT_EXCEEDED" follows the class of the item's value among
// the definition's enabled limits, LO_LO, LO, normal, HI or HI_HI; the state changes only when the
// class does, and a change between two alarm classes stays active.

#include <utility>

#include "runtime/ae/OPCAlarmItem.h"

// The classes of a value.
enum ELimitClass : LONG { kClassLoLo = 0, kClassLo = 1, kClassNormal = 2, kClassHi = 3, kClassHiHi = 4 };

class COPCLimitAlarmItem : public COPCAlarmItem {
 public:
  BEGIN_COM_MAP(COPCLimitAlarmItem)
  COM_INTERFACE_ENTRY(IKeldaAlarmItemBase)
  COM_INTERFACE_ENTRY(IKeldaAlarmItem)
  END_COM_MAP()

  // The first match of LO_LO (x <= limit), LO, HI_HI (x >= limit), HI among the enabled records,
  // else normal; NaN matches none.
  static LONG ClassifyLimit(const SLimitAlarmLevels& levels, double x);
  // Drives the state to the class; S_FALSE (state unchanged) for a disabled sub-condition.
  HRESULT UpdateLimitCondition(const SLimitAlarmLevels& levels, LONG limitClass, double x, const FILETIME& time);

 protected:
  void AttachDefinition(IKeldaAlarmDefinitionBase* definition) override;
  HRESULT SetUpConditionState() override;
  VARTYPE JudgedType() const override { return VT_R8; }
  HRESULT Judge(const VARIANT& value, const FILETIME& time) override;

 private:
  CComPtr<IKeldaLimitAlarmDefinition> m_limitDefinition;
  LONG m_lastClass = kClassNormal;
  BOOL m_initialized = FALSE;
};
