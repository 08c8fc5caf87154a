// Item IDs: the accepted and refused forms, their resolution to positions and the canonical IDs.
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>

#include "platform/kernel/text.h"
#include "runtime/addressspace/TaskMemText.h"

#include "tests/runtime/addressspace/MemoryASTestSupport.h"

namespace quarnel::test {
namespace {

class ItemIDTest : public MemoryASTest {
 protected:
  void SetUp() override {
    MemoryASTest::SetUp();
    CComPtr<IKeldaMemoryBranch> a = Folder(nullptr, L"A");
    Leaf(a, L"B");
    Folder(a, L"C");
    Folder(a, L"B");  // a branch of the same name as the item B
    Leaf(Folder(a, L"x"), L"y");
    Leaf(a, L"1st");
    Leaf(a, L" x");
    Leaf(a, L"(p)_-q");
    Leaf(nullptr, L"Top");
  }

  HRESULT ParseItem(LPCWSTR itemID) {
    DWORD count = 0;
    COPCBranchPos** path = nullptr;
    COPCLeafPos* leaf = nullptr;
    std::wstring copy = itemID;
    const HRESULT hr = m_as->ParseItemPath(copy.data(), &count, &path, &leaf);
    if (SUCCEEDED(hr)) {
      EXPECT_NE(leaf, nullptr);
      m_as->FreeLeafPos(leaf);
      m_as->FreePositionArray(count, path);
    } else {
      EXPECT_EQ(path, nullptr);
      EXPECT_EQ(leaf, nullptr);
    }
    return hr;
  }
};

TEST_F(ItemIDTest, AcceptedAndRefusedForms) {
  struct Case {
    LPCWSTR itemID;
    HRESULT parse;      // ParseItemPath / ResolveItemID
    LPCWSTR canonical;  // when accepted
  };
  const Case cases[] = {
      {L"A.B", S_OK, L"A.B"},                 // the item wins over the branch of the same name
      {L"a.b", S_OK, L"A.B"},                 // names compare without case; the tree's spelling comes back
      {L"Top", S_OK, L"Top"},                 // below the root there is no separator
      {L"A.1st", S_OK, L"A.1st"},             // a name may start with a digit,
      {L"A. x", S_OK, L"A. x"},               // a blank
      {L"A.(p)_-q", S_OK, L"A.(p)_-q"},       // or a bracket
      {L"", OPC_E_INVALIDITEMID, nullptr},    // empty
      {L"A", OPC_E_UNKNOWNITEMID, nullptr},   // names a branch
      {L"A.C", OPC_E_UNKNOWNITEMID, nullptr}, // names a branch
      {L"A..B", OPC_E_UNKNOWNITEMID, nullptr},
      {L"A.", OPC_E_UNKNOWNITEMID, nullptr},
      {L".A", OPC_E_UNKNOWNITEMID, nullptr},
      {L".Top", OPC_E_UNKNOWNITEMID, nullptr},
      {L"A.x/y", OPC_E_UNKNOWNITEMID, nullptr},  // splits into A and x, then fails on /y
      {L"A.x.y", S_OK, L"A.x.y"},
      {L"A.B!", OPC_E_UNKNOWNITEMID, nullptr},    // characters outside the name sets
      {L"A.\u00c4", OPC_E_UNKNOWNITEMID, nullptr},
      {L"A.B\t", OPC_E_UNKNOWNITEMID, nullptr},
      {L"A.Nothing", OPC_E_UNKNOWNITEMID, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item ID \"" << platform::text::ToUtf8(c.itemID) << "\"");
    EXPECT_EQ(ParseItem(c.itemID), c.parse);
    std::wstring canonical;
    EXPECT_EQ(Resolve(c.itemID, &canonical), c.parse);
    if (c.canonical != nullptr) {
      EXPECT_EQ(canonical, c.canonical);
    }
  }
}

TEST_F(ItemIDTest, TheComponentParserAnswersItsOwnCodes) {
  struct Case {
    LPCWSTR text;
    LPCWSTR lead;
    LPCWSTR suffix;
    HRESULT expected;
    LPCWSTR name;
    LPCWSTR rest;
  };
  const Case cases[] = {
      {L".B.C", L".", L"", S_OK, L"B", L".C"},
      {L"B", L"", L"", S_OK, L"B", L""},
      {L"B.C", L".", L"", E_FAIL, nullptr, nullptr},           // no separator
      {L"", L".", L"", E_FAIL, nullptr, nullptr},              // shorter than the separator
      {L"..B", L".", L"", OPC_E_INVALIDITEMID, nullptr, nullptr},  // empty name
      {L".!B", L".", L"", OPC_E_INVALIDITEMID, nullptr, nullptr},  // no valid first character
      {L".[B]rest", L".[", L"]", S_OK, L"B", L"rest"},
      {L".[B", L".[", L"]", OPC_E_INVALIDITEMID, nullptr, nullptr},  // no suffix
      {L".[B.x]", L".[", L"]", OPC_E_INVALIDITEMID, nullptr, nullptr},  // "." inside the name
  };
  CTaskMemText first, chars;
  ASSERT_EQ(m_as->GetNameFirstChars(&first.p), S_OK);
  ASSERT_EQ(m_as->GetNameChars(&chars.p), S_OK);
  EXPECT_EQ(std::wcslen(chars.p), 67u);
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::text::ToUtf8(c.text));
    LPWSTR name = nullptr;
    LPWSTR rest = nullptr;
    EXPECT_EQ(m_as->ParseComponent(c.text, c.lead, first.p, chars.p, c.suffix, TRUE, &name, &rest), c.expected);
    if (c.name != nullptr) {
      EXPECT_EQ(WStringFromTaskMem(name), c.name);
      EXPECT_EQ(WStringFromTaskMem(rest), c.rest);
    } else {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(rest, nullptr);
    }
  }
}

