// The memory address space: its root, Clear, the load mode and the error report.
#include <atomic>
#include <string>
#include <thread>

#include "tests/runtime/addressspace/MemoryASTestSupport.h"

namespace quarnel::test {
namespace {

TEST_F(MemoryASTest, RootAfterInitializeAndItsEmptyItemID) {
  COPCTreePos* first = nullptr;
  // An empty level answers OPC_E_NOBUFFERING, the same code that ends a walk, while looking for a
  // certain name that is missing gives OPC_E_UNKNOWNITEMID.
  EXPECT_EQ(m_as->FirstBranchPosition(nullptr, &first), OPC_E_NOBUFFERING);
  LPWSTR itemID = nullptr;
  EXPECT_EQ(m_as->GetBranchItemID(nullptr, nullptr, &itemID), S_FALSE);
  EXPECT_EQ(WStringFromTaskMem(itemID), L"");
  EXPECT_EQ(m_as->FindBranchPosition(nullptr, L"Nothing", &first), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(m_as->FindLeafPosition(nullptr, L"Nothing", &first), OPC_E_UNKNOWNITEMID);
}

TEST_F(MemoryASTest, ClearRemovesEveryNodeBelowTheRootAndMayRunTwice) {
  CComPtr<IKeldaMemoryBranch> port = Folder(nullptr, L"Port1");
  CComPtr<IKeldaMemoryLeaf> item = Leaf(Folder(port, L"Device1"), L"Level");
  EXPECT_EQ(Resolve(L"Port1.Device1.Level"), S_OK);
  EXPECT_EQ(m_as->Clear(), S_OK);
  EXPECT_EQ(m_as->Clear(), S_OK);
  EXPECT_EQ(Resolve(L"Port1.Device1.Level"), OPC_E_UNKNOWNITEMID);
  DWORD flags = 0;
  // The test's own reference keeps the leaf alive after the tree has dropped it. A holder of such
  // a node learns from the flag that it was removed.
  EXPECT_EQ(item->GetStateFlags(&flags), S_OK);
  EXPECT_NE(flags & kStateRemoved, 0u);
  CComPtr<IKeldaMemoryRoot> root;
  EXPECT_EQ(m_as->GetRoot(&root), S_OK);
  EXPECT_NE(root, nullptr);
  // A tree loaded again after the clear is found.
  Leaf(Folder(nullptr, L"Port1"), L"Level");
  EXPECT_EQ(Resolve(L"Port1.Level"), S_OK);
}

TEST_F(MemoryASTest, WithoutARootClearAnswersNoInterfaceAndLoadingHasNoSource) {
  CComObject<COPCMemoryAS>* bare = nullptr;
  // Initialize is left out on purpose, since it is what creates the root.
  ASSERT_EQ(CComObject<COPCMemoryAS>::CreateInstance(&bare), S_OK);
  CComPtr<IKeldaMemoryAS> held(bare);
  EXPECT_EQ(bare->Clear(), E_NOINTERFACE);
  CComPtr<IKeldaMemoryRoot> root;
  EXPECT_EQ(bare->GetRoot(&root), S_OK);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(bare->SetLoadMode(1), S_OK);
  EXPECT_TRUE(FAILED(bare->LoadFromFile(L"/nonexistent.mdb")));
  EXPECT_EQ(bare->DBExchange(nullptr, 0, 0, 0), E_NOTIMPL);
}

TEST_F(MemoryASTest, ReportErrorCutsLongTextsAndTreatsArgumentsAsData) {
  // The argument contains percent signs. They must appear in the report as they are, which shows
  // that the finished text is not used as a format again.
  m_as->ReportError(nullptr, L"Failed loading rows in %ls (%d).", L"Devices %n%s", 5);
  ASSERT_EQ(m_as->reports.size(), 1u);
  EXPECT_EQ(m_as->reports[0], L"Failed loading rows in Devices %n%s (5).");

  const std::wstring longText(3 * COPCMemoryAS::kReportCapacity, L'x');
  m_as->ReportError(nullptr, L"<%ls>", longText.c_str());
  ASSERT_EQ(m_as->reports.size(), 2u);
  // The capacity includes the terminating null, so one character less remains. The text is cut at
  // the end, and the closing bracket is lost.
  EXPECT_EQ(m_as->reports[1].size(), COPCMemoryAS::kReportCapacity - 1);
  EXPECT_EQ(m_as->reports[1].substr(0, 3), L"<xx");
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

TEST_F(MemoryASTest, ResolutionBesideAReloadSeesEachNodeAsItIs) {
  // The class branch is registered with the address space and not added under the root, so it
  // outlasts each Clear and the loader only has to link it again.
  CComObject<COPCClassBranch>* shared = nullptr;
  ASSERT_EQ(CComObject<COPCClassBranch>::CreateInstance(&shared), S_OK);
  CComPtr<IKeldaClassBranch> classBranch(shared);
  ASSERT_EQ(m_as->RegisterClassBranch(L"Template1FoldersRoot", 1, classBranch), S_OK);
  ASSERT_EQ(shared->AddLeaf(L"Shared", VT_R8, VT_R8, 3, nullptr), S_OK);
  constexpr int kReloads = 200;
  std::atomic<bool> reloading{true};
  // Each round empties the tree and builds it anew, with the link as the last step. The reader may
  // therefore find no port, a device without Level, or Level without Shared.
  std::thread loader([&] {
    for (int i = 0; i < kReloads; ++i) {
      EXPECT_EQ(m_as->Clear(), S_OK);
      CComPtr<IKeldaMemoryBranch> device = Folder(Folder(nullptr, L"Port1"), L"Device1");
      Leaf(device, L"Level");
      EXPECT_EQ(m_as->LinkClassBranch(device, L"Template1FoldersRoot", 1), S_OK);
    }
    reloading = false;
  });
  while (reloading) {
    for (LPCWSTR itemID : {L"Port1.Device1.Level", L"Port1.Device1.Shared"}) {
      std::wstring canonical;
      const HRESULT hr = Resolve(itemID, &canonical);
      // Both answers are right at any moment of a reload. Any other code, or a canonical ID that
      // is incomplete, would mean that a half-built state was seen.
      ASSERT_TRUE(hr == S_OK || hr == OPC_E_UNKNOWNITEMID) << hr;
      if (hr == S_OK) {
        EXPECT_EQ(canonical, itemID);
      }
    }
  }
  // The loader must have finished before the final check, because only then is the tree sure to be
  // complete.
  loader.join();
  EXPECT_EQ(Resolve(L"Port1.Device1.Shared"), S_OK);  // the last load stays
}

}  // namespace
}  // namespace quarnel::test
