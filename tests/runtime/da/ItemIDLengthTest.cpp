// Item IDs at and around the length limit through AddItems and ValidateItems: an ID of the limit
// is resolved, one character more is refused before any parse, and an ID is never read past the
// character after the limit, terminated or not. Long IDs spelled otherwise than the tree still
// reach the tree's tag.
#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "runtime/addressspace/OPCAddressSpace.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

constexpr size_t kLimit = COPCAddressSpace::kMaxItemIDLength;
const std::wstring kBranch = L"Plant.";

// A leaf name that makes an ID of length characters below the fixture's branch.
std::wstring NameFor(size_t length) { return std::wstring(length - kBranch.size(), L'a'); }

class ItemIDLengthTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    ASSERT_EQ(AddMemoryItems({{NameFor(kLimit - 1), VT_R8}, {NameFor(kLimit), VT_I4}}).size(), 2u);
    OPCHANDLE handle = 0;
    ASSERT_EQ(AddGroup(m_server, L"Lengths", &handle, reinterpret_cast<IUnknown**>(&m_group)), S_OK);
    ASSERT_TRUE(m_group);
  }
  void TearDown() override {
    m_group.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  // The item IDs of the group's items, in order.
  std::vector<std::wstring> AddedItemIDs() {
    std::vector<std::wstring> added;
    CComPtr<IEnumOPCItemAttributes> enumerator;
    EXPECT_EQ(m_group->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&enumerator)), S_OK);
    for (HRESULT hr = S_OK; enumerator && hr == S_OK;) {
      OPCITEMATTRIBUTES* attributes = nullptr;
      ULONG fetched = 0;
      hr = enumerator->Next(1, &attributes, &fetched);
      if (fetched == 1) {
        added.emplace_back(attributes->szItemID);
        FreeItemAttributes(attributes);
      }
      CoTaskMemFree(attributes);  // also the empty array past the end
    }
    std::sort(added.begin(), added.end());
    return added;
  }

  CComPtr<IOPCServer> m_server;
  CComPtr<IOPCItemMgt> m_group;
};

TEST_F(ItemIDLengthTest, EachLengthKeepsItsAnswerInOneBatch) {
  // limit + 1 characters and no terminator: reading one more is out of bounds.
  std::unique_ptr<wchar_t[]> unterminated(new wchar_t[kLimit + 1]);
  std::wmemcpy(unterminated.get(), kBranch.c_str(), kBranch.size());
  std::wmemset(unterminated.get() + kBranch.size(), L'a', kLimit + 1 - kBranch.size());
  struct SCase {
    const char* name;
    std::wstring itemID;
    HRESULT error;
    VARTYPE type;
    bool unterminated = false;
  };
  const std::wstring belowLimit = kBranch + NameFor(kLimit - 1);
  const std::wstring atLimit = kBranch + NameFor(kLimit);
  const std::vector<SCase> cases = {
      {"limit - 1, an item", belowLimit, S_OK, VT_R8},
      {"limit, an item", atLimit, S_OK, VT_I4},
      // Below the branch just resolved, where its path is offered without a parse.
      {"limit + 1", atLimit + L"a", OPC_E_INVALIDITEMID, VT_EMPTY},
      {"limit, no item", std::wstring(kLimit, L'b'), OPC_E_UNKNOWNITEMID, VT_EMPTY},
      {"far over", std::wstring(1000000, L'a'), OPC_E_INVALIDITEMID, VT_EMPTY},
      {"empty", L"", OPC_E_INVALIDITEMID, VT_EMPTY},
      {"not terminated within the limit", L"", OPC_E_INVALIDITEMID, VT_EMPTY, true},
      // After the refused ones, the branch path remembered must not answer for them.
      {"limit after the refused", atLimit, S_OK, VT_I4},
  };
  std::vector<OPCITEMDEF> definitions(cases.size());
  for (size_t index = 0; index < cases.size(); ++index) {
    definitions[index].szAccessPath = const_cast<LPWSTR>(L"");
    definitions[index].szItemID =
        cases[index].unterminated ? unterminated.get() : const_cast<LPWSTR>(cases[index].itemID.c_str());
    definitions[index].bActive = TRUE;
    definitions[index].hClient = static_cast<OPCHANDLE>(index);
  }
  for (const bool validate : {true, false}) {
    SCOPED_TRACE(validate ? "ValidateItems" : "AddItems");
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = validate ? m_group->ValidateItems(static_cast<DWORD>(cases.size()), definitions.data(), FALSE,
                                                         &results, &errors)
                                : m_group->AddItems(static_cast<DWORD>(cases.size()), definitions.data(), &results,
                                                    &errors);
    ASSERT_EQ(hr, S_FALSE);
    for (size_t index = 0; index < cases.size(); ++index) {
      SCOPED_TRACE(cases[index].name);
      EXPECT_EQ(errors[index], cases[index].error);
      EXPECT_EQ(results[index].vtCanonicalDataType, cases[index].type);
      EXPECT_EQ(results[index].hServer != 0, !validate && cases[index].error == S_OK);
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
  }
  // The added items keep their IDs whole.
  EXPECT_EQ(AddedItemIDs(), (std::vector<std::wstring>{belowLimit, atLimit, atLimit}));
}

// The tree's spelling makes the tag, the client's stays the item's, whether the ID was parsed in
// full or found below the branch resolved just before.
TEST_F(ItemIDLengthTest, ItemsSpelledOtherwiseShareTheTagOfTheTreesSpelling) {
  const std::wstring tree = kBranch + NameFor(kLimit);
  std::wstring upper = tree, branchUpper = tree;
  for (size_t index = kBranch.size(); index < upper.size(); ++index) upper[index] = L'A';
  for (size_t index = 0; index + 1 < kBranch.size(); ++index) branchUpper[index] = std::towupper(tree[index]);
  const std::vector<std::wstring> spellings = {tree, upper, branchUpper, tree, upper};
  std::vector<OPCITEMDEF> definitions(spellings.size());
  for (size_t index = 0; index < spellings.size(); ++index) {
    definitions[index].szAccessPath = const_cast<LPWSTR>(L"");
    definitions[index].szItemID = const_cast<LPWSTR>(spellings[index].c_str());
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_group->AddItems(static_cast<DWORD>(spellings.size()), definitions.data(), &results, &errors), S_OK);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);

  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  CComPtr<IKeldaScanner> scanner;
  ASSERT_EQ(component->GetScanner(&scanner), S_OK);
  CComPtr<IKeldaTag> tag;
  ASSERT_EQ(scanner->LookupTag(L"", tree.c_str(), &tag), S_OK);
  LONG clients = 0;
  tag->AddClientRef(0, &clients);
  EXPECT_EQ(clients, static_cast<LONG>(spellings.size()));
  CComPtr<IKeldaTag> misspelt;
  EXPECT_NE(scanner->LookupTag(L"", upper.c_str(), &misspelt), S_OK);

  std::vector<std::wstring> expected = spellings;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(AddedItemIDs(), expected);
}

}  // namespace
}  // namespace quarnel::test
