#include "runtime/configload/QuarnelConfiguration.h"

#include <cstdio>
#include <string>

#include "platform/kernel/text.h"
#include "platform/oledb/Session.h"
#include "runtime/configload/ConfigurationAccessors.h"
#include "runtime/configload/ConfigurationSources.h"
#include "runtime/configload/FieldRecord.h"
#include "runtime/configload/AlarmDefinitionSetUp.h"
#include "runtime/configload/OPCCommandLoader.h"
#include "runtime/configload/QuarnelDeviceParameters.h"
#include "runtime/configload/QuarnelMemoryAS.h"
#include "runtime/core/signals/ConversionFactory.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/signals/SignalFactory.h"
#include "runtime/core/util/WriteLock.h"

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

// Why a factory refused a row: the conversion says it, the others give their error.
std::wstring RefusalOf(const CConversionsAccessor& record, HRESULT) {
  SConversionRow settings;
  const wchar_t* problem =
      SUCCEEDED(ReadConversionRow(CFieldRecord(kConversionFields, &record), &settings)) ? ConversionRowProblem(settings)
                                                                                       : nullptr;
  return problem != nullptr ? problem : L"its settings are refused";
}
template <class TAccessor>
std::wstring RefusalOf(const TAccessor&, HRESULT hr) {
  wchar_t text[64];
  std::swprintf(text, std::size(text), L"its settings are refused (0x%08X)", static_cast<unsigned>(hr));
  return text;
}

// Rows of one configuration table into a map of objects by ID: an object that exists is
// configured again in place, a new one is made by the factory and entered. A row the factory
// refuses is skipped (an object it had keeps its settings) and the pass goes on.
template <class TAccessor, class TMap, class TFactory>
class CMapLoader : public COPCCommandLoader<TAccessor> {
 public:
  CMapLoader(CQuarnelConfiguration& owner, TMap& map, TFactory factory)
      : m_owner(owner), m_map(map), m_factory(factory) {}

 protected:
  HRESULT ProcessRow() override {
    const TAccessor& record = this->Record();
    const auto found = m_map.find(record.m_ID);
    typename TMap::mapped_type object;
    if (found != m_map.end()) object = found->second;
    const HRESULT hr = m_factory(record, object);
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) {
      m_owner.SkipRow(this->TableName(), record.m_ID, record.m_Sequence, record.m_Name, RefusalOf(record, hr));
      return S_OK;
    }
    if (found == m_map.end()) m_map.emplace(record.m_ID, object);
    return S_OK;
  }
  void SkipUnreadRow() override {
    const TAccessor& record = this->Record();
    m_owner.SkipRow(this->TableName(), record.m_ID, record.m_Sequence, record.m_Name,
                    L"a value could not be read whole");
  }

 private:
  CQuarnelConfiguration& m_owner;
  TMap& m_map;
  TFactory m_factory;
};

}  // namespace

HRESULT CQuarnelConfiguration::Create(IKeldaConfiguration** configuration) {
  return CreateComObject<CQuarnelConfiguration>(configuration);
}

HRESULT CQuarnelConfiguration::CheckDatabase(const std::wstring& path, bool dataLink, std::wstring* reason) {
  CComPtr<IKeldaConfiguration> made;
  HRESULT hr = Create(&made);
  if (FAILED(hr)) return hr;
  return static_cast<CQuarnelConfiguration*>(made.p)->CheckUsable(path, dataLink, reason);
}

HRESULT CQuarnelConfiguration::CreateAddressSpace(IKeldaAddressSpace** addressSpace) {
  return CreateComObject<CQuarnelMemoryAS>(addressSpace);
}

STDMETHODIMP CQuarnelConfiguration::GetDeviceParameters(LONG id, IQuarnelDeviceParameters** parameters) {
  if (parameters == nullptr) return E_POINTER;
  // No lock of its own: its callers are the device nodes of a load, which holds the configuration
  // lock on their thread while it rewrites the map.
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
  CMapLoader<TAccessor, TMap, TFactory> loader(*this, map, factory);
  HRESULT hr = loader.Open(session, table, from, to);
  if (SUCCEEDED(hr)) hr = loader.Load();
  if (FAILED(hr)) return hr;
  lastLoaded = STablePass::Advanced(current, lastLoaded);
  return S_OK;
}

void CQuarnelConfiguration::SkipRow(const std::wstring& table, LONG id, LONG sequence, const std::string& name,
                                    const std::wstring& reason) {
  const std::wstring line = m_skippedRows.Report(table, id, sequence, name, reason);
  if (!line.empty()) TraceFailure(line);
}

template <class TVisit>
HRESULT CQuarnelConfiguration::ForEachTable(TVisit&& visit) {
  HRESULT hr = visit.template operator()<CConversionsAccessor>(
      L"Conversions", m_lastConversions, m_conversions,
      [](const CConversionsAccessor& record, CComPtr<IKeldaConversion>& object) {
        return CreateConversion(CFieldRecord(kConversionFields, &record), object);
      });
  if (SUCCEEDED(hr))
    hr = visit.template operator()<CSimulationSignalsAccessor>(
        L"SimulationSignals", m_lastSignals, m_signals,
        [](const CSimulationSignalsAccessor& record, CComPtr<IKeldaSignal>& object) {
          return CreateSimulationSignal(CFieldRecord(kSignalFields, &record), object);
        });
  if (SUCCEEDED(hr))
    hr = visit.template operator()<CDigitalAlarmDefinitionsAccessor>(L"DigitalAlarmDefinitions", m_lastDigitalAlarms,
                                                                     m_digitalAlarms, CreateDigitalAlarmDefinition);
  if (SUCCEEDED(hr))
    hr = visit.template operator()<CLimitAlarmDefinitionsAccessor>(L"LimitAlarmDefinitions", m_lastLimitAlarms,
                                                                   m_limitAlarms, CreateLimitAlarmDefinition);
  if (SUCCEEDED(hr))
    hr = visit.template operator()<CDeviceParametersAccessor>(L"DeviceParameters", m_lastDeviceParameters,
                                                              m_deviceParameters, CQuarnelDeviceParameters::InitFromRecord);
  return hr;
}

HRESULT CQuarnelConfiguration::VerifyDatabase(CDataSource& dataSource, std::wstring* reason) {
  CSession session;
  HRESULT hr = session.Open(dataSource);
  if (FAILED(hr)) {
    *reason = ProviderReason(hr);
    return hr;
  }
  hr = ForEachTable([&]<class TAccessor>(LPCWSTR table, LONG&, auto&, auto) {
    return VerifyTable<TAccessor>(session, table, reason);
  });
  return FAILED(hr) ? hr : CQuarnelMemoryAS::VerifyTables(session, reason);
}

HRESULT CQuarnelConfiguration::DBExchange(CDataSource& dataSource, LONG direction, LONGLONG, BOOL incremental) {
  if (direction != 0) return E_NOTIMPL;
  CWriteLock lock(ConfigurationLock());
  m_skippedRows.UseDatabase(LoadingPath());
  CSession session;
  HRESULT hr = session.Open(dataSource);
  if (FAILED(hr)) return hr;
  hr = ForEachTable([&]<class TAccessor>(LPCWSTR table, LONG& lastLoaded, auto& map, auto factory) {
    return TablePass<TAccessor>(session, table, incremental, lastLoaded, map, factory);
  });
  return FAILED(hr) ? hr : S_OK;
}
