#pragma once
// A memory address space built directly through the node operations that the loaders use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/addressspace/OPCMemoryAS.h"
#include "tests/runtime/addressspace/TreeTestSupport.h"

namespace quarnel::test {

// Keeps the error reports instead of tracing them.
class CReportingMemoryAS : public COPCMemoryAS {
 public:
  std::vector<std::wstring> reports;

 protected:
  void WriteReport(LPCWSTR text) override { reports.emplace_back(text); }
};

class MemoryASTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNamesCaseSensitive(0);
    ASSERT_EQ(CComObject<CReportingMemoryAS>::CreateInstance(&m_as), S_OK);
    m_hold = static_cast<IKeldaMemoryAS*>(m_as);
    ASSERT_EQ(m_as->Initialize(), S_OK);
    CComPtr<IKeldaMemoryRoot> root;
    ASSERT_EQ(m_as->GetRoot(&root), S_OK);
    m_root = CComQIPtr<IKeldaMemoryBranch>(root);
  }

  // Adds a folder or a leaf under parent (the root for null) and answers it.
  CComPtr<IKeldaMemoryBranch> Folder(IKeldaMemoryBranch* parent, LPCWSTR name) {
    CComPtr<IKeldaMemoryBranch> folder = MakeFolder(name);
    EXPECT_EQ((parent != nullptr ? parent : m_root.p)->AddBranch(folder), S_OK);
    return folder;
  }
  template <class T = COPCMemoryLightLeaf>
  CComPtr<IKeldaMemoryLeaf> Leaf(IKeldaMemoryBranch* parent, LPCWSTR name) {
    CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<T, IKeldaMemoryLeaf>(name);
    EXPECT_EQ((parent != nullptr ? parent : m_root.p)->AddLeaf(leaf), S_OK);
    return leaf;
  }

  // The canonical item ID, or the failure.
  HRESULT Resolve(LPCWSTR itemID, std::wstring* canonical = nullptr) {
    LPWSTR text = nullptr;
    DWORD property = 0;
    const HRESULT hr = m_as->ResolveItemID(itemID, &text, &property);
    std::wstring resolved = WStringFromTaskMem(text);
    if (canonical != nullptr) *canonical = resolved;
    return hr;
  }

  CComObject<CReportingMemoryAS>* m_as = nullptr;
  CComPtr<IKeldaMemoryAS> m_hold;
  CComPtr<IKeldaMemoryBranch> m_root;
};

}  // namespace quarnel::test
