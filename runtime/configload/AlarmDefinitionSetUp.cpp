/*
 * Copies a fetched row into a settings struct and passes that to an alarm definition through
 * Configure. The digital and the limit path differ in the settings they fill, then share SetUp,
 * which makes the object if there is none yet. Copying the texts can throw, so it finishes under a
 * catch before the definition is touched: running out of memory there leaves an existing
 * definition as it was.
 */
#include "runtime/configload/AlarmDefinitionSetUp.h"

#include <cstring>
#include <new>

#include "runtime/ae/OPCDigitalAlarmDefinition.h"
#include "runtime/ae/OPCLimitAlarmDefinition.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/SettingsKey.h"

namespace {

// N comes from the array itself, so strnlen stops at the end of the column's buffer even if no
// zero ends the text.
template <size_t N>
std::wstring Text(const char (&column)[N]) {
  return AnsiToWide(column, strnlen(column, N));
}

BOOL YesNo(VARIANT_BOOL column) { return column != 0 ? TRUE : FALSE; }

void SetCommon(const auto& record, SAlarmDefinitionSettings* settings) {
  settings->name = Text(record.m_Name);
  settings->updateRate = record.m_UpdateRate;
  settings->returnToNormalEnable = YesNo(record.m_ReturnToNormalEnable);
  settings->returnToNormalMessage = Text(record.m_ReturnToNormalMessageBody);
}

SLimitAlarmLevelSettings Level(const CLimitAlarmLevel& level) {
  return {YesNo(level.m_Enable), level.m_Value, Text(level.m_MessageBody), AlarmSeverity(level.m_Severity),
          YesNo(level.m_AckRequired)};
}

// Makes the definition when the pointer is empty, then configures it from the settings.
template <class TDefinition, class TInterface, class TSettings>
HRESULT SetUp(LONG id, const TSettings& settings, CComPtr<TInterface>& definition) {
  if (!definition) {
    // The new object stays in this local pointer until SetID has succeeded. Any earlier failure
    // releases it on return and leaves the caller's pointer empty.
    CComPtr<TInterface> created;
    HRESULT hr = CreateComObject<TDefinition>(&created);
    CComQIPtr<IKeldaAlarmDefinitionBase> base(created);
    if (SUCCEEDED(hr) && !base) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = base->SetID(id);
    if (FAILED(hr)) return hr;
    definition = created;
  }
  // Runs for new and existing definitions alike. A new one is already in the caller's pointer by
  // now and stays there even if Configure fails.
  return TrackOutOfMemory(definition->Configure(&settings));
}

}  // namespace

// Gives 1 for -5 and 0, and 1000 for 1500. The lower test must precede the cast, which would turn
// a negative value into a huge DWORD.
DWORD AlarmSeverity(LONG stored) {
  if (stored < 1) return 1;
  if (stored > 1000) return 1000;
  return static_cast<DWORD>(stored);
}

HRESULT CreateDigitalAlarmDefinition(const CDigitalAlarmDefinitionsAccessor& record,
                                     CComPtr<IKeldaDigitalAlarmDefinition>& definition) {
  SDigitalAlarmSettings settings;
  try {
    SetCommon(record, &settings);
    settings.enable = YesNo(record.m_Enable);
    settings.alarmValue = YesNo(record.m_AlarmValue);
    settings.message = Text(record.m_MessageBody);
    settings.severity = AlarmSeverity(record.m_Severity);
    settings.ackRequired = YesNo(record.m_AckRequired);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return SetUp<COPCDigitalAlarmDefinition>(record.m_ID, settings, definition);
}

HRESULT CreateLimitAlarmDefinition(const CLimitAlarmDefinitionsAccessor& record,
                                   CComPtr<IKeldaLimitAlarmDefinition>& definition) {
  SLimitAlarmSettings settings;
  try {
    SetCommon(record, &settings);
    settings.deadband = record.m_DeadBand;
    // Fixes the index of each level in the settings: LoLo 0, Lo 1, Hi 2, HiHi 3.
    const CLimitAlarmLevel* levels[kLimitLevelCount] = {&record.m_LoLo, &record.m_Lo, &record.m_Hi, &record.m_HiHi};
    for (LONG i = 0; i < kLimitLevelCount; ++i) settings.levels[i] = Level(*levels[i]);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return SetUp<COPCLimitAlarmDefinition>(record.m_ID, settings, definition);
}
