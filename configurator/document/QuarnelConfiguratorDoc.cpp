#include "configurator/document/QuarnelConfiguratorDoc.h"

#include <cstdio>
#include <cwctype>
#include <vector>

#include "configurator/document/DocumentStrings.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/system.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DBErrorInfo.h"
#include "platform/oledb/ProviderLookup.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

bool IsDataLinkPath(const std::wstring& path) {
  static constexpr std::wstring_view kExtension = L".udl";
  if (path.size() < kExtension.size()) return false;
  for (size_t i = 0; i < kExtension.size(); ++i)
    if (static_cast<wchar_t>(std::towlower(path[path.size() - kExtension.size() + i])) != kExtension[i]) return false;
  return true;
}

DBPROP Property(DBPROPID id, VARTYPE type) {
  DBPROP property{};
  property.dwPropertyID = id;
  property.vValue.vt = type;
  return property;
}

// The reasons the provider left for the failed call, newest first. Failures of the data-link
// file itself leave none: they are named here.
std::vector<std::wstring> ProviderReasons(const std::wstring& path, HRESULT hr) {
  std::vector<std::wstring> reasons;
  CDBErrorInfo errors;
  ULONG count = 0;
  if (SUCCEEDED(errors.GetErrorRecords(&count))) {
    for (ULONG i = 0; i < count; ++i) {
      BSTR description = nullptr;
      if (SUCCEEDED(errors.GetAllErrorInfo(i, 1033, &description)) && description != nullptr)
        reasons.emplace_back(description, SysStringLen(description));
      SysFreeString(description);
    }
  }
  if (!reasons.empty()) return reasons;
  if (hr == STG_E_FILENOTFOUND) return {L"Could not find file '" + path + L"'."};
  if (hr == E_FAIL && IsDataLinkPath(path)) return {L"The file '" + path + L"' is not a data link file."};
  char text[512];
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, static_cast<DWORD>(hr), 0, text, sizeof text, nullptr) != 0)
    return {platform::text::ToWide(text)};
  char code[32];
  std::snprintf(code, sizeof code, "Error 0x%08X", static_cast<unsigned>(hr));
  return {platform::text::ToWide(code)};
}

}  // namespace

BOOL CQuarnelConfiguratorDoc::OnOpenDocument(LPCWSTR pathName) {
  if (!CDocument::OnOpenDocument(pathName)) return FALSE;
  const std::wstring path = pathName != nullptr ? pathName : L"";
  const HRESULT hr = Connect(path);
  if (FAILED(hr)) {
    ReportConnectFailure(path, hr);
    DeleteContents();
    return FALSE;
  }
  return TRUE;
}

void CQuarnelConfiguratorDoc::DeleteContents() {
  m_session.Close();
  m_dataSource.Close();
}

HRESULT CQuarnelConfiguratorDoc::Connect(const std::wstring& path) {
  HRESULT hr;
  if (IsDataLinkPath(path)) {
    hr = m_dataSource.OpenFromFileName(path.c_str());
  } else {
    DBPROP properties[] = {
        Property(DBPROP_INIT_DATASOURCE, VT_BSTR),
        Property(DBPROP_INIT_MODE, VT_I4),
        Property(DBPROP_INIT_PROMPT, VT_I2),
    };
    properties[0].vValue.bstrVal = SysAllocString(path.c_str());
    properties[1].vValue.lVal = DB_MODE_READWRITE | DB_MODE_SHARE_DENY_NONE;
    properties[2].vValue.iVal = DBPROMPT_NOPROMPT;
    DBPROPSET set{properties, static_cast<ULONG>(std::size(properties)), DBPROPSET_DBINIT};
    hr = properties[0].vValue.bstrVal != nullptr
             ? m_dataSource.Open(platform::oledb::kJetProviderName, &set, 1)
             : E_OUTOFMEMORY;
    for (DBPROP& property : properties) VariantClear(&property.vValue);
  }
  if (SUCCEEDED(hr)) hr = m_session.Open(m_dataSource);
  return hr;
}

void CQuarnelConfiguratorDoc::ReportConnectFailure(const std::wstring& path, HRESULT hr) {
  std::wstring text = FormatResString(IDS_CANT_CONNECT_DATA_SOURCE, {path});
  for (const std::wstring& reason : ProviderReasons(path, hr)) text += L"\n" + reason;
  AfxMessageBox(text, MB_OK | MB_ICONERROR);
}
