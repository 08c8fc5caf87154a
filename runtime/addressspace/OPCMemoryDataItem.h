#pragma once
// The memory data item: a leaf that carries the settings turning it into a served value: the
// engineering-unit conversion, the simulate switch and simulation signal, a manual value, the
// vector shape, the alarm settings and the background-poll flag. With the conversion in use, the
// ranges, EU type and EU info come from the conversion. The product's data items derive from it
// and fill it from their rows. Every field is guarded by the address-space lock.

#include <memory>

#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"
#include "runtime/core/signals/IKeldaConversion.h"
#include "runtime/core/signals/IKeldaSignal.h"

template <class Base>
class COPCMemoryDataItemT : public Base, public IKeldaMemoryDataItem {
 public:
  COPCMemoryDataItemT();
  ~COPCMemoryDataItemT() override;

  BEGIN_COM_MAP(COPCMemoryDataItemT)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryLeaf)
  COM_INTERFACE_ENTRY(IKeldaMemoryDataItem)
  END_COM_MAP()

  // IKeldaMemoryDataItem
  STDMETHOD(GetSimulationSignal)(IKeldaSignal** signal) override;
  STDMETHOD(GetConversion)(IKeldaConversion** conversion) override;
  STDMETHOD(GetSimulate)(LONG* simulate) override;
  STDMETHOD(GetUseConversion)(LONG* useConversion) override;
  STDMETHOD(IsSimulated)() override;
  STDMETHOD(SetConversion)(IKeldaConversion* conversion) override;
  STDMETHOD(SetSimulationSignal)(IKeldaSignal* signal) override;
  STDMETHOD(SetDigitalAlarmDefinition)(IUnknown* definition) override;
  STDMETHOD(SetLimitAlarmDefinition)(IUnknown* definition) override;
  STDMETHOD(IsGeneratingAlarms)() override;
  STDMETHOD(GetMessagePrefix)(LPWSTR* prefix) override;
  STDMETHOD(GetDigitalAlarmDefinition)(IUnknown** definition) override;
  STDMETHOD(GetLimitAlarmDefinition)(IUnknown** definition) override;
  STDMETHOD(GetManual)(LONG* manual) override;
  STDMETHOD(GetManualValue)(VARIANT* value) override;
  STDMETHOD(GetVector)(LONG* vector) override;
  STDMETHOD(GetVectorBounds)(LONG* lowerBound, LONG* elementCount) override;
  STDMETHOD(GetAlarmAttachment)(IUnknown** attachment) override;
  STDMETHOD(SetAlarmAttachment)(IUnknown* attachment) override;
  STDMETHOD(IsBackgroundPoll)() override;
  STDMETHOD(GetBackgroundPollRate)(LONG* rate) override;
  STDMETHOD(SetManual)(LONG manual) override;
  STDMETHOD(SetManualValue)(LPCSTR text) override;

  // IKeldaMemoryLeaf
  STDMETHOD(GetHighEU)(double* value) override;
  STDMETHOD(GetLowEU)(double* value) override;
  STDMETHOD(GetHighIR)(double* value) override;
  STDMETHOD(GetLowIR)(double* value) override;
  STDMETHOD(GetStateFlags)(DWORD* flags) override;
  STDMETHOD(SupportsProperty)(DWORD propertyId) override;
  STDMETHOD(ReadPropertyValue)(DWORD propertyId, LCID unused, VARIANT* value) override;
  STDMETHOD(GetEUType)(LONG* type) override;
  STDMETHOD(GetEUInfo)(VARIANT* info) override;
  STDMETHOD(GetEURange)(double* low, double* high) override;

  // The manual value as an array of the element texts of "[a;b;...]" (the brackets required),
  // at most the vector element count of them, from the vector lower bound on; not converted.
  virtual HRESULT SetValueFromList(LPCSTR text);

  COPCMemoryDataItemT<COPCMemoryLightLeaf>* AsDataItem() override { return this; }

  // The getters above for a caller that holds the address-space lock: a new tag reads them all
  // inside one hold.
  HRESULT GetSimulationSignalLocked(IKeldaSignal** signal);
  HRESULT GetConversionLocked(IKeldaConversion** conversion);
  LONG UseConversionLocked() const { return m_useConversion; }
  LONG ManualLocked() const { return m_manual; }
  HRESULT GetManualValueLocked(VARIANT* value);

  // Settings the loaders take from the item's row.
  void SetVector(LONG vector, LONG lowerBound, LONG elementCount);
  void SetUseConversion(LONG useConversion);
  void SetSimulate(LONG simulate);
  void SetGenerateAlarms(LONG generateAlarms);
  HRESULT SetMessagePrefix(LPCWSTR prefix);

 private:
  // The conversion and its range interface when the conversion is in use, read under one hold
  // of the lock; E_FAIL when it has no range, S_FALSE when it is not in use.
  HRESULT RangeInUse(IKeldaRangeConversion** range, IKeldaConversion** conversion, bool* inUse);
  // Whether the conversion's canonical type is a number; a failure when there is none to ask.
  static HRESULT ConvertsToNumber(IKeldaConversion* conversion, bool* numeric);
  // One end of the EU (raw) range from the conversion in use, else the light leaf's value.
  HRESULT ReadRangeEnd(bool eu, bool high, double* value);

  // The settings most items leave empty: made on the first that is set, so that an item without
  // a signal, manual value, message prefix or alarm settings costs one pointer for them. Once
  // made it lives as long as the item.
  struct SRareSettings {
    SRareSettings() { VariantInit(&manualValue); }
    ~SRareSettings() { VariantClear(&manualValue); }
    VARIANT manualValue;
    CComPtr<IKeldaSignal> signal;
    CNodeName messagePrefix;
    LONG generateAlarms = 0;
    CComPtr<IUnknown> digitalAlarmDefinition;
    CComPtr<IUnknown> limitAlarmDefinition;
    CComPtr<IUnknown> alarmAttachment;
    LONG backgroundPoll = 0;
    LONG backgroundPollRate = 0;
  };
  // The rare settings, made when missing; null when they cannot be allocated. The caller holds
  // the address-space write lock.
  SRareSettings* Rare();
  template <class I>
  HRESULT ReadRare(CComPtr<I> SRareSettings::*field, I** value);
  template <class I>
  HRESULT ReadRareLocked(CComPtr<I> SRareSettings::*field, I** value);
  template <class I>
  HRESULT WriteRare(CComPtr<I> SRareSettings::*field, I* value);
  template <class T>
  HRESULT ReadRareField(T SRareSettings::*field, T* value);

  LONG m_vector = 0;
  LONG m_vectorLowerBound = 0;
  LONG m_vectorElementCount = 0;
  LONG m_manual = 0;
  LONG m_useConversion = 0;
  LONG m_simulate = 0;
  // Its range interface is asked for when needed: most items have a conversion, few read ranges.
  CComPtr<IKeldaConversion> m_conversion;
  std::unique_ptr<SRareSettings> m_rare;
};

using COPCMemoryDataItem = COPCMemoryDataItemT<COPCMemoryLightLeaf>;