// The parse splits tree components in place; it must split as the copying split does.
TEST_F(ItemIDTest, TheInPlaceSplitAgreesWithTheCopyingSplit) {
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  ASSERT_EQ(m_as->ResolveBranchPath(L"A", &count, &path), S_OK);  // the root, then A
  const LPCWSTR texts[] = {L"A.x",  L".A",  L"A",   L"",       L"(p)_-q.r", L" x", L"1st",
                           L".B.C", L"..B", L".!B", L"B.C",    L".",        L"Top", L"A/x"};
  for (DWORD level = 0; level < count; ++level) {
    for (const LPCWSTR text : texts) {
      for (const bool asBranch : {true, false}) {
        SCOPED_TRACE(platform::text::ToUtf8(text) + (asBranch ? " branch" : " leaf") + " level " +
                     std::to_string(level));
        CTaskMemText name, rest;
        const HRESULT copied = asBranch ? m_as->SplitBranchComponentAt(path[level], text, &name.p, &rest.p)
                                        : m_as->SplitLeafComponentAt(path[level], text, &name.p, &rest.p);
        std::wstring inPlaceName;
        size_t consumed = 0;
        EXPECT_EQ(m_as->SplitComponentInPlace(path[level], text, asBranch, &inPlaceName, &consumed), copied);
        if (SUCCEEDED(copied)) {
          EXPECT_EQ(inPlaceName, name.Text());
          EXPECT_STREQ(text + consumed, rest.Text());
        }
      }
    }
  }
  m_as->FreePositionArray(count, path);
}

