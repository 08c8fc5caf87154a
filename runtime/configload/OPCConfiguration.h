#pragma once
// The configuration object: loads the configuration database (a database file through
// IPersistFile, a data-link file through IPersistLinkFile), keeps the objects of the
// configuration tables by ID, owns the address space, which it makes when it receives its
// component and which loads its tree from the same database, and answers the periodic check
// whether the database changed.
//
// The change protocol: the database's IDSequences holds, per table T, "$T" (the next change
// number) and "$Del$T" (the next deletion number); the configuration keeps each minus 1, the
// last number handed out, and their total. A check compares the total with the total of the last
// successful load: 0 nothing changed, 1 load what changed, 2 another database, load everything.
//
// A database that cannot be opened or read (missing, empty, no database, damaged, a table or
// column the loaders read missing) is traced with its path and the provider's reason, once per
// path and reason; the configuration loaded before stays served (a full load checks the database
// before it empties anything), and every check tries again. The first load of a configuration
// that finds no usable database also says so on standard error.
//
// The whole load runs under the configuration lock, a re-entrant critical section: the loaders
// call back into the lookups on the same thread. Lock order: the configuration lock, then the
// address-space lock. The toolkit object reads no configuration table; DBExchange is the
// product's.

#include <map>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "platform/oledb/DataSource.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/ae/IKeldaAlarmDefinition.h"
#include "runtime/core/interfaces/IKeldaConfigurationTables.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/signals/IKeldaConversion.h"
#include "runtime/core/signals/IKeldaSignal.h"

// IPersistFile and IPersistLinkFile share their signatures: each base forwards its Load and its
// GetCurFile to operations of its own names; one GetClassID, IsDirty, Save and SaveCompleted serve
// both.
class CPersistFileLoad : public IPersistFile {
 public:
  STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) final { return LoadFile(pszFileName, dwMode); }
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) final { return GetFileCurFile(ppszFileName); }

 protected:
  virtual HRESULT LoadFile(LPCOLESTR path, DWORD mode) = 0;
  virtual HRESULT GetFileCurFile(LPOLESTR* ppszFileName) = 0;
};

class CPersistLinkFileLoad : public IPersistLinkFile {
 public:
  STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) final { return LoadLinkFile(pszFileName, dwMode); }
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) final { return GetLinkCurFile(ppszFileName); }

 protected:
  virtual HRESULT LoadLinkFile(LPCOLESTR path, DWORD mode) = 0;
  virtual HRESULT GetLinkCurFile(LPOLESTR* ppszFileName) = 0;
};

