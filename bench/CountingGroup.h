#pragma once
// A DA client's active group whose callback counts the item updates it is given, for the
// benchmarks that compare deliveries.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/DataChangeSink.h"
#include "opc/opcda.h"
#include "platform/com/connectionpoint.h"

// Counts the item updates of every data change; keep-alives carry none.
class CCountingSink : public CDataChangeSink {
 public:
  STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                          HRESULT*) override {
    updates.fetch_add(count, std::memory_order_relaxed);
    return S_OK;
  }
  std::atomic<unsigned long long> updates{0};
};

// Group g at the rate, advised to the sink when there is one, without items.
inline CComPtr<IOPCItemMgt> AddAdvisedGroup(IOPCServer* server, int g, DWORD rateMs, IUnknown* sink,
                                            BOOL active = TRUE) {
  wchar_t name[16];
  std::swprintf(name, 16, L"G%d", g);
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  CComPtr<IOPCItemMgt> group;
  server->AddGroup(name, active, rateMs, static_cast<OPCHANDLE>(g), nullptr, nullptr, 0, &handle, &revised,
                   IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&group));
  if (!group || sink == nullptr) return group;
  CComPtr<IConnectionPoint> point;
  CComQIPtr<IConnectionPointContainer>(group)->FindConnectionPoint(IID_IOPCDataCallback, &point);
  DWORD cookie = 0;
  point->Advise(sink, &cookie);
  return group;
}

// Adds count active items from first in one call; how many the group took.
inline int AddGroupItems(IOPCItemMgt* group, const std::wstring* first, int count) {
  std::vector<OPCITEMDEF> definitions;
  for (int i = 0; i < count; ++i) {
    OPCITEMDEF definition{};
    definition.szAccessPath = const_cast<LPWSTR>(L"");
    definition.szItemID = const_cast<LPWSTR>(first[i].c_str());
    definition.bActive = TRUE;
    definition.hClient = static_cast<OPCHANDLE>(i);
    definitions.push_back(definition);
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  int added = 0;
  if (SUCCEEDED(group->AddItems(static_cast<DWORD>(count), definitions.data(), &results, &errors)))
    for (int i = 0; i < count; ++i) added += SUCCEEDED(errors[i]) ? 1 : 0;
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return added;
}

// Group g at the rate with count items from first, all active, advised to the sink.
inline CComPtr<IOPCItemMgt> AddCountingGroup(IOPCServer* server, int g, DWORD rateMs, const std::wstring* first,
                                             int count, IUnknown* sink) {
  CComPtr<IOPCItemMgt> group = AddAdvisedGroup(server, g, rateMs, sink);
  if (group) AddGroupItems(group, first, count);
  return group;
}
