/*
 * Opens the configuration database for reading, either directly as a Jet file or through a data
 * link file that names its own provider. Both ways build a list of initialisation properties and
 * pass it to OpenProvider, which creates, configures and initialises the provider. The list owns
 * its strings, so each opener clears it after the attempt, whatever the result. After a failure
 * ProviderReason gives a text to show.
 */
#include "runtime/configload/ConfigurationSources.h"

#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/oledb/DataLinkFile.h"
#include "platform/oledb/ProviderLookup.h"

namespace {

// The property owns the BSTR until ClearProperties frees it. A failed allocation leaves a null
// bstrVal, which HasNullText finds later.
DBPROP TextProperty(DBPROPID id, const std::wstring& text) {
  DBPROP property{};
  property.dwPropertyID = id;
  property.vValue.vt = VT_BSTR;
  property.vValue.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return property;
}

// The value goes into the VARIANT member that matches type: VT_I2 uses iVal, any other type lVal,
// so pass only two-byte or four-byte integer types.
DBPROP NumberProperty(DBPROPID id, VARTYPE type, LONG value) {
  DBPROP property{};
  property.dwPropertyID = id;
  property.vValue.vt = type;
  if (type == VT_I2) {
    property.vValue.iVal = static_cast<SHORT>(value);
  } else {
    property.vValue.lVal = value;
  }
  return property;
}

void ClearProperties(std::vector<DBPROP>& properties) {
  for (auto& property : properties) VariantClear(&property.vValue);
}

bool HasNullText(const std::vector<DBPROP>& properties) {
  for (const auto& property : properties)
    if (property.vValue.vt == VT_BSTR && property.vValue.bstrVal == nullptr) return true;
  return false;
}

// Creates the provider, sets the initialisation properties and initialises it into dataSource;
// on a failed Initialize the provider stays held for its error records.
HRESULT OpenProvider(LPCWSTR provider, std::vector<DBPROP>& properties, CDataSource& dataSource) {
  // Closes first, so a failure before m_spInit is set leaves dataSource closed and not on its
  // former database.
  dataSource.Close();
  if (HasNullText(properties)) return E_OUTOFMEMORY;
  CComPtr<IDBInitialize> init;
  HRESULT hr = platform::oledb::CreateProvider(provider, IID_IDBInitialize, reinterpret_cast<void**>(&init));
  if (FAILED(hr)) return hr;
  CComPtr<IDBProperties> dbProperties;
  hr = init.QueryInterface(&dbProperties);
  if (FAILED(hr)) return hr;
  // The set just points into the vector; the properties and their strings still belong to the
  // caller.
  DBPROPSET set{properties.data(), static_cast<ULONG>(properties.size()), DBPROPSET_DBINIT};
  hr = dbProperties->SetProperties(1, &set);
  if (FAILED(hr)) return hr;
  dataSource.m_spInit = init;
  return init->Initialize();
}

}  // namespace

HRESULT OpenJetDataSource(const std::wstring& path, CDataSource& dataSource) {
  std::vector<DBPROP> properties = {
      TextProperty(DBPROP_AUTH_USERID, L"Admin"),
      TextProperty(DBPROP_INIT_DATASOURCE, path),
      NumberProperty(DBPROP_INIT_MODE, VT_I4, DB_MODE_READ),
      NumberProperty(DBPROP_INIT_PROMPT, VT_I2, DBPROMPT_NOPROMPT),
      TextProperty(DBPROP_INIT_PROVIDERSTRING, L""),
      NumberProperty(DBPROP_INIT_LCID, VT_I4, 1033),
  };
  const HRESULT hr = OpenProvider(platform::oledb::kJetProviderName, properties, dataSource);
  // A DBPROP does not free its VARIANT when the vector goes, so this must run on failure as well.
  ClearProperties(properties);
  return hr;
}

HRESULT OpenDataLinkDataSource(const std::wstring& path, CDataSource& dataSource) {
  dataSource.Close();
  platform::oledb::CDataLinkFile file;
  HRESULT hr = file.Load(path);
  if (FAILED(hr)) return hr;
  std::vector<DBPROP> properties;
  hr = file.BuildInitProperties(properties);
  if (SUCCEEDED(hr)) {
    // Drops any access mode from the link file, so that the read mode added below is the only one.
    // Erasing a DBPROP does not release its VARIANT, hence the VariantClear inside the test.
    std::erase_if(properties, [](DBPROP& property) {
      if (property.dwPropertyID != DBPROP_INIT_MODE) return false;
      VariantClear(&property.vValue);
      return true;
    });
    properties.push_back(NumberProperty(DBPROP_INIT_MODE, VT_I4, DB_MODE_READ));
    hr = OpenProvider(file.Provider().c_str(), properties, dataSource);
  }
  // Also reached when BuildInitProperties failed, to free whatever it had added by then.
  ClearProperties(properties);
  return hr;
}

// GetErrorInfo takes the error object off the calling thread. Call this right after the failure,
// on the same thread, and once: a second call finds no description and falls back to the code,
// such as "error 0x80004005".
std::wstring ProviderReason(HRESULT hr) {
  CComPtr<IErrorInfo> info;
  BSTR description = nullptr;
  std::wstring text;
  if (GetErrorInfo(0, &info) == S_OK && info && SUCCEEDED(info->GetDescription(&description)) && description)
    text = description;
  SysFreeString(description);
  if (!text.empty()) return text;
  wchar_t code[32];
  std::swprintf(code, std::size(code), L"error 0x%08X", static_cast<unsigned>(hr));
  return code;
}

// Compares the last four characters in lower case, so both plant.udl and PLANT.UDL match. Only the
// path is lowered, so kExtension itself must stay lower case.
bool IsDataLinkPath(const std::wstring& path) {
  static constexpr std::wstring_view kExtension = L".udl";
  if (path.size() < kExtension.size()) return false;
  const size_t start = path.size() - kExtension.size();
  for (size_t i = 0; i < kExtension.size(); ++i)
    if (static_cast<wchar_t>(std::towlower(path[start + i])) != kExtension[i]) return false;
  return true;
}
