#pragma once
// A DA client of the runtime in another process: one inactive group holding the given items, which
// it writes and reads synchronously. Free of the test framework, for the benchmarks as well.

#include <string>
#include <vector>

#include "opc/opcda.h"
#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/quarnel.h"

namespace quarnel::test {

class CItemWriter {
 public:
  // S_OK when every item was added.
  HRESULT Connect(const std::vector<std::wstring>& itemIDs) {
    HRESULT hr = CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                  reinterpret_cast<void**>(&m_server));
    OPCHANDLE group = 0;
    DWORD rate = 0;
    if (SUCCEEDED(hr))
      hr = m_server->AddGroup(L"Writer", FALSE, 1000, 1, nullptr, nullptr, 0, &group, &rate, IID_IOPCItemMgt,
                              reinterpret_cast<IUnknown**>(&m_items));
    if (FAILED(hr)) return hr;
    std::vector<OPCITEMDEF> definitions(itemIDs.size());
    for (size_t i = 0; i < itemIDs.size(); ++i) {
      definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
      definitions[i].szItemID = const_cast<LPWSTR>(itemIDs[i].c_str());
      definitions[i].bActive = TRUE;
      definitions[i].hClient = static_cast<OPCHANDLE>(i);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    hr = m_items->AddItems(static_cast<DWORD>(itemIDs.size()), definitions.data(), &results, &errors);
    for (size_t i = 0; hr == S_OK && i < itemIDs.size(); ++i) m_handles.push_back(results[i].hServer);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return hr;
  }

  // Writes the value to the items from first, count of them (all when count is 0); S_OK when every
  // write succeeded.
  HRESULT Write(LONG value, size_t first = 0, size_t count = 0) {
    CComQIPtr<IOPCSyncIO> io(m_items);
    if (!io || first + count > m_handles.size()) return E_FAIL;
    if (count == 0) count = m_handles.size() - first;
    std::vector<VARIANT> values(count);
    for (VARIANT& v : values) {
      VariantInit(&v);
      v.vt = VT_I4;
      v.lVal = value;
    }
    HRESULT* errors = nullptr;
    const HRESULT hr = io->Write(static_cast<DWORD>(count), m_handles.data() + first, values.data(), &errors);
    CoTaskMemFree(errors);
    return hr;
  }

  // The items' values read from their source, as numbers; empty when the read failed.
  std::vector<DWORD> Read() {
    CComQIPtr<IOPCSyncIO> io(m_items);
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    std::vector<DWORD> values;
    if (io && io->Read(OPC_DS_DEVICE, static_cast<DWORD>(m_handles.size()), m_handles.data(), &states, &errors) ==
                  S_OK) {
      for (size_t i = 0; i < m_handles.size(); ++i) {
        CComVariant number;
        values.push_back(SUCCEEDED(number.ChangeType(VT_UI4, &states[i].vDataValue)) ? number.ulVal : ~0u);
        VariantClear(&states[i].vDataValue);
      }
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    return values;
  }

 private:
  CComPtr<IOPCServer> m_server;
  CComPtr<IOPCItemMgt> m_items;
  std::vector<OPCHANDLE> m_handles;
};

}  // namespace quarnel::test
