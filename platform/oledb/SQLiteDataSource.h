#pragma once
// The data source object of the SQLite provider.
//
// Properties of DBPROPSET_DBINIT are set before Initialize: "Data Source" is the file, "Mode"
// chooses a read-only open when its access bits are DB_MODE_READ (the share bits are accepted
// and left to SQLite's locking); prompt, provider string, locale, window handle and services are
// kept and have no effect. User id and password are accepted and ignored: SQLite has no logins.
// The password is not kept at all and reads back empty, so it can never be shown or copied.
// After Initialize the DBINIT properties can no longer be set, and DBPROPSET_DATASOURCEINFO
// tells the provider's name, "SQLite", and the SQLite library's version.
//
// Initialize fails for a missing file (STG_E_FILENOTFOUND) and for a file that is not a
// database, and never creates or changes a file. Uninitialize fails with DB_E_OBJECTOPEN while
// a session of this data source lives. Each session has its own connection; the first takes over
// the one Initialize opened to prove the file (reading the schema is most of an open's cost), so a
// data source opened for one session opens the file once. Until then the file counts as open.

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/errorinfo.h"
#include "platform/oledb/oledb.h"

namespace platform::oledb {

class CSQLiteConnection;

// The class of our provider: what the provider name resolves to.
inline constexpr CLSID CLSID_SQLiteProvider = {0x3D4F6E1A, 0x92B7, 0x4C05, {0x8E, 0x61, 0x7A, 0x0C, 0x55, 0xB2, 0x19, 0xD4}};

class CSQLiteDataSource : public CComObjectRootEx<CComMultiThreadModel>,
                          public IDBInitialize,
                          public IDBProperties,
                          public IDBCreateSession,
                          public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CSQLiteDataSource)
  COM_INTERFACE_ENTRY(IDBInitialize)
  COM_INTERFACE_ENTRY(IDBProperties)
  COM_INTERFACE_ENTRY(IDBCreateSession)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  STDMETHOD(Initialize)() override;
  STDMETHOD(Uninitialize)() override;

  STDMETHOD(GetProperties)(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                           DBPROPSET** prgPropertySets) override;
  STDMETHOD(GetPropertyInfo)(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertyInfoSets,
                             DBPROPINFOSET** prgPropertyInfoSets, OLECHAR** ppDescBuffer) override;
  STDMETHOD(SetProperties)(ULONG cPropertySets, DBPROPSET rgPropertySets[]) override;

  STDMETHOD(CreateSession)(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) override;

  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

  // Sessions count themselves here for Uninitialize.
  void SessionClosed() { sessions_.fetch_sub(1, std::memory_order_acq_rel); }

 private:
  // The properties a caller may read now: DBINIT always, DATASOURCEINFO once initialised.
  bool IsReadable(REFGUID set) const;
  HRESULT ReadValue(REFGUID set, DBPROPID id, VARIANT* value);

  std::map<DBPROPID, VARIANT> init_;  // the DBINIT values, by id
  bool initialized_ = false;
  bool readOnly_ = false;
  std::string path_;  // UTF-8, while initialised
  std::shared_ptr<CSQLiteConnection> spare_;  // Initialize's connection, until a session takes it
  std::atomic<LONG> sessions_{0};
};

}  // namespace platform::oledb
