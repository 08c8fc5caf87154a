/*
 * Holds the settings of a limit alarm and serves them over COM, one field at a time or as a whole.
 * The field accessors share one pattern: check the index, then pass the stored field to an
 * inherited copy or store helper. GetLevels and Configure handle the four records under a single
 * lock; a series of separate field calls can have a reload in between.
 */
#pragma once
// A limit alarm definition: four sub-condition records, 0 "LO_LO", 1 "LO", 2 "HI", 3 "HI_HI", each
// with enable, limit, message, severity and acknowledgement flag, and the deadband that the alarm
// group gives its DA group. An index outside 0 to 3 answers E_INVALIDARG.

#include "runtime/ae/OPCAlarmDefinition.h"

class COPCLimitAlarmDefinition : public COPCAlarmDefinition, public IKeldaLimitAlarmDefinition {
 public:
  BEGIN_COM_MAP(COPCLimitAlarmDefinition)
  COM_INTERFACE_ENTRY(IKeldaAlarmDefinitionBase)
  COM_INTERFACE_ENTRY(IKeldaAlarmDefinition)
  COM_INTERFACE_ENTRY(IKeldaLimitAlarmDefinition)
  END_COM_MAP()

  COPCLimitAlarmDefinition();

  STDMETHOD(CreateAlarmGroup)(IKeldaAlarmGroupBase** group) override;

  // The conditional operator evaluates just the branch it picks, so m_levels[index] is not formed
  // for a bad index: 4 gives E_INVALIDARG before the array is touched.
  STDMETHOD(GetAckRequired)(LONG index, BOOL* required) override {
    return InRange(index) ? CopyOut(m_levels[index].ackRequired, required) : E_INVALIDARG;
  }
  STDMETHOD(GetMessageText)(LONG index, LPWSTR* message) override {
    return InRange(index) ? CopyOutText(m_levels[index].message, message) : E_INVALIDARG;
  }
  STDMETHOD(GetSeverity)(LONG index, DWORD* severity) override {
    return InRange(index) ? CopyOut(m_levels[index].severity, severity) : E_INVALIDARG;
  }
  STDMETHOD(GetLimit)(LONG index, double* limit) override {
    return InRange(index) ? CopyOut(m_levels[index].limit, limit) : E_INVALIDARG;
  }
  STDMETHOD(GetEnable)(LONG index, BOOL* enable) override {
    return InRange(index) ? CopyOut(m_levels[index].enable, enable) : E_INVALIDARG;
  }
  STDMETHOD(SetAckRequired)(LONG index, BOOL required) override {
    return InRange(index) ? Store(m_levels[index].ackRequired, required) : E_INVALIDARG;
  }
  STDMETHOD(SetEnable)(LONG index, BOOL enable) override {
    return InRange(index) ? Store(m_levels[index].enable, enable) : E_INVALIDARG;
  }
  STDMETHOD(SetMessageText)(LONG index, LPCWSTR message) override {
    return InRange(index) ? StoreText(m_levels[index].message, message) : E_INVALIDARG;
  }
  STDMETHOD(SetSeverity)(LONG index, DWORD severity) override {
    return InRange(index) ? Store(m_levels[index].severity, severity) : E_INVALIDARG;
  }
  STDMETHOD(SetLimit)(LONG index, double limit) override {
    return InRange(index) ? Store(m_levels[index].limit, limit) : E_INVALIDARG;
  }
  // Carries enable, limit and ackRequired only; message and severity stay with the field getters.
  STDMETHOD(GetLevels)(SLimitAlarmLevels* levels) override;
  STDMETHOD(Configure)(const SLimitAlarmSettings* settings) override;

 private:
  static bool InRange(LONG index) { return index >= 0 && index < kLimitLevelCount; }

  // Indexed like kLimitSubConditions, so record 2 belongs to "HI"; a reordering must change both.
  SLimitAlarmLevelSettings m_levels[kLimitLevelCount];
};
