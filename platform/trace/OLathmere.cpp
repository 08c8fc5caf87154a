/*
 * Keeps one trace source's level and file name in step with the registry, and creates or removes
 * the keys behind it. The constructor reads the settings once on the caller's thread, then starts
 * a thread that repeats the read until the destructor stops it. A reload publishes the level
 * through an atomic and the file name under a mutex, so code that writes messages does not touch
 * the registry. Register leaves a record named after the program's path, and Unregister depends on
 * that record to find the settings key.
 */
#include "platform/trace/OLathmere.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/kernel/text.h"
#include "platform/registry/registry.h"
#include "platform/trace/TraceSink.h"

namespace {

constexpr const char* kSettingsSubkey = "\\Trace";
constexpr const char* kSourcesKey = "SOFTWARE\\Marrowlog\\Sources";
constexpr std::chrono::seconds kReloadPeriod(5);
constexpr DWORD kMaxFileBytes = 4096;

// Closes a registry key when it goes out of scope.
class Key {
 public:
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // Gives the open and create calls the slot to fill. It closes nothing that is already held, so
  // one Key object serves one open.
  HKEY* operator&() { return &key_; }
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The registry key that records a registration of the running program; the program's path with
// characters that cannot stand in a key name replaced.
std::string SourceRecordKey() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminator, so its return value bounds the string.
  std::string name = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("unknown");
  // A backslash would split the name into nested keys. Forward slashes stay, so /opt/app/bin
  // remains a single key name.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; }, '_');
  return std::string(kSourcesKey) + "\\" + name;
}

// A REG_SZ or REG_EXPAND_SZ value that ends with its terminator, else nothing.
bool ReadText(HKEY key, const char* name, std::string& text) {
  std::string buffer(kMaxFileBytes, '\0');
  DWORD size = kMaxFileBytes;
  DWORD type = 0;
  // The size test must come before buffer[size - 1], since size 0 would wrap the index. On failure
  // text keeps its old content.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || buffer[size - 1] != '\0')
    return false;
  // Drops the stored terminator: "a.log" is stored as 6 bytes and gives 5 characters.
  text.assign(buffer.data(), size - 1);
  return true;
}

LONG SetText(HKEY key, const char* name, const std::string& text) {
  // The extra byte stores the terminator that ReadText insists on.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

HRESULT FromWin32(LONG status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

}  // namespace

OLathmere::OLathmere(LPCSTR keyPath, int extraElementCount, const char* const* elementNames, LPCSTR)
    : settingsKey_(keyPath != nullptr ? std::string(keyPath) + kSettingsSubkey : std::string()) {
  for (int i = 0; elementNames != nullptr && i < extraElementCount; ++i)
    if (elementNames[i] != nullptr) elementNames_.emplace_back(elementNames[i]);
  // Runs before the thread exists, so level and file are already set when the constructor returns.
  ReloadSettings();
  if (settingsKey_.empty()) return;
  try {
    reloader_ = std::thread(&OLathmere::ReloadPeriodically, this);
  } catch (const std::system_error&) {
  }
}

OLathmere::~OLathmere() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the thread's check
    // of stopping_ and its wait, which would delay the join by up to a full period.
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  if (reloader_.joinable()) reloader_.join();
}

void OLathmere::ReloadPeriodically() {
  std::unique_lock lock(stopMutex_);
  // The wait yields false when the period passes, which leads to a reload, and true once stopping_
  // is set, which ends the loop.
  while (!stopWake_.wait_for(lock, kReloadPeriod, [this] { return stopping_; })) {
    // Released during the registry read so that the destructor can set the flag meanwhile; its
    // join still waits for a reload in progress.
    lock.unlock();
    ReloadSettings();
    lock.lock();
  }
}

std::string OLathmere::File() const {
  std::lock_guard lock(fileMutex_);
  return file_;
}

void OLathmere::ReloadSettings() {
  std::lock_guard reload(reloadMutex_);
  // Starting from the defaults means that a missing key, or a value deleted or stored with the
  // wrong type, returns the setting to its default at the next reload.
  DWORD level = kDefaultLevel;
  std::string file;
  Key key;
  if (!settingsKey_.empty() && RegOpenKeyExA(HKEY_LOCAL_MACHINE, settingsKey_.c_str(), 0, KEY_READ, &key) == 0) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExA(key, "Level", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      level = value;
    ReadText(key, "File", file);
  }
  level_.store(level, std::memory_order_relaxed);
  // Must come before the move below, which empties file.
  platform::trace::TraceSink::Instance().Reopen(file);
  std::lock_guard lock(fileMutex_);
  file_ = std::move(file);
}

HRESULT OLathmere::Register(LPCWSTR keyPath, LPCWSTR productName, HMODULE) {
  if (keyPath == nullptr || keyPath[0] == L'\0') return E_INVALIDARG;
  const std::string path = platform::text::ToUtf8(keyPath);
  Key settings;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (path + kSettingsSubkey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &settings, nullptr);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  const DWORD level = kDefaultLevel;
  // A query without a buffer only tests whether the value exists.
  if (RegQueryValueExA(settings, "Level", nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
    status = RegSetValueExA(settings, "Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
  if (status == ERROR_SUCCESS &&
      RegQueryValueExA(settings, "File", nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
    status = SetText(settings, "File", "");
  if (status == ERROR_SUCCESS && productName != nullptr)
    status = SetText(settings, "Product", platform::text::ToUtf8(productName));
  if (status != ERROR_SUCCESS) return FromWin32(status);
  Key record;
  // Stores the path without the Trace suffix, which Unregister appends itself.
  status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, SourceRecordKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &record, nullptr);
  if (status == ERROR_SUCCESS) status = SetText(record, "Key", path);
  return FromWin32(status);
}

HRESULT OLathmere::Unregister(HMODULE) {
  const std::string recordKey = SourceRecordKey();
  std::string path;
  {
    // This scope closes the record's handle before the key is deleted below.
    Key record;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, recordKey.c_str(), 0, KEY_READ, &record) != ERROR_SUCCESS ||
        !ReadText(record, "Key", path))
      return S_FALSE;
  }
  // The settings go first and the record last: if this step fails, the record survives and a later
  // call can still find the path. Settings that are already gone count as removed.
  LONG status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, (path + kSettingsSubkey).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromWin32(status);
  status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, recordKey.c_str());
  if (status != ERROR_SUCCESS) return FromWin32(status);
  // The library's own keys go when no source is left (deleting a key with subkeys is refused).
  if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSourcesKey) == ERROR_SUCCESS)
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Marrowlog");
  return S_OK;
}
