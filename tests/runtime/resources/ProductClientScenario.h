#pragma once
// What an OPC DA client that knows nothing of the product database does with the runtime that serves
// it, written once and run by a client in the runtime's process and by one in a process of its own:
// it finds the items of every format by browsing from the root, adds them to an active group it
// subscribes to, reads them from the device, sees a change the slave makes itself arrive and writes a
// holding register and a coil through the group.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComVariant.h"
#include "platform/com/connectionpoint.h"
#include "platform/kernel/text.h"
#include "tests/runtime/da/DAItemServicesScenario.h"
#include "tests/runtime/da/RecordingDataSink.h"
#include "tests/runtime/resources/ProductDatabase.h"
#include "tests/support/PymodbusSlave.h"

namespace quarnel::test {

// The wire addresses of the items "Int" and "Coil".
inline constexpr int kIntWireAddress = 2;
inline constexpr int kCoilWireAddress = 7;
// The slave changes "Int" while the client is subscribed; the client then writes "Int" and sets "Coil".
inline constexpr int kChangedValue = 0x2222;
inline constexpr LONG kWrittenInt = -1234;

struct SRead {
  WORD quality;
  CComVariant value;
};

// Adds the format items, by their IDs in FormatItems' order, with client handles from 1; their server handles.
inline std::vector<OPCHANDLE> AddFormatItems(IOPCItemMgt* group, std::vector<std::wstring>& ids) {
  const std::vector<SFormatItem>& items = FormatItems();
  std::vector<OPCITEMDEF> definitions(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    definitions[i] = {};
    definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
    definitions[i].szItemID = ids[i].data();
    definitions[i].bActive = TRUE;
    definitions[i].hClient = static_cast<OPCHANDLE>(i + 1);
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  std::vector<OPCHANDLE> servers;
  EXPECT_EQ(group->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors), S_OK);
  if (results == nullptr) return servers;
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(errors[i], S_OK) << items[i].name;
    EXPECT_EQ(results[i].vtCanonicalDataType, items[i].canonical) << items[i].name;
    servers.push_back(results[i].hServer);
    CoTaskMemFree(results[i].pBlob);
  }
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return servers;
}

// The item ID of the branch named name below itemID.
inline std::wstring BranchNamed(IOPCBrowse* browse, const std::wstring& itemID, const std::wstring& name) {
  for (const SBrowsedElement& element : BrowseElements(browse, itemID, OPC_BROWSE_FILTER_BRANCHES))
    if (element.name == name) {
      EXPECT_NE(element.flags & OPC_BROWSE_HASCHILDREN, 0u) << platform::text::ToUtf8(name);
      return element.itemID;
    }
  ADD_FAILURE() << "no branch " << platform::text::ToUtf8(name) << " below '" << platform::text::ToUtf8(itemID) << "'";
  return L"";
}

