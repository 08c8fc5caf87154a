#pragma once
// The trace class of the trace library: one trace source with its settings and extra message
// element names.
//
// Settings live in the registry under HKEY_LOCAL_MACHINE\<key path>\Trace:
//   "Level" (REG_DWORD): messages of this level or higher are written; default 800, so a normal run
//            writes only failures of device transactions (levels: 100 calls, 150/200 call results,
//            400 frame dumps, 800 transaction failures).
//   "File"  (REG_SZ): the file that lines are appended to; empty or missing means standard error.
// They are read when the object is made and again every few seconds by a thread of the object's own,
// so a change takes effect while the program runs without a caller ever waiting for the registry;
// the file is then opened anew, so a rotated log goes on in a new file.
// Register writes the defaults; Unregister removes the key again.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"

class OLathmere {
 public:
  static constexpr DWORD kDefaultLevel = 800;

  // keyPath: the source's registry key below HKEY_LOCAL_MACHINE (UTF-8), may be null;
  // elementNames: extraElementCount names of message elements; reserved: unused, may be null.
  OLathmere(LPCSTR keyPath, int extraElementCount, const char* const* elementNames, LPCSTR reserved);
  virtual ~OLathmere();
  OLathmere(const OLathmere&) = delete;
  OLathmere& operator=(const OLathmere&) = delete;

  // Registers a trace source: creates HKEY_LOCAL_MACHINE\<keyPath>\Trace with the default settings
  // (values already there are kept) and records the key for Unregister under
  // HKEY_LOCAL_MACHINE\SOFTWARE\Marrowlog\Sources\<program path>. The module is always taken to be
  // the running program.
  static HRESULT Register(LPCWSTR keyPath, LPCWSTR productName, HMODULE module);
  // Removes what Register wrote for the running program; S_FALSE when nothing was registered.
  static HRESULT Unregister(HMODULE module);

  // Whether a message of this level is written: one atomic load.
  bool IsWritten(WORD level) const { return level >= level_.load(std::memory_order_relaxed); }
  const std::vector<std::string>& ElementNames() const { return elementNames_; }
  std::string File() const;
  // Reads the settings from the registry now; one reload at a time, so the latest read wins.
  void ReloadSettings();

 private:
  void ReloadPeriodically();

  std::string settingsKey_;
  std::vector<std::string> elementNames_;
  std::atomic<DWORD> level_{kDefaultLevel};
  std::mutex reloadMutex_;
  mutable std::mutex fileMutex_;  // taken inside reloadMutex_
  std::string file_;
  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  bool stopping_ = false;  // guarded by stopMutex_
  std::thread reloader_;   // not running when no thread could be started: the settings then stay
};
