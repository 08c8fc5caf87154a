#pragma once
// Opening the configuration database. The runtime only reads it, next to the configurator that
// may write it, so both sources open read-only whatever the file or the data link asks for; the
// runtime never creates or changes the file. Nothing is traced here: callers report failures.

#include <string>

#include "platform/oledb/DataSource.h"

// A database file (".mdb"): the provider's own failure when the file is missing or no database.
HRESULT OpenJetDataSource(const std::wstring& path, CDataSource& dataSource);
// A data-link file (".udl") naming the provider and its settings; its "Mode" is replaced by a
// read-only open.
HRESULT OpenDataLinkDataSource(const std::wstring& path, CDataSource& dataSource);
// True when the path names a data-link file (ends in ".udl", any case).
bool IsDataLinkPath(const std::wstring& path);
// The description the provider left on the thread for the failure hr (taking it), else hr's code.
std::wstring ProviderReason(HRESULT hr);

// Drops the thread's error object when the scope ends. The loading reports its failures as trace
// texts; an error object left on a thread that lives on (a call or worker thread) would keep the
// server from ending when idle, as every object holds the module.
class CDiscardedErrorInfo {
 public:
  CDiscardedErrorInfo() = default;
  ~CDiscardedErrorInfo() { SetErrorInfo(0, nullptr); }
  CDiscardedErrorInfo(const CDiscardedErrorInfo&) = delete;
  CDiscardedErrorInfo& operator=(const CDiscardedErrorInfo&) = delete;
};