TEST_F(ItemIDTest, BranchPathsAndTheirCodes) {
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  ASSERT_EQ(m_as->ResolveBranchPath(L"", &count, &path), S_OK);  // the root alone
  EXPECT_EQ(count, 1u);
  m_as->FreePositionArray(count, path);
  ASSERT_EQ(m_as->ResolveBranchPath(L"A.x", &count, &path), S_OK);
  EXPECT_EQ(count, 3u);
  m_as->FreePositionArray(count, path);
  EXPECT_EQ(m_as->ResolveBranchPath(L"A.Nothing", &count, &path), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(m_as->ResolveBranchPath(L"A..x", &count, &path), OPC_E_INVALIDITEMID);
  EXPECT_EQ(m_as->ResolveBranchPath(L"A/x", &count, &path), E_FAIL);
  EXPECT_EQ(path, nullptr);

  CComPtr<IKeldaMemoryBranch> branch;
  EXPECT_EQ(m_as->FindBranch(L"A.x", &branch), S_OK);
  CComPtr<IKeldaMemoryLeaf> leaf;
  EXPECT_EQ(m_as->FindLeaf(L"A.C", &leaf), OPC_E_UNKNOWNITEMID);
  branch.Release();
  // An item used as a branch is not a branch of the tree.
  EXPECT_EQ(m_as->FindBranch(L"Top", &branch), E_FAIL);
}

// Paths deeper than usual and names about as long as what a parse keeps on the stack resolve as
// short ones do: every level in the path, the tree's spelling in the canonical ID.
TEST_F(ItemIDTest, DeepPathsAndLongNamesResolveLikeShortOnes) {
  const size_t lengths[] = {1, 62, 63, 64, 65, 200, 3, 63, 64, 9, 1, 127, 128};
  CComPtr<IKeldaMemoryBranch> folder;
  std::wstring branchID, typed;
  for (size_t level = 0; level < std::size(lengths); ++level) {
    std::wstring name(lengths[level], static_cast<wchar_t>(L'A' + level));
    folder = Folder(folder, name.c_str());
    branchID += (level == 0 ? L"" : L".") + name;
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    typed += (level == 0 ? L"" : L".") + name;
  }
  const std::wstring leafName(70, L'Z');
  Leaf(folder, leafName.c_str());
  const std::wstring itemID = branchID + L"." + leafName;
  typed += L"." + std::wstring(70, L'z');

  EXPECT_EQ(ParseItem(typed.c_str()), S_OK);
  std::wstring canonical;
  EXPECT_EQ(Resolve(typed.c_str(), &canonical), S_OK);
  EXPECT_EQ(canonical, itemID);
  EXPECT_EQ(Resolve((branchID + L"." + std::wstring(69, L'Z')).c_str()), OPC_E_UNKNOWNITEMID);

  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  ASSERT_EQ(m_as->ResolveBranchPath(typed.substr(0, typed.rfind(L'.')).c_str(), &count, &path), S_OK);
  EXPECT_EQ(count, std::size(lengths) + 1);  // the root, then each level
  for (DWORD index = 1; index < count; ++index) EXPECT_EQ(path[index]->parent, path[index - 1]);
  m_as->FreePositionArray(count, path);
}

TEST_F(ItemIDTest, OverlongItemIDsAreRefusedBeforeParsing) {
  std::wstring limit(COPCAddressSpace::kMaxItemIDLength, L'a');
  EXPECT_EQ(Resolve(limit.c_str()), OPC_E_UNKNOWNITEMID);  // parsed: no such item
  const std::wstring million(1000000, L'a');
  EXPECT_EQ(Resolve(million.c_str()), OPC_E_INVALIDITEMID);
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  EXPECT_EQ(m_as->ResolveBranchPath(million.c_str(), &count, &path), OPC_E_INVALIDITEMID);
  std::wstring copy = million;
  COPCLeafPos* leaf = nullptr;
  EXPECT_EQ(m_as->ParseItemPath(copy.data(), &count, &path, &leaf), OPC_E_INVALIDITEMID);
}

TEST_F(ItemIDTest, RemovedItemsAreNotFoundAndTagsNeedAnItemOfTheTree) {
  CComPtr<IKeldaMemoryLeaf> leaf;
  ASSERT_EQ(m_as->FindLeaf(L"A.1st", &leaf), S_OK);
  EXPECT_EQ(leaf->Invalidate(0, 1), S_OK);
  EXPECT_EQ(Resolve(L"A.1st"), OPC_E_UNKNOWNITEMID);
  IKeldaTag* tag = nullptr;
  EXPECT_EQ(m_as->CreateTag(nullptr, L"", L"A.1st", &tag), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(m_as->CreateTag(nullptr, L"", L"", &tag), OPC_E_INVALIDITEMID);
  EXPECT_EQ(tag, nullptr);
}

}  // namespace
}  // namespace quarnel::test
