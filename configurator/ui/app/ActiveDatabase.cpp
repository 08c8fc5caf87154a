/*
 * Reads and writes the active database's paths through the machine profile functions, which go by
 * the application's profile name. Both calls therefore put the server profile name in place for
 * their duration, and the scope object restores the old one on every return. Both also maintain
 * m_strStored, the baseline that IsChanged() compares with.
 */
#include "configurator/ui/app/ActiveDatabase.h"

#include <optional>

#include "configurator/ui/app/MachineRegistry.h"
#include "platform/ui/WinApp.h"

namespace {

constexpr const wchar_t* kSection = L"Configuration";

std::optional<std::wstring>& ServerProfileName() {
  static std::optional<std::wstring> name = L"OPC Server";
  return name;
}

// The application's profile name is the runtime's while it lives, so that the machine functions
// address the runtime's key.
class CServerProfileScope {
 public:
  explicit CServerProfileScope(CWinApp& app) : app_(app), saved_(app.GetProfileName()) {
    // Dereferences the optional without a test, so callers check ServerProfileName() before they
    // create a scope.
    app_.SetProfileName(*ServerProfileName());
  }
  ~CServerProfileScope() { app_.SetProfileName(saved_); }
  CServerProfileScope(const CServerProfileScope&) = delete;
  CServerProfileScope& operator=(const CServerProfileScope&) = delete;

 private:
  CWinApp& app_;
  std::wstring saved_;
};

}  // namespace

void SetServerProfileName(LPCWSTR name) {
  ServerProfileName() = name != nullptr ? std::optional<std::wstring>(name) : std::nullopt;
}

void ReadActiveDatabasePath(CActiveDatabase& record) {
  record.FileName.clear();
  record.DataLinkFile.clear();
  CWinApp* app = AfxGetApp();
  if (app != nullptr && ServerProfileName()) {
    const CServerProfileScope scope(*app);
    record.FileName = GetMachineAppString(kSection, L"FileName", L"");
    record.DataLinkFile = GetMachineAppString(kSection, L"DataLinkFile", L"");
  }
  // Also set when nothing was read: both are then empty and IsChanged() is false.
  record.m_strStored = record.FileName;
}

BOOL WriteActiveDatabasePath(CActiveDatabase& record) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr || !ServerProfileName()) return FALSE;
  const CServerProfileScope scope(*app);
  if (!WriteMachineAppString(kSection, L"FileName", record.FileName.c_str())) return FALSE;
  // A failed write has returned above, so a changed path still counts as changed.
  record.m_strStored = record.FileName;
  return TRUE;
}
