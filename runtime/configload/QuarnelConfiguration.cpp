#include "runtime/configload/QuarnelConfiguration.h"

#include <string>

#include "platform/kernel/text.h"
#include "platform/oledb/Session.h"
#include "runtime/configload/ConfigurationAccessors.h"
#include "runtime/configload/FieldRecord.h"
#include "runtime/configload/AlarmDefinitionSetUp.h"
#include "runtime/configload/OPCCommandLoader.h"
#include "runtime/configload/QuarnelDeviceParameters.h"
#include "runtime/configload/QuarnelMemoryAS.h"
#include "runtime/core/ConversionFactory.h"
#include "runtime/core/CreateComObject.h"
#include "runtime/core/SignalFactory.h"
#include "runtime/core/WriteLock.h"

namespace {

#define QUARNEL_FIELD(record, column, isDouble) SRecordField{L## #column, isDouble, offsetof(record, m_##column)}

constexpr SRecordField kConversionFields[] = {
    QUARNEL_FIELD(CConversionsAccessor, Type, false),      QUARNEL_FIELD(CConversionsAccessor, LowEU, true),
    QUARNEL_FIELD(CConversionsAccessor, HighEU, true),     QUARNEL_FIELD(CConversionsAccessor, LowIR, true),
    QUARNEL_FIELD(CConversionsAccessor, HighIR, true),     QUARNEL_FIELD(CConversionsAccessor, Clamping, false),
    QUARNEL_FIELD(CConversionsAccessor, LowClamp, true),   QUARNEL_FIELD(CConversionsAccessor, HighClamp, true),
};

constexpr SRecordField kSignalFields[] = {
    QUARNEL_FIELD(CSimulationSignalsAccessor, Type, false),     QUARNEL_FIELD(CSimulationSignalsAccessor, Position, true),
    QUARNEL_FIELD(CSimulationSignalsAccessor, Amplitude, true), QUARNEL_FIELD(CSimulationSignalsAccessor, Period, true),
    QUARNEL_FIELD(CSimulationSignalsAccessor, Phase, true),     QUARNEL_FIELD(CSimulationSignalsAccessor, Ratio, true),
    QUARNEL_FIELD(CSimulationSignalsAccessor, NumSteps, false),
};

#undef QUARNEL_FIELD

// Rows of one configuration table into a map of objects by ID: an object that exists is
// configured again in place, a new one is made by the factory and entered.
template <class TAccessor, class TMap, class TFactory>
class CMapLoader : public COPCCommandLoader<TAccessor> {
 public:
  CMapLoader(TMap& map, TFactory factory) : m_map(map), m_factory(factory) {}

 protected:
  HRESULT ProcessRow() override {
    const TAccessor& record = this->Record();
    const auto found = m_map.find(record.m_ID);
    typename TMap::mapped_type object;
    if (found != m_map.end()) object = found->second;
    const HRESULT hr = m_factory(record, object);
    if (FAILED(hr)) return hr;
    if (found == m_map.end()) m_map.emplace(record.m_ID, object);
    return S_OK;
  }

 private:
  TMap& m_map;
  TFactory m_factory;
};

}  // namespace

HRESULT CQuarnelConfiguration::Create(IKeldaConfiguration** configuration) {
  return CreateComObject<CQuarnelConfiguration>(configuration);
}

HRESULT CQuarnelConfiguration::CreateAddressSpace(IKeldaAddressSpace** addressSpace) {
  return CreateComObject<CQuarnelMemoryAS>(addressSpace);
}

STDMETHODIMP CQuarnelConfiguration::GetDeviceParameters(LONG id, IQuarnelDeviceParameters** parameters) {
  if (parameters == nullptr) return E_POINTER;
  CWriteLock lock(ConfigurationLock());
  const auto found = m_deviceParameters.find(id);
  if (found == m_deviceParameters.end()) return E_FAIL;
  return found->second.CopyTo(parameters);
}

template <class TAccessor, class TMap, class TFactory>
HRESULT CQuarnelConfiguration::TablePass(const CSession& session, LPCWSTR table, BOOL incremental,
                                         LONG& lastLoaded, TMap& map, TFactory factory) {
  LONG current = 0;
  GetSequence((std::wstring(L"$") + table).c_str(), &current);
  if (!incremental) {
    map.clear();
    lastLoaded = 0;
  }
  LONG from = 0;
  LONG to = 0;
  if (!STablePass::Window(incremental, current, lastLoaded, &from, &to)) return S_OK;
  CMapLoader<TAccessor, TMap, TFactory> loader(map, factory);
  loader.SetWarningSink(
      [](void* context, const std::wstring& name, LONG row) {
        wchar_t text[256];
        std::swprintf(text, std::size(text), L"Skipped row %ld of \"%ls\": a value could not be read whole.",
                      static_cast<long>(row), name.c_str());
        static_cast<CQuarnelConfiguration*>(context)->TraceFailure(text);
      },
      this);
  HRESULT hr = loader.Open(session, table, from, to);
  if (SUCCEEDED(hr)) hr = loader.Load();
  if (FAILED(hr)) return hr;
  lastLoaded = STablePass::Advanced(current, lastLoaded);
  return S_OK;
}

HRESULT CQuarnelConfiguration::DBExchange(CDataSource& dataSource, LONG direction, LONGLONG, BOOL incremental) {
  if (direction != 0) return E_NOTIMPL;
  CWriteLock lock(ConfigurationLock());
  CSession session;
  HRESULT hr = session.Open(dataSource);
  if (FAILED(hr)) return hr;
  hr = TablePass<CConversionsAccessor>(session, L"Conversions", incremental, m_lastConversions, m_conversions,
                                       [](const CConversionsAccessor& record, CComPtr<IKeldaConversion>& object) {
                                         return CreateConversion(CFieldRecord(kConversionFields, &record), object);
                                       });
  if (SUCCEEDED(hr))
    hr = TablePass<CSimulationSignalsAccessor>(
        session, L"SimulationSignals", incremental, m_lastSignals, m_signals,
        [](const CSimulationSignalsAccessor& record, CComPtr<IKeldaSignal>& object) {
          return CreateSimulationSignal(CFieldRecord(kSignalFields, &record), object);
        });
  if (SUCCEEDED(hr))
    hr = TablePass<CDigitalAlarmDefinitionsAccessor>(session, L"DigitalAlarmDefinitions", incremental,
                                                     m_lastDigitalAlarms, m_digitalAlarms, CreateDigitalAlarmDefinition);
  if (SUCCEEDED(hr))
    hr = TablePass<CLimitAlarmDefinitionsAccessor>(session, L"LimitAlarmDefinitions", incremental,
                                                   m_lastLimitAlarms, m_limitAlarms, CreateLimitAlarmDefinition);
  if (SUCCEEDED(hr))
    hr = TablePass<CDeviceParametersAccessor>(session, L"DeviceParameters", incremental, m_lastDeviceParameters,
                                              m_deviceParameters, CQuarnelDeviceParameters::InitFromRecord);
  return FAILED(hr) ? hr : S_OK;
}
