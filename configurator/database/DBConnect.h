#pragma once
// The connection to the one configuration database the configurator works on: a database file
// (".mdb", opened through the provider by its name) or a data-link file (".udl"). It creates new
// databases from the template the program carries (or the template file beside the program), saves
// the open database under another name, and before the document may use a database runs, in this
// order, the upgrade offer, the version check, the structure check against the schema and the
// check of IDSequences; then it hands the session to the document, which starts the bookkeeping.
//
// What the user must see at once is shown in a box and the operation answers false; a provider
// failure throws COLEDBException, with 50002 and the path added by the checks after open. A failed
// open leaves the connection closed (a thrown failure of the data source keeps only that, for its
// error records). Opening while connected closes the connection first, so the document's
// bookkeeping always ends with the session it began with.
//
// New and Save As write the file under a temporary name beside the target and rename it over it
// (a stale "-journal" there is removed first, so that it cannot roll back into the new file); Save
// As copies through the database engine, never bytes of a live file. Both recognise the open
// database by the file itself (device and inode, or the canonical path), so an alias of it is
// refused and a name differing only in case is another file.
//
// The user-interface thread only.

#include <memory>
#include <string>

#include "configurator/database/IDsBase.h"
#include "configurator/database/TablesDef.h"
#include "platform/oledb/DataSource.h"
#include "platform/oledb/Session.h"

class CDBConnect {
 public:
  // ProbeDatabase's answers.
  enum EProbe { kProbeUsable = 1, kProbeUpgradable = 2, kProbeUnusable = 0, kProbeNoConnection = -1,
                kProbeUnreadable = -2, kProbeWrongType = -3 };

  CDBConnect();
  virtual ~CDBConnect();
  CDBConnect(const CDBConnect&) = delete;
  CDBConnect& operator=(const CDBConnect&) = delete;

  virtual bool Open(const std::string& path, const std::string& userName, const std::string& password);
  virtual bool CreateNew(const std::string& userName, const std::string& password);
  virtual int ProbeDatabase(const std::string& path, const std::string& userName, const std::string& password);
  virtual void Close();
  // False when the version cannot be told (no row of the product's identity). Throws 50402.
  virtual bool GetDatabaseVersion(LONG& major, LONG& minor);
  virtual int BrowseForDatabase(std::string& path);
  virtual void GetProgramVersion(LONG& major, LONG& minor);
  virtual LONG GetOpenMode() const { return DB_MODE_SHARE_DENY_NONE; }
  virtual std::wstring GetProviderProgID() const;
  virtual std::string GetTemplateExtension() const { return "src"; }
  virtual bool GetLogin(std::string& userName, std::string& password);
  virtual std::unique_ptr<CIDsBase> CreateIDAllocator();
  // The program's name with ".mdb": the initial name of a new database (empty when unknown).
  virtual std::string GetDefaultDatabaseName();
  // The program's path with ".src": the template file installed beside it.
  virtual std::string GetTemplateFilePath();
  // A program's path without a ".exe" it may carry (any case), to which ".mdb" or ".src" is added.
  static std::string WithoutProgramExtension(const std::string& path);
  virtual bool CheckStructure();
  // One box: message 50408 with the path, followed by the message.
  virtual void ShowConnectError(UINT messageId, const std::string& path);

  bool OpenFileWithDefaultLogin(const std::string& path);
  bool BrowseAndOpenWithDefaultLogin(std::string& path);
  bool CreateNewWithDefaultLogin();
  bool GetDataSourcePath(std::string& path);
  bool SaveAs();
  // The data source with a reference of the caller's; the connection is closed.
  CComPtr<IDBInitialize> DetachDataSource();
  bool AttachDataSource(IDBInitialize* dataSource, const std::string& displayName);
  void ReserveIDs(const std::string& sequence, long count);

  bool IsConnected() const { return m_session.m_spOpenRowset != nullptr; }
  const CSession& GetSession() const { return m_session; }
  CDataSource& GetDataSource() { return m_dataSource; }
  bool IsReadOnly() const { return m_readOnly; }
  bool IsFromDataLink() const { return m_fromDataLink; }
  CTablesDef& GetSchema() { return *m_schema; }
  CIDsBase* GetIDAllocator() const { return m_idAllocator.get(); }

  // The file dialog of a new database name; IDOK with path set, else IDCANCEL.
  int AskSaveFileName(std::string& path, UINT titleId);
  // Writes a new database at path from the template; false after telling the user why.
  bool CreateDatabaseFile(const std::string& path);

 protected:
  bool CheckUpgrade();
  bool IsVersionCurrent();
  // Steps 10 to 12 of an open: structure, IDSequences; exceptions get 50002 and the path.
  bool CheckAfterOpen();
  // Whether the two paths name one file.
  static bool IsSameFile(const std::string& left, const std::string& right);

 private:
  enum class EFileType { kDatabase, kDataLink, kOther };
  static EFileType TypeOf(const std::string& path);
  // Opens data source and session for the path (the probe when mode is given); false after a box.
  bool OpenDataSource(const std::string& path, const std::string& userName, const std::string& password,
                      LONG mode, bool silent, HRESULT* failure);
  void InitializeDocument();
  // Whether the document lets the open database go (it asks for a pending edit).
  bool MayLeave();
  // The tables' prepared row writes, let go before the session they belong to.
  void ReleaseStatements();
  // The program's path without ".exe", empty (after a box) when it cannot be read.
  std::string ProgramBase();

  std::unique_ptr<CTablesDef> m_schema;
  CSession m_session;
  CDataSource m_dataSource;
  bool m_fromDataLink = false;
  std::string m_dataLinkPath;
  std::unique_ptr<CIDsBase> m_idAllocator;
  bool m_readOnly = false;
};