// The scenario; subscribed runs once the client's group is subscribed and has read the items, and
// must have the slave make its change.
inline void RunProductClientScenario(IOPCServer* server, const std::function<void()>& subscribed) {
  const std::vector<SFormatItem>& items = FormatItems();
  CComPtr<IOPCBrowse> browse;
  ASSERT_EQ(server->QueryInterface(IID_IOPCBrowse, reinterpret_cast<void**>(&browse)), S_OK);
  const std::wstring port = BranchNamed(browse, L"", kProductPortName);
  ASSERT_FALSE(port.empty());
  const std::wstring device = BranchNamed(browse, port, kProductDeviceName);
  ASSERT_FALSE(device.empty());
  const std::vector<SBrowsedElement> leaves = BrowseElements(browse, device, OPC_BROWSE_FILTER_ITEMS);
  ASSERT_EQ(leaves.size(), items.size());
  std::vector<std::wstring> ids(items.size());
  for (const SBrowsedElement& leaf : leaves) {
    EXPECT_NE(leaf.flags & OPC_BROWSE_ISITEM, 0u) << platform::text::ToUtf8(leaf.name);
    for (size_t i = 0; i < items.size(); ++i)
      if (leaf.name == platform::text::ToWide(items[i].name)) ids[i] = leaf.itemID;
  }
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_FALSE(ids[i].empty()) << items[i].name << " not browsed";

  OPCHANDLE groupHandle = 0;
  DWORD revised = 0;
  CComPtr<IOPCItemMgt> group;
  ASSERT_EQ(server->AddGroup(L"Client", TRUE, 100, 7, nullptr, nullptr, 0x409, &groupHandle, &revised, IID_IOPCItemMgt,
                             reinterpret_cast<IUnknown**>(&group)),
            S_OK);
  CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkRef = CRecordingDataSink::Make(&sink);
  CComPtr<IConnectionPoint> point;
  const DWORD cookie = AdviseDataCallback(group, sinkRef, &point);
  ASSERT_NE(cookie, 0u);

  const std::vector<OPCHANDLE> servers = AddFormatItems(group, ids);
  ASSERT_EQ(servers.size(), ids.size());

  CComPtr<IOPCSyncIO> io;
  ASSERT_EQ(group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)), S_OK);
  auto read = [&](const std::vector<EFormatItem>& which) {
    std::vector<OPCHANDLE> handles;
    for (EFormatItem item : which) handles.push_back(servers[item]);
    OPCITEMSTATE* states = nullptr;
    HRESULT* readErrors = nullptr;
    EXPECT_EQ(io->Read(OPC_DS_DEVICE, static_cast<DWORD>(handles.size()), handles.data(), &states, &readErrors), S_OK);
    std::vector<SRead> reads;
    for (size_t i = 0; states != nullptr && i < handles.size(); ++i) {
      EXPECT_EQ(readErrors[i], S_OK) << items[which[i]].name;
      EXPECT_EQ(states[i].hClient, static_cast<OPCHANDLE>(which[i] + 1));
      reads.push_back({states[i].wQuality, CComVariant(states[i].vDataValue)});
      VariantClear(&states[i].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(readErrors);
    return reads;
  };

  std::vector<EFormatItem> every;
  for (size_t i = 0; i < items.size(); ++i) every.push_back(static_cast<EFormatItem>(i));
  const std::vector<SRead> first = read(every);
  ASSERT_EQ(first.size(), items.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].quality, 0xC0) << items[i].name;
    if (!items[i].initial.empty()) {
      EXPECT_EQ(Numbers(first[i].value), items[i].initial) << items[i].name;
    }
  }

  // The slave changes a register itself; the subscription delivers it without the client asking.
  subscribed();
  bool delivered = false;
  for (size_t seen = 0; !delivered && sink->WaitFor(seen + 1);) {
    const std::vector<SCallbackRecord> records = sink->Records();
    for (; seen < records.size(); ++seen) {
      const SCallbackRecord& record = records[seen];
      if (record.kind != ECallback::DataChange) continue;
      for (size_t i = 0; i < record.handles.size(); ++i)
        if (record.handles[i] == kInt + 1 && record.qualities[i] == 0xC0 &&
            Numbers(record.values[i]) == std::vector<double>{kChangedValue})
          delivered = true;
    }
  }
  EXPECT_TRUE(delivered) << "the slave's change never reached OnDataChange";

  std::vector<OPCHANDLE> written = {servers[kInt], servers[kCoil]};
  std::vector<VARIANT> values(2);
  VariantInit(&values[0]);
  VariantInit(&values[1]);
  values[0].vt = VT_I4;
  values[0].lVal = kWrittenInt;
  values[1].vt = VT_BOOL;
  values[1].boolVal = VARIANT_TRUE;
  HRESULT* writeErrors = nullptr;
  ASSERT_EQ(io->Write(2, written.data(), values.data(), &writeErrors), S_OK);
  EXPECT_EQ(writeErrors[0], S_OK);
  EXPECT_EQ(writeErrors[1], S_OK);
  CoTaskMemFree(writeErrors);
  const std::vector<SRead> back = read({kInt, kCoil});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].quality, 0xC0);
  EXPECT_EQ(Numbers(back[0].value), std::vector<double>{kWrittenInt});
  EXPECT_EQ(back[1].quality, 0xC0);
  EXPECT_EQ(Numbers(back[1].value), std::vector<double>{-1});

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// The slave holds what the scenario wrote.
inline void ExpectWrittenToTheSlave(PymodbusSlave& slave) {
  EXPECT_EQ(slave.HoldingRegister(kIntWireAddress), static_cast<WORD>(kWrittenInt));
  EXPECT_EQ(slave.Coil(kCoilWireAddress), 1);
}

}  // namespace quarnel::test
