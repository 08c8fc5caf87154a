#pragma once
// The product's configuration object: reads the five configuration tables (conversions,
// simulation signals, digital and limit alarm definitions, device parameters) into objects kept
// by row ID. A full load empties each map and reads the whole table; an incremental load reads
// the rows changed since the last load and configures an existing object in place, so whoever
// holds it sees the new settings. A deleted row's object stays until the next full load. A row
// that cannot make its object is skipped with one trace line (once per row version and database)
// and the pass goes on.

#include <map>

#include "platform/oledb/Session.h"
#include "runtime/configload/IQuarnelConfiguration.h"
#include "runtime/modbus/IQuarnelDeviceParameters.h"
#include "runtime/configload/OPCConfiguration.h"
#include "runtime/configload/SkippedRows.h"

class CQuarnelConfiguration : public COPCConfiguration, public IQuarnelConfiguration {
 public:
  BEGIN_COM_MAP(CQuarnelConfiguration)
  COM_INTERFACE_ENTRY(IKeldaConfiguration)
  COM_INTERFACE_ENTRY(IKeldaConfigurationTables)
  COM_INTERFACE_ENTRY(IPersistFile)
  COM_INTERFACE_ENTRY2(IPersist, IPersistFile)
  COM_INTERFACE_ENTRY(IPersistLinkFile)
  COM_INTERFACE_ENTRY(IQuarnelConfiguration)
  END_COM_MAP()

  // Makes one and answers its IKeldaConfiguration.
  static HRESULT Create(IKeldaConfiguration** configuration);
  // Whether a load could read the database (every table it reads there and readable); *reason
  // says why not.
  static HRESULT CheckDatabase(const std::wstring& path, bool dataLink, std::wstring* reason);

  STDMETHOD(GetDeviceParameters)(LONG id, IQuarnelDeviceParameters** parameters) override;

  // Reports a row the loading skips (once per row version and database).
  void SkipRow(const std::wstring& table, LONG id, LONG sequence, const std::string& name,
               const std::wstring& reason);

 protected:
  HRESULT DBExchange(CDataSource& dataSource, LONG direction, LONGLONG total, BOOL incremental) override;
  // The five tables and the address space's thirteen.
  HRESULT VerifyDatabase(CDataSource& dataSource, std::wstring* reason) override;
  // The product's address space, filled from the same database.
  HRESULT CreateAddressSpace(IKeldaAddressSpace** addressSpace) override;

 private:
  // Calls visit.template operator()<TAccessor>(table, last loaded number, map, factory) for the five
  // tables in their loading order, until one fails.
  template <class TVisit>
  HRESULT ForEachTable(TVisit&& visit);
  template <class TAccessor, class TMap, class TFactory>
  HRESULT TablePass(const CSession& session, LPCWSTR table, BOOL incremental, LONG& lastLoaded, TMap& map,
                    TFactory factory);

  std::map<LONG, CComPtr<IQuarnelDeviceParameters>> m_deviceParameters;
  // The last change number of each table already loaded.
  LONG m_lastConversions = 0;
  LONG m_lastSignals = 0;
  LONG m_lastDigitalAlarms = 0;
  LONG m_lastLimitAlarms = 0;
  LONG m_lastDeviceParameters = 0;
  CSkippedRows m_skippedRows;
};
