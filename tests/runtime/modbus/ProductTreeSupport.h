#pragma once
// A memory address space (of class Space) with the port-settings branch registered, into which tests
// hang product nodes as the row loaders do: owner first, then the row, then the parent.

#include <gtest/gtest.h>

#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/modbus/OPCPortClassBranch.h"
#include "runtime/modbus/QuarnelDevice.h"
#include "runtime/modbus/QuarnelPort.h"
#include "runtime/modbus/QuarnelTag.h"
#include "tests/runtime/modbus/EngineTestSupport.h"

namespace quarnel::test {

template <class Space>
class ProductTreeTestOf : public ::testing::Test {
 protected:
  void SetUp() override {
    m_as = MakeObject<Space>();
    ASSERT_EQ(m_as->Initialize(), S_OK);
    CComPtr<IKeldaMemoryRoot> root;
    ASSERT_EQ(m_as->GetRoot(&root), S_OK);
    m_root = CComQIPtr<IKeldaMemoryBranch>(root);
    m_settings = MakeObject<COPCPortClassBranch>();
    ASSERT_EQ(m_as->RegisterClassBranch(L"", kPortSettingsClassId, m_settings), S_OK);
  }

  // A node of class T filled from row and added under parent.
  template <class T, class Row>
  CComPtr<CComObject<T>> AddNode(IKeldaMemoryBranch* parent, const Row& row) {
    CComPtr<CComObject<T>> node = MakeObject<T>();
    node->SetAddressSpace(m_as);
    node->InitFromRecord(row);
    if constexpr (std::is_base_of_v<IKeldaMemoryLeaf, T>) {
      EXPECT_EQ(parent->AddLeaf(node), S_OK);
    } else {
      EXPECT_EQ(parent->AddBranch(node), S_OK);
    }
    return node;
  }

  // A product tag bound to the item of the path (it then owns the positions) and initialised on it.
  CComPtr<IKeldaTag> Tag(LPCWSTR itemID) {
    DWORD count = 0;
    COPCBranchPos** path = nullptr;
    COPCLeafPos* leaf = nullptr;
    EXPECT_EQ(m_as->ResolveItemPath(itemID, &count, &path, &leaf), S_OK) << itemID;
    auto tag = MakeObject<CQuarnelTag>();
    EXPECT_EQ(tag->BindLeaf(m_as, count, path, leaf), S_OK);
    EXPECT_EQ(tag->Initialize(m_as, count, path, leaf), S_OK);
    CoTaskMemFree(path);
    return CComPtr<IKeldaTag>(tag);
  }

  CComPtr<CComObject<Space>> m_as;
  CComPtr<IKeldaMemoryBranch> m_root;
  CComPtr<CComObject<COPCPortClassBranch>> m_settings;
};

using ProductTreeTest = ProductTreeTestOf<COPCMemoryAS>;

}  // namespace quarnel::test
