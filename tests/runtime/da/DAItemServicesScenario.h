/*
 * Runs a client through position browsing, DA 3.0 Browse, the configuration file and a data
 * advise, in that order, on one server. BrowseElements turns the server's allocated result into
 * plain strings and frees it, and BrowseItemIDs builds on it for callers that need just the IDs.
 * The scenario makes no assumption about which items exist, and it removes the one group it adds.
 */
#pragma once
// What a client does with the server's services beside its groups, written once and run by a
// client in the server's process and by one in a process of its own: browsing by position and by
// DA 3.0 Browse, the configuration's file, and a DA 1.0 advise on a group's IDataObject.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/dataobject.h"
#include "platform/com/global.h"
#include "platform/com/objbase.h"
#include "platform/com/persist.h"
#include "tests/runtime/da/CountingAdviseSink.h"

namespace quarnel::test {

struct SBrowsedElement {
  std::wstring name;
  std::wstring itemID;
  DWORD flags = 0;
};

// The elements of one whole Browse of a branch (without properties), freed with their empty
// property lists.
inline std::vector<SBrowsedElement> BrowseElements(IOPCBrowse* browse, const std::wstring& itemID,
                                                   OPCBROWSEFILTER filter = OPC_BROWSE_FILTER_ALL,
                                                   HRESULT expected = S_OK) {
  // A null continuation point starts from the beginning, and the maximum of 0 below sets no limit,
  // so the whole branch must come in one call with nothing more to fetch.
  LPWSTR continuation = nullptr;
  BOOL more = TRUE;
  DWORD count = 0;
  OPCBROWSEELEMENT* elements = nullptr;
  EXPECT_EQ(browse->Browse(const_cast<LPWSTR>(itemID.c_str()), &continuation, 0, filter, nullptr, nullptr, FALSE,
                           FALSE, 0, nullptr, &more, &count, &elements),
            expected);
  EXPECT_FALSE(more);
  std::vector<SBrowsedElement> found;
  // When a refusal is expected, count keeps its 0, so the result is an empty list.
  for (DWORD i = 0; i < count; ++i) {
    found.push_back({elements[i].szName != nullptr ? elements[i].szName : L"",
                     elements[i].szItemID != nullptr ? elements[i].szItemID : L"", elements[i].dwFlagValue});
    CoTaskMemFree(elements[i].szName);
    CoTaskMemFree(elements[i].szItemID);
    CoTaskMemFree(elements[i].ItemProperties.pItemProperties);  // a branch's empty list
  }
  CoTaskMemFree(elements);
  CoTaskMemFree(continuation);
  return found;
}

// The item IDs of one whole Browse of a branch.
inline std::vector<std::wstring> BrowseItemIDs(IOPCBrowse* browse, const std::wstring& itemID,
                                               HRESULT expected = S_OK) {
  std::vector<std::wstring> itemIDs;
  // The reference is not const so that each ID can be moved out of the temporary list, which lives
  // until the loop ends.
  for (SBrowsedElement& element : BrowseElements(browse, itemID, OPC_BROWSE_FILTER_ALL, expected))
    itemIDs.push_back(std::move(element.itemID));
  return itemIDs;
}

inline void RunItemServicesScenario(IOPCServer* server) {
  CComPtr<IOPCBrowseServerAddressSpace> browse;
  ASSERT_EQ(server->QueryInterface(IID_IOPCBrowseServerAddressSpace, reinterpret_cast<void**>(&browse)), S_OK);
  // Set to the opposite of what is expected, so the check passes only if the server really writes
  // it.
  OPCNAMESPACETYPE organization = OPC_NS_FLAT;
  EXPECT_EQ(browse->QueryOrganization(&organization), S_OK);
  EXPECT_EQ(organization, OPC_NS_HIERARCHIAL);
  // A new client stands at the root, with nothing above it.
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, L""), E_FAIL);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""), S_OK);
  LPENUMSTRING names = nullptr;
  const HRESULT listed = browse->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &names);
  // S_FALSE means that no item matched; the enumerator must be returned even then, and the loop
  // below just ends at once.
  EXPECT_TRUE(listed == S_OK || listed == S_FALSE);
  ASSERT_NE(names, nullptr);
  LPOLESTR name = nullptr;
  ULONG fetched = 0;
  while (names->Next(1, &name, &fetched) == S_OK) {
    LPWSTR itemID = nullptr;
    EXPECT_EQ(browse->GetItemID(name, &itemID), S_OK);
    EXPECT_STREQ(itemID, name) << "a full item ID is its own item ID";
    CoTaskMemFree(itemID);
    CoTaskMemFree(name);
  }
  names->Release();
  EXPECT_EQ(browse->BrowseAccessPaths(L"Any", &names), E_NOTIMPL);

  CComPtr<IOPCBrowse> browse3;
  ASSERT_EQ(server->QueryInterface(IID_IOPCBrowse, reinterpret_cast<void**>(&browse3)), S_OK);
  // The returned IDs are dropped; the checks inside BrowseElements are the test.
  BrowseItemIDs(browse3, L"");

  CComPtr<IPersistFile> file;
  ASSERT_EQ(server->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  LPOLESTR current = nullptr;
  EXPECT_TRUE(SUCCEEDED(file->GetCurFile(&current)));
  EXPECT_NE(current, nullptr);
  CoTaskMemFree(current);
  EXPECT_EQ(file->Load(L"/", 0), E_INVALIDARG) << "a directory is never loaded";

  // A DA 1.0 advise on a group, listed and ended.
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  CComPtr<IDataObject> data;
  ASSERT_EQ(server->AddGroup(L"DA 1.0", TRUE, 100, 3, nullptr, nullptr, 0, &handle, &revised, IID_IDataObject,
                             reinterpret_cast<LPUNKNOWN*>(&data)),
            S_OK);
  CComObject<CCountingAdviseSink>* sink = nullptr;
  ASSERT_EQ(CComObject<CCountingAdviseSink>::CreateInstance(&sink), S_OK);
  // CreateInstance returns the object without a reference of its own, so this holder keeps the
  // sink alive until the function ends.
  CComPtr<IAdviseSink> sinkHolder(sink);
  FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(OPCSTMFORMATDATATIME)), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  DWORD connection = 0;
  ASSERT_EQ(data->DAdvise(&format, 0, sink, &connection), S_OK);
  EXPECT_NE(connection, 0u);
  CComPtr<IEnumSTATDATA> advises;
  ASSERT_EQ(data->EnumDAdvise(&advises), S_OK);
  STATDATA entry{};
  ASSERT_EQ(advises->Next(1, &entry, &fetched), S_OK);
  EXPECT_EQ(entry.dwConnection, connection);
  EXPECT_EQ(entry.formatetc.cfFormat, format.cfFormat);
  // The enumerator hands out a reference to the sink with each entry, and the receiver has to
  // release it.
  if (entry.pAdvSink != nullptr) entry.pAdvSink->Release();
  // Only one advise was made, so a second entry must not exist.
  EXPECT_EQ(advises->Next(1, &entry, &fetched), S_FALSE);
  EXPECT_EQ(data->DUnadvise(connection), S_OK);
  EXPECT_EQ(data->DUnadvise(connection), OLE_E_NOCONNECTION);
  // Gives up the client's pointer before the group is removed. SUCCEEDED also accepts a group
  // reported as still in use.
  data.Release();
  EXPECT_TRUE(SUCCEEDED(server->RemoveGroup(handle, FALSE)));
}

}  // namespace quarnel::test
