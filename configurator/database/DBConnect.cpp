#include "configurator/database/DBConnect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/database/OPCIDs.h"
#include "configurator/database/ProgramResource.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/system.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"
#include "platform/oledb/DatabaseFile.h"
#include "platform/oledb/ProviderLookup.h"
#include "platform/oledb/Restrictions.h"

namespace {

constexpr char kResourceType[] = "SourceDatabase";
constexpr int kResourceId = 24640;
constexpr char kVersionTable[] = "DBVersions";

std::wstring Wide(const std::string& text) { return platform::text::ToWide(text); }

std::string Narrow(const VARIANT& value) {
  return value.vt == VT_BSTR ? platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)))
                             : std::string();
}

// A file of its own beside target, created empty for writing; -1 with errno on failure.
int CreateBeside(const std::string& target, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target + ".new" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Puts the finished temporary file in place of target: a journal left beside target belongs to
// the file being replaced and would be rolled back into the new one. 0 or the errno.
int ReplaceWith(const std::string& temporary, const std::string& target) {
  if (unlink((target + "-journal").c_str()) != 0 && errno != ENOENT) return errno;
  if (rename(temporary.c_str(), target.c_str()) != 0) return errno;
  return 0;
}

// Writes the bytes as a new file at target; 0 or the errno (nothing left behind on failure).
int WriteNewFile(const std::string& target, const unsigned char* bytes, size_t size) {
  std::string temporary;
  const int fd = CreateBeside(target, temporary);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteAll(fd, bytes, size) || fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = ReplaceWith(temporary, target);
  if (error != 0) unlink(temporary.c_str());
  return error;
}

// The whole file's bytes; false with errno set.
bool ReadFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t read = 0;
  while ((read = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (read < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(read));
  }
  close(fd);
  return true;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

DBPROP InitProperty(DBPROPID id, const VARIANT& value) {
  DBPROP property{};
  property.dwPropertyID = id;
  VariantCopy(&property.vValue, &value);
  return property;
}

// A database file a writer cannot change: one it cannot open for writing, or whose permission bits
// give nobody write access (which root would otherwise ignore).
bool IsWritable(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

CDBConnect::CDBConnect() : m_schema(std::make_unique<CTablesDef>()) {
  if (CUpgradeDBManager* manager = m_schema->GetUpgradeManager()) manager->SetProgramVersion();
}

CDBConnect::~CDBConnect() {
  m_idAllocator.reset();
  ReleaseStatements();
  m_session.Close();
  m_dataSource.Close();
}

std::wstring CDBConnect::GetProviderProgID() const { return platform::oledb::kJetProviderName; }

bool CDBConnect::GetLogin(std::string& userName, std::string& password) {
  userName = "Admin";
  password.clear();
  return true;
}

std::unique_ptr<CIDsBase> CDBConnect::CreateIDAllocator() { return std::make_unique<COPCIDs>(m_session); }

CDBConnect::EFileType CDBConnect::TypeOf(const std::string& path) {
  const std::string last = path.size() >= 3 ? path.substr(path.size() - 3) : path;
  if (strcasecmp(last.c_str(), DatabaseString(50350).c_str()) == 0) return EFileType::kDatabase;
  if (strcasecmp(last.c_str(), DatabaseString(50352).c_str()) == 0) return EFileType::kDataLink;
  return EFileType::kOther;
}

bool CDBConnect::OpenDataSource(const std::string& path, const std::string& userName, const std::string& password,
                                LONG mode, bool silent, HRESULT* failure) {
  *failure = S_OK;
  const EFileType type = TypeOf(path);
  HRESULT hr = S_OK;
  if (type == EFileType::kDatabase) {
    CComVariant values[4] = {CComVariant(Wide(path).c_str()), CComVariant(Wide(userName).c_str()),
                             CComVariant(Wide(password).c_str()), CComVariant(mode)};
    DBPROP properties[4] = {InitProperty(DBPROP_INIT_DATASOURCE, values[0]),
                            InitProperty(DBPROP_AUTH_USERID, values[1]),
                            InitProperty(DBPROP_AUTH_PASSWORD, values[2]), InitProperty(DBPROP_INIT_MODE, values[3])};
    DBPROPSET set{properties, 4, DBPROPSET_DBINIT};
    hr = m_dataSource.Open(GetProviderProgID().c_str(), &set);
    for (DBPROP& property : properties) VariantClear(&property.vValue);
    m_dataLinkPath.clear();
    m_fromDataLink = false;
  } else if (type == EFileType::kDataLink) {
    hr = m_dataSource.OpenFromFileName(Wide(path).c_str());
    m_dataLinkPath = path;
    m_fromDataLink = true;
  } else {
    if (!silent) DatabaseMessageBox(FormatDatabaseString(50003, {path}), MB_OK | MB_ICONSTOP);
    *failure = E_INVALIDARG;
    return false;
  }
  if (FAILED(hr)) {
    m_readOnly = false;
    *failure = hr;
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) {
      if (!silent) {
        DatabaseMessageBox(m_fromDataLink ? FormatDatabaseString(50026, {path})
                                          : FormatDatabaseString(50025, {platform::text::ToUtf8(GetProviderProgID())}),
                           MB_OK | MB_ICONSTOP);
      }
      return false;
    }
    if (silent) return false;
    ThrowOleDbException(m_dataSource.m_spInit, IID_IDBInitialize, 50002, {path});
  }
  hr = m_session.Open(m_dataSource);
  if (FAILED(hr)) {
    *failure = hr;
    if (silent) return false;
    ThrowOleDbException(m_dataSource.m_spInit, IID_IDBCreateSession, 50002, {path});
  }
  return true;
}

bool CDBConnect::Open(const std::string& path, const std::string& userName, const std::string& password) {
  if (IsConnected()) Close();
  m_readOnly = false;
  const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) {
    // The reason alone does not say which file: the box names it too.
    const std::string reason = std::strerror(errno);
    DatabaseMessageBox(FormatDatabaseString(50002, {path}) + "\n" + reason, MB_OK | MB_ICONSTOP);
    return false;
  }
  close(probe);
  LONG mode = GetOpenMode();
  if (TypeOf(path) == EFileType::kDatabase && !IsWritable(path)) {
    if (DatabaseMessageBox(FormatDatabaseString(50029, {path}), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
    // Read access with the share bit: the provider opens for reading only.
    mode = DB_MODE_READ | DB_MODE_SHARE_DENY_WRITE;
    m_readOnly = true;
  }
  HRESULT failure = S_OK;
  if (!OpenDataSource(path, userName, password, mode, false, &failure)) return false;
  bool upgraded = true;
  try {
    upgraded = m_readOnly || CheckUpgrade();
  } catch (COLEDBException&) {
    Close();
    throw;
  }
  if (!upgraded) {
    Close();
    return false;
  }
  if (!CheckAfterOpen()) return false;
  InitializeDocument();
  return true;
}

void CDBConnect::InitializeDocument() {
  IDocumentHooks* document = GetOpenDocument();
  if (document == nullptr) return;
  try {
    document->InitBookkeeping(m_session);
  } catch (COLEDBException&) {
    Close();
    throw;
  }
}

bool CDBConnect::CheckAfterOpen() {
  std::string path;
  GetDataSourcePath(path);
  try {
    if (!CheckStructure()) {
      Close();
      return false;
    }
    m_idAllocator = CreateIDAllocator();
    if (!m_idAllocator->CheckTable(false)) {
      Close();
      return false;
    }
  } catch (COLEDBException& exception) {
    exception.AddError(50002, {path});
    Close();
    throw;
  }
  return true;
}

bool CDBConnect::CheckUpgrade() {
  CUpgradeDBManager* manager = m_schema->GetUpgradeManager();
  if (manager == nullptr) return true;
  std::string path;
  GetDataSourcePath(path);
  if (IsVersionCurrent()) return true;
  m_session.Close();
  if (!manager->Upgrade(path, m_dataSource)) return false;
  if (FAILED(m_session.Open(m_dataSource)))
    ThrowOleDbException(m_dataSource.m_spInit, IID_IDBCreateSession, 50002, {path});
  return true;
}

bool CDBConnect::IsVersionCurrent() {
  LONG major = 0, minor = 0, programMajor = 0, programMinor = 0;
  if (!GetDatabaseVersion(major, minor)) return false;
  GetProgramVersion(programMajor, programMinor);
  return major == programMajor && minor == programMinor;
}

void CDBConnect::GetProgramVersion(LONG& major, LONG& minor) {
  major = minor = 0;
  if (CUpgradeDBManager* manager = m_schema->GetUpgradeManager()) manager->GetProgramVersion(major, minor);
}

bool CDBConnect::GetDatabaseVersion(LONG& major, LONG& minor) {
  major = minor = 0;
  CUpgradeDBManager* manager = m_schema->GetUpgradeManager();
  if (manager == nullptr) return true;
  CColumns columns;
  const std::wstring table = Wide(kVersionTable);
  HRESULT hr = columns.Open(m_session, nullptr, nullptr, table.c_str());
  if (hr == DB_E_NOTABLE) return true;
  if (FAILED(hr)) ThrowOleDbException(m_session.m_spOpenRowset, IID_IDBSchemaRowset, 50402);
  static const char* const kColumns[] = {"DatabaseID", "MajorVerNumber", "MinorVerNumber", "Description", "InfoOnly"};
  std::vector<std::string> names;
  while ((hr = columns.MoveNext()) == S_OK) names.push_back(platform::text::ToUtf8(columns.m_szColumnName));
  if (FAILED(hr)) ThrowOleDbException(columns.GetInterface(), IID_IRowset, 50402);
  if (names.size() != std::size(kColumns)) return true;
  for (const char* name : kColumns) {
    if (std::find(names.begin(), names.end(), name) == names.end()) return true;
  }

  struct SVersionRecord {
    char m_DatabaseID[201];
    LONG m_Major;
    LONG m_Minor;
    char m_Description[1021];
    BEGIN_COLUMN_MAP(SVersionRecord)
    COLUMN_ENTRY(1, m_DatabaseID)
    COLUMN_ENTRY(2, m_Major)
    COLUMN_ENTRY(3, m_Minor)
    COLUMN_ENTRY(4, m_Description)
    END_COLUMN_MAP()
    BEGIN_PARAM_MAP(SVersionRecord)
    COLUMN_ENTRY(1, m_DatabaseID)
    END_PARAM_MAP()
  };
  CCommand<CAccessor<SVersionRecord>> command;
  const std::string& identity = manager->GetDatabaseIdentity();
  std::memcpy(command.m_DatabaseID, identity.c_str(), std::min(identity.size() + 1, sizeof command.m_DatabaseID));
  hr = command.Open(m_session,
                    " SELECT DatabaseID, MajorVerNumber, MinorVerNumber, Description FROM DBVersions "
                    "WHERE (DatabaseID = ?) AND (InfoOnly = 0) ");
  if (hr == DB_E_NOTABLE) return true;
  if (FAILED(hr)) ThrowOleDbException(command.m_spCommand, IID_ICommand, 50402);
  bool found = false;
  while ((hr = command.MoveNext()) == S_OK) {
    if (!found || command.m_Major > major || (command.m_Major == major && command.m_Minor > minor)) {
      major = command.m_Major;
      minor = command.m_Minor;
    }
    found = true;
  }
  if (FAILED(hr)) ThrowOleDbException(command.GetInterface(), IID_IRowset, 50402);
  return found;
}

void CDBConnect::ShowConnectError(UINT messageId, const std::string& path) {
  DatabaseMessageBox(FormatDatabaseString(50408, {path}) + DatabaseString(messageId), MB_OK | MB_ICONSTOP);
}

bool CDBConnect::CheckStructure() {
  std::string path;
  GetDataSourcePath(path);
  LONG major = 0, minor = 0, programMajor = 0, programMinor = 0;
  const bool known = GetDatabaseVersion(major, minor);
  GetProgramVersion(programMajor, programMinor);
  UINT versionError = 0;
  if (!known || (major == 0 && minor == 0 && m_schema->GetUpgradeManager() != nullptr)) {
    versionError = 50405;
  } else if (major < programMajor || (major == programMajor && minor < programMinor)) {
    versionError = 50407;
  } else if (major > programMajor || (major == programMajor && minor > programMinor)) {
    versionError = 50406;
  }
  if (versionError != 0) {
    ShowConnectError(versionError, path);
    return false;
  }
  std::vector<std::string> missingColumns, missingTables;
  m_schema->ResetStructureCheck();
  if (m_schema->CheckStructure(m_session, missingColumns, missingTables)) return true;
  const std::string detail = !missingColumns.empty()
                                 ? FormatDatabaseString(50400, {Joined(missingTables), Joined(missingColumns)})
                                 : FormatDatabaseString(50401, {Joined(missingTables)});
  DatabaseMessageBox(FormatDatabaseString(50028, {path}) + detail, MB_OK | MB_ICONSTOP);
  return false;
}

void CDBConnect::ReleaseStatements() {
  for (CDataAccessBase* table : m_schema->Tables) table->ReleaseStatements();
}

void CDBConnect::Close() {
  m_readOnly = false;
  if (IsConnected()) {
    if (IDocumentHooks* document = GetOpenDocument()) document->ReleaseBookkeeping();
    ReleaseStatements();
    m_session.Close();
  }
  m_dataSource.Close();
}

bool CDBConnect::GetDataSourcePath(std::string& path) {
  path.clear();
  if (m_fromDataLink) {
    path = m_dataLinkPath;
    return true;
  }
  CComVariant value;
  if (FAILED(m_dataSource.GetProperty(DBPROPSET_DBINIT, DBPROP_INIT_DATASOURCE, &value))) return false;
  path = Narrow(value);
  return true;
}

bool CDBConnect::MayLeave() {
  IDocumentHooks* document = GetOpenDocument();
  return document == nullptr || document->CanLeaveDatabase();
}

bool CDBConnect::OpenFileWithDefaultLogin(const std::string& path) {
  std::string userName, password;
  return GetLogin(userName, password) && Open(path, userName, password);
}

bool CDBConnect::BrowseAndOpenWithDefaultLogin(std::string& path) {
  std::string userName, password;
  if (!GetLogin(userName, password)) return false;
  if (BrowseForDatabase(path) != IDOK || !MayLeave()) {
    path.clear();
    return false;
  }
  Close();
  return Open(path, userName, password);
}

bool CDBConnect::CreateNewWithDefaultLogin() {
  std::string userName, password;
  return GetLogin(userName, password) && CreateNew(userName, password);
}

int CDBConnect::AskSaveFileName(std::string& path, UINT titleId) {
  SFileDialogRequest request;
  request.save = true;
  request.confirmOverwrite = true;
  request.title = titleId != 0 ? DatabaseString(titleId) : std::string();
  request.defaultExtension = DatabaseString(50350);
  request.filters = BuildFileDialogFilter({{50350, 50351}});
  request.path = path;
  for (;;) {
    if (DatabaseChooseFile(request) != IDOK) return IDCANCEL;
    const std::string extension = std::filesystem::path(request.path).extension().string();
    if (strcasecmp(extension.c_str(), ("." + request.defaultExtension).c_str()) == 0) break;
    if (DatabaseMessageBox(FormatDatabaseString(50009, {request.path}), MB_YESNO | MB_ICONQUESTION) == IDYES) continue;
    DatabaseMessageBox(FormatDatabaseString(50001, {request.path}), MB_OK | MB_ICONSTOP);
    return IDCANCEL;
  }
  path = request.path;
  return IDOK;
}

int CDBConnect::BrowseForDatabase(std::string& path) {
  SFileDialogRequest request;
  request.mustExist = true;
  request.filters = BuildFileDialogFilter({{50350, 50351}, {50352, 50353}});
  request.path = path;
  const int result = DatabaseChooseFile(request);
  if (result == IDOK) path = request.path;
  return result;
}

std::string CDBConnect::ProgramBase() {
  char buffer[4096] = {};
  errno = 0;
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) {
    ShowSystemErrorMessage("", errno != 0 ? errno : ENAMETOOLONG);
    return std::string();
  }
  return WithoutProgramExtension(std::string(buffer, length));
}

std::string CDBConnect::WithoutProgramExtension(const std::string& path) {
  if (path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".exe") == 0) return path.substr(0, path.size() - 4);
  return path;
}

std::string CDBConnect::GetDefaultDatabaseName() {
  const std::string base = ProgramBase();
  const size_t slash = base.rfind('/');
  if (slash == std::string::npos) return std::string();
  return base.substr(slash + 1) + "." + DatabaseString(50350);
}

std::string CDBConnect::GetTemplateFilePath() {
  const std::string base = ProgramBase();
  return base.empty() ? std::string() : base + "." + GetTemplateExtension();
}

bool CDBConnect::IsSameFile(const std::string& left, const std::string& right) {
  struct stat first {}, second {};
  if (stat(left.c_str(), &first) == 0 && stat(right.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  std::error_code error;
  return std::filesystem::weakly_canonical(left, error) == std::filesystem::weakly_canonical(right, error);
}

bool CDBConnect::CreateDatabaseFile(const std::string& path) {
  const std::string failed = FormatDatabaseString(50358, {path});
  IDatabaseUIServices* services = GetDatabaseUIServices();
  const bool forceFile = services != nullptr && services->ForceUseMDBTemplateFile();
  SProgramResource resource;
  if (!forceFile && FindProgramResource(kResourceType, kResourceId, resource)) {
    const int error = WriteNewFile(path, resource.bytes, resource.size);
    if (error == 0) return true;
    DatabaseMessageBox(failed + std::strerror(error), MB_OK | MB_ICONSTOP);
    return false;
  }
  const std::string templatePath = GetTemplateFilePath();
  std::error_code exists;
  if (templatePath.empty() || !std::filesystem::is_regular_file(templatePath, exists)) {
    DatabaseMessageBox(failed + FormatDatabaseString(50027, {templatePath}), MB_OK | MB_ICONSTOP);
    return false;
  }
  std::string bytes;
  int error = ReadFile(templatePath, bytes) ? 0 : errno;
  if (error == 0) error = WriteNewFile(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (error == 0) return true;
  ShowSystemErrorMessage(failed, error);
  return false;
}

bool CDBConnect::CreateNew(const std::string& userName, const std::string& password) {
  std::string path = GetDefaultDatabaseName();
  if (AskSaveFileName(path, 50203) != IDOK || !MayLeave()) return false;
  std::string current;
  if (IsConnected() && !m_fromDataLink && GetDataSourcePath(current) && IsSameFile(path, current)) Close();
  if (!CreateDatabaseFile(path)) return false;
  Close();
  return Open(path, userName, password);
}

bool CDBConnect::SaveAs() {
  if (!IsConnected()) return false;
  CComVariant user, password;
  if (FAILED(m_dataSource.GetProperty(DBPROPSET_DBINIT, DBPROP_AUTH_USERID, &user)) ||
      FAILED(m_dataSource.GetProperty(DBPROPSET_DBINIT, DBPROP_AUTH_PASSWORD, &password)))
    return false;
  std::string current;
  if (!GetDataSourcePath(current)) return false;
  std::string target = current;
  if (AskSaveFileName(target, 0) != IDOK) return false;
  if (IsSameFile(target, current)) {
    DatabaseMessageBox(FormatDatabaseString(50008, {target}), MB_OK | MB_ICONSTOP);
    return false;
  }
  // Asked before the copy: a change stored now is in the copy too.
  if (!MayLeave()) return false;
  std::string temporary;
  const int fd = CreateBeside(target, temporary);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    close(fd);
    unlink(temporary.c_str());  // the copy makes the file itself
    const HRESULT hr = platform::oledb::CDatabaseFile::Copy(Wide(current), Wide(temporary));
    if (FAILED(hr)) {
      unlink(temporary.c_str());
      const COLEDBException records(nullptr, GUID_NULL);
      DatabaseMessageBox(FormatDatabaseString(50359, {target}) + records.GetFullMessage(true), MB_OK | MB_ICONSTOP);
      return false;
    }
    error = ReplaceWith(temporary, target);
    if (error != 0) unlink(temporary.c_str());
  }
  if (error != 0) {
    ShowSystemErrorMessage(FormatDatabaseString(50359, {target}), error);
    return false;
  }
  Close();
  return Open(target, Narrow(user), Narrow(password));
}

CComPtr<IDBInitialize> CDBConnect::DetachDataSource() {
  CComPtr<IDBInitialize> dataSource = m_dataSource.m_spInit;
  Close();
  // The allocator holds a session of its own, which would keep the data source from being
  // initialised again when it is attached.
  m_idAllocator.reset();
  return dataSource;
}

bool CDBConnect::AttachDataSource(IDBInitialize* dataSource, const std::string& displayName) {
  if (IsConnected()) Close();
  m_dataSource.m_spInit = dataSource;
  if (dataSource == nullptr || FAILED(dataSource->Uninitialize()) || FAILED(dataSource->Initialize()))
    ThrowOleDbException(dataSource, IID_IDBInitialize, 50002, {displayName});
  if (FAILED(m_session.Open(m_dataSource)))
    ThrowOleDbException(dataSource, IID_IDBCreateSession, 50002, {displayName});
  if (!CheckAfterOpen()) return false;
  InitializeDocument();
  return true;
}

void CDBConnect::ReserveIDs(const std::string& sequence, long count) {
  if (m_idAllocator) m_idAllocator->PreReserveIDs(sequence, count);
}

int CDBConnect::ProbeDatabase(const std::string& path, const std::string& userName, const std::string& password) {
  if (IsConnected()) Close();
  const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return kProbeUnreadable;
  close(probe);
  if (TypeOf(path) == EFileType::kOther) return kProbeWrongType;
  int code = kProbeNoConnection;
  try {
    HRESULT failure = S_OK;
    if (OpenDataSource(path, userName, password, DB_MODE_READ, true, &failure)) {
      CUpgradeDBManager* manager = m_schema->GetUpgradeManager();
      std::vector<std::string> missingColumns, missingTables;
      if (!IsVersionCurrent()) {
        code = manager != nullptr && manager->IsUpgradeNeeded(m_dataSource) ? kProbeUpgradable : kProbeUnusable;
      } else {
        m_schema->ResetStructureCheck();
        code = kProbeUnusable;
        if (m_schema->CheckStructure(m_session, missingColumns, missingTables)) {
          m_idAllocator = CreateIDAllocator();
          code = m_idAllocator && m_idAllocator->CheckTable(true) ? kProbeUsable
                 : m_idAllocator ? kProbeUnusable
                                 : kProbeNoConnection;
        }
      }
    }
  } catch (const COLEDBException&) {
    code = kProbeNoConnection;
  }
  m_session.Close();
  m_dataSource.Close();
  m_readOnly = false;
  return code;
}