class COPCConfiguration : public CComObjectRootEx<CComMultiThreadModel>,
                          public IKeldaConfiguration,
                          public IKeldaConfigurationTables,
                          public CPersistFileLoad,
                          public CPersistLinkFileLoad {
 public:
  COPCConfiguration();
  ~COPCConfiguration();

  BEGIN_COM_MAP(COPCConfiguration)
  COM_INTERFACE_ENTRY(IKeldaConfiguration)
  COM_INTERFACE_ENTRY(IKeldaConfigurationTables)
  COM_INTERFACE_ENTRY(IPersistFile)
  COM_INTERFACE_ENTRY2(IPersist, IPersistFile)
  COM_INTERFACE_ENTRY(IPersistLinkFile)
  END_COM_MAP()

  // IKeldaConfiguration
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(GetComponent)(IKeldaComponent** component) override;
  STDMETHOD(SetCreateCounters)(DWORD value) override;
  STDMETHOD(SetShowCounters)(DWORD value) override;
  STDMETHOD(GetCreateCounters)(DWORD* value) override;
  STDMETHOD(GetShowCounters)(DWORD* value) override;
  STDMETHOD(SetIncrementalLoad)(BOOL incremental) override;
  STDMETHOD(CheckForUpdate)(DWORD* answer) override;

  // IKeldaConfigurationTables
  STDMETHOD(GetConversion)(LONG id, IKeldaConversion** conversion) override;
  STDMETHOD(GetSimulationSignal)(LONG id, IKeldaSignal** signal) override;
  STDMETHOD(GetDigitalAlarmDefinition)(LONG id, IKeldaDigitalAlarmDefinition** definition) override;
  STDMETHOD(GetLimitAlarmDefinition)(LONG id, IKeldaLimitAlarmDefinition** definition) override;
  STDMETHOD(GetDigitalAlarmDefinitionIDs)(DWORD* count, LONG** ids) override;
  STDMETHOD(GetLimitAlarmDefinitionIDs)(DWORD* count, LONG** ids) override;
  STDMETHOD(GetFurtherObject1)(LONG id, IUnknown** object) override;
  STDMETHOD(GetFurtherObject2)(LONG id, IUnknown** object) override;
  STDMETHOD(GetFurtherObject3)(LONG id, IUnknown** object) override;
  STDMETHOD(GetAlarmDefinitionIDs)(DWORD* count, LONG** ids) override;
  STDMETHOD(GetAlarmDefinition)(LONG id, IKeldaAlarmDefinitionBase** definition) override;
  STDMETHOD(GetSequence)(LPCWSTR name, LONG* value) override;
  STDMETHOD(GetTableID)(LPCWSTR table, LONG* id) override;

  // IPersistFile and IPersistLinkFile: never dirty, nothing saved.
  STDMETHOD(GetClassID)(CLSID* pClassID) override;
  STDMETHOD(IsDirty)() override;
  STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) override;
  STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) override;

  // Says on standard error that the runtime serves no configuration. The program's start check
  // says it first (kStartUnnamed: no setting names a database, the path is the default one); a
  // load then stays quiet on the same database and reason.
  enum class ENoConfiguration { kLoad, kStartNamed, kStartUnnamed };
  static void SayServesNoConfiguration(const std::wstring& path, const std::wstring& reason, ENoConfiguration said);

 protected:
  // Reads the configuration tables from the open database; direction 0 reads, the toolkit's
  // reads nothing.
  virtual HRESULT DBExchange(CDataSource& dataSource, LONG direction, LONGLONG total, BOOL incremental);
  // What GetCurFile answers before a load of its kind: "*.mdb" and "*.udl".
  virtual LPCWSTR GetDefaultFileFilter();
  virtual LPCWSTR GetDefaultLinkFilter();
  // Makes the address space; the toolkit's is the plain memory address space.
  virtual HRESULT CreateAddressSpace(IKeldaAddressSpace** addressSpace);
  // Before a full load: whether every table the loading reads is there with its columns and can
  // be read through; *reason says what is not. The toolkit's reads no table.
  virtual HRESULT VerifyDatabase(CDataSource& dataSource, std::wstring* reason);
  // Whether a full load could read the database: it opens and VerifyDatabase passes; *reason says
  // why not. Nothing is loaded or reported.
  HRESULT CheckUsable(const std::wstring& path, bool dataLink, std::wstring* reason);
  // The whole load from a database file or a data-link file, under the configuration lock.
  HRESULT LoadFromFile(const std::wstring& path);
  HRESULT LoadFromDataLink(const std::wstring& path);

  // Traces a failure of the database readers through the component.
  void TraceFailure(const std::wstring& text);
  // The database a load is reading now.
  const std::wstring& LoadingPath() const { return m_loadingPath; }
  // The configuration lock, for the product's own state.
  CRITICAL_SECTION* ConfigurationLock() const { return &m_section; }

  std::map<LONG, CComPtr<IKeldaConversion>> m_conversions;
  std::map<LONG, CComPtr<IKeldaSignal>> m_signals;
  // Nothing fills them: no table of this system holds such objects.
  std::map<LONG, CComPtr<IUnknown>> m_furtherObjects[3];
  std::map<LONG, CComPtr<IKeldaDigitalAlarmDefinition>> m_digitalAlarms;
  std::map<LONG, CComPtr<IKeldaLimitAlarmDefinition>> m_limitAlarms;
  // Nothing fills it: the product's tables hold digital and limit definitions only.
  std::map<LONG, CComPtr<IKeldaAlarmDefinitionBase>> m_alarmDefinitions;

 private:
  enum class ESource { kNone, kFile, kDataLink };

  // IPersistFile. A path ending in ".udl" is a data-link file, loaded as by LoadLinkFile. A load
  // that fails answers S_FALSE; GetFileCurFile answers the path all the same, while the change
  // check compares with the database that loaded, so it loads the failed one again later.
  HRESULT LoadFile(LPCOLESTR path, DWORD mode) override;
  // The path given to the last LoadFile (S_OK), or "*.mdb" with S_FALSE before one.
  HRESULT GetFileCurFile(LPOLESTR* ppszFileName) override;
  // IPersistLinkFile. A data link loads only when it opens; nothing is remembered otherwise.
  HRESULT LoadLinkFile(LPCOLESTR path, DWORD mode) override;
  // The loaded data-link path (S_OK), or "*.udl" with S_FALSE before one loaded.
  HRESULT GetLinkCurFile(LPOLESTR* ppszFileName) override;
  HRESULT LoadFrom(const std::wstring& path, bool dataLink);
  // A copy of the path, S_OK; of the filter with S_FALSE while the path is empty.
  HRESULT CopyCurFile(const std::wstring& path, LPCWSTR filter, LPOLESTR* copy);
  // Traces that the database cannot be used, unless it was said for this path and reason already.
  void ReportUnusable(const std::wstring& path, const std::wstring& reason);
  HRESULT ApplyIncrementalLoad(BOOL incremental);
  // Reloads the change counters and their total; S_FALSE without the table (the counters kept).
  HRESULT ReadSequenceIDTable(CDataSource& dataSource);
  // Reads the table numbers; S_FALSE without the table.
  HRESULT ReadTableIDsTable(CDataSource& dataSource);
  // Sets the change-counter total from the sequence map.
  void SumSequences();
  HRESULT GetSequenceTotal(LONGLONG* total);
  // Opens the database of the last load.
  HRESULT OpenDataSource(CDataSource& dataSource);
  template <class TMap, class TInterface>
  HRESULT Lookup(const TMap& map, LONG id, TInterface** object);
  template <class TMap>
  HRESULT ListIDs(const TMap& map, DWORD* count, LONG** ids);

  mutable CRITICAL_SECTION m_section;
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  std::wstring m_fileName;
  std::wstring m_dataLinkName;
  // The database file the configuration served now came from: empty while none loaded. A load
  // that fails leaves it, so the check compares the configured path with it and tries again:
  // remembering the failed path would let the check compare the new database's counters with the
  // old one's total and never load it.
  std::wstring m_loadedFrom;
  std::wstring m_loadingPath;
  // The unusable database said last, path and reason; cleared by a load or check that succeeds.
  std::wstring m_reported;
  bool m_saidOnStandardError = false;
  ESource m_source = ESource::kNone;
  LONGLONG m_loadedTotal = 0;
  BOOL m_incremental = FALSE;
  DWORD m_createCounters = 0;
  DWORD m_showCounters = 0;
  // The answer of the last check, which a reload of the same data link follows.
  DWORD m_lastAnswer = 0;
  std::map<std::wstring, LONG> m_sequences;
  LONGLONG m_sequenceTotal = 0;
  std::map<std::wstring, LONG> m_tableIDs;
};
