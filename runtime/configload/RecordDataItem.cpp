/*
 * Turns one data-item row into the settings of a toolkit item. Plain columns are copied straight
 * across, while the conversion, signal and alarm columns hold row IDs that are resolved to objects
 * through the configuration's tables. Only the name can make the fill fail.
 */
#include "runtime/configload/RecordDataItem.h"

#include "platform/com/ComPtr.h"
#include "platform/kernel/text.h"
#include "runtime/configload/IKeldaAlarmDefinition.h"
#include "runtime/configload/IKeldaConfigurationTables.h"

namespace {

// The ID of a lookup column, or 0 when it is NULL.
LONG LookupID(LONG value, DBSTATUS status) { return status == DBSTATUS_S_OK ? value : 0; }

}  // namespace

template <class TRecord>
HRESULT CRecordDataItem::Fill(const TRecord& record, IKeldaConfiguration* configuration) {
  // Set first, so that a refused name returns before any other setting of the item is touched.
  HRESULT hr = SetName(platform::text::ToWide(record.m_Name).c_str());
  if (FAILED(hr)) return hr;
  SetSimulate(record.m_Simulate != 0 ? 1 : 0);
  SetUseConversion(record.m_UseConversion != 0 ? 1 : 0);
  SetVector(record.m_Vector != 0 ? 1 : 0, record.m_VectorLowerBound, record.m_VectorNumElements);
  SetGenerateAlarms(record.m_GenerateAlarms != 0 ? 1 : 0);
  SetMessagePrefix(platform::text::ToWide(record.m_MessagePrefix).c_str());

  // Without this interface the lookups are skipped and all four objects stay null.
  CComQIPtr<IKeldaConfigurationTables> tables(configuration);
  CComPtr<IKeldaConversion> conversion;
  CComPtr<IKeldaSignal> signal;
  CComPtr<IKeldaDigitalAlarmDefinition> digital;
  CComPtr<IKeldaLimitAlarmDefinition> limit;
  if (tables) {
    const LONG conversionID = LookupID(record.m_Conversion, record.m_ConversionStatus);
    const LONG signalID = LookupID(record.m_SimulationSignal, record.m_SimulationSignalStatus);
    const LONG digitalID = LookupID(record.m_DigitalAlarmDefinition, record.m_DigitalAlarmDefinitionStatus);
    const LONG limitID = LookupID(record.m_LimitAlarmDefinition, record.m_LimitAlarmDefinitionStatus);
    // Lookup results are ignored: an ID without a row costs the item that object, not the whole
    // row.
    if (conversionID != 0) tables->GetConversion(conversionID, &conversion);
    if (signalID != 0) tables->GetSimulationSignal(signalID, &signal);
    if (digitalID != 0) tables->GetDigitalAlarmDefinition(digitalID, &digital);
    if (limitID != 0) tables->GetLimitAlarmDefinition(limitID, &limit);
  }
  // Set even when null, so that filling the item again drops an object whose column has become
  // NULL.
  SetConversion(conversion);
  SetSimulationSignal(signal);
  SetDigitalAlarmDefinition(digital);
  SetLimitAlarmDefinition(limit);
  SetManual(record.m_Manual != 0 ? 1 : 0);
  // A manual value that does not fit the item's type leaves the previous value; the row stays.
  if (record.m_Manual != 0) SetManualValue(record.m_ManualValue);
  return S_OK;
}

// The header's inline overloads call Fill, whose body is visible only here; a further record type
// needs its own line or linking fails.
template HRESULT CRecordDataItem::Fill(const CDataItemsAccessor&, IKeldaConfiguration*);
template HRESULT CRecordDataItem::Fill(const CTessalyClassBranch2DataItemsAccessor&, IKeldaConfiguration*);
