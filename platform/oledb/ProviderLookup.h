#pragma once
// Finding the provider by name, and data sources described by data-link files.
//
// The one provider name the system uses, kJetProviderName, finds the SQLite provider; every
// other name answers CO_E_CLASSSTRING, as an unknown programmatic identifier does. A data-link
// file only names a provider and its properties, so no code is ever loaded from one.

#include <string>

#include "platform/oledb/oledb.h"

namespace platform::oledb {

inline constexpr const wchar_t* kJetProviderName = L"Microsoft.Jet.OLEDB.4.0";
// What that provider's data sources report as their provider name.
inline constexpr const wchar_t* kSQLiteProviderName = L"libsqlite3";

// A new, uninitialised data source of the named provider.
HRESULT CreateProvider(LPCOLESTR providerName, REFIID riid, void** ppv);

// The data source a data-link file describes, its properties set from the file and initialised.
// Answers the file's failure (STG_E_FILENOTFOUND, E_FAIL for one that cannot be read as a data
// link), CO_E_CLASSSTRING for a provider other than ours, or the failure of Initialize.
HRESULT OpenDataLink(const std::wstring& path, IDBInitialize** dataSource);

}  // namespace platform::oledb
