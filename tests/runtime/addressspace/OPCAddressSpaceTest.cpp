/*
 * Pins down what COPCAddressSpace answers when nothing is overridden, and how the position objects
 * it hands out are created, cloned and freed. The fixture builds a new address space for each test
 * and records how many branch and leaf positions are alive. Teardown compares the counts again, so
 * a test has to free the positions it makes or it fails there, even if its own checks pass.
 */
#include "runtime/addressspace/OPCAddressSpace.h"

#include <gtest/gtest.h>

#include "runtime/core/util/Counters.h"

namespace {

class CPlainAddressSpace : public COPCAddressSpace {};

class OPCAddressSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CComObject<CPlainAddressSpace>::CreateInstance(&m_object), S_OK);
    // CreateInstance returns the object with a reference count of zero, so this assignment takes
    // the first reference. m_object owns nothing and is valid only while m_space holds on.
    m_space = m_object;
    m_branchesBefore = ObjectCount(kObjectBranchPos).Live();
    m_leavesBefore = ObjectCount(kObjectLeafPos).Live();
  }
  void TearDown() override {
    // m_space is released after TearDown, when the fixture is destroyed, so the counts are
    // compared while the address space is still alive.
    EXPECT_EQ(ObjectCount(kObjectBranchPos).Live(), m_branchesBefore);
    EXPECT_EQ(ObjectCount(kObjectLeafPos).Live(), m_leavesBefore);
  }

  CComObject<CPlainAddressSpace>* m_object = nullptr;
  CComPtr<IKeldaAddressSpace> m_space;
  DWORD m_branchesBefore = 0;
  DWORD m_leavesBefore = 0;
};

TEST_F(OPCAddressSpaceTest, AClassThatReplacesNothingHasAnEmptyNamespace) {
  // A non-null marker that is never dereferenced: the null check below passes only if the failing
  // call cleared its output.
  COPCTreePos* position = reinterpret_cast<COPCTreePos*>(1);
  EXPECT_EQ(m_object->FirstBranchPosition(nullptr, &position), OPC_E_NOBUFFERING);
  EXPECT_EQ(position, nullptr);
  EXPECT_EQ(m_object->NextBranchPosition(nullptr, &position), OPC_E_NOBUFFERING);
  EXPECT_EQ(m_object->FirstLeafPosition(nullptr, &position), OPC_E_NOBUFFERING);
  EXPECT_EQ(m_object->NextLeafPosition(nullptr, &position), OPC_E_NOBUFFERING);
  EXPECT_EQ(m_object->FindBranchPosition(nullptr, L"A", &position), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(m_object->FindLeafPosition(nullptr, L"A", &position), OPC_E_UNKNOWNITEMID);

  OPCNAMESPACETYPE organization = OPC_NS_FLAT;
  ASSERT_EQ(m_space->QueryOrganization(&organization), S_OK);
  EXPECT_EQ(organization, OPC_NS_HIERARCHIAL);
  EXPECT_EQ(m_space->QueryReserved(), S_FALSE);
  DWORD value = 0;
  ASSERT_EQ(m_object->GetLeafFlags(nullptr, 0, &value), S_OK);
  EXPECT_EQ(value, 2U);
  ASSERT_EQ(m_object->GetLeafAccessRights(nullptr, &value), S_OK);
  EXPECT_EQ(value, 3U);
  VARTYPE type = VT_EMPTY;
  ASSERT_EQ(m_object->GetLeafDataType(nullptr, FALSE, &type), S_OK);
  EXPECT_EQ(type, VT_BSTR);
  float rate = 0.0F;
  ASSERT_EQ(m_object->GetLeafScanRate(nullptr, &rate), S_OK);
  EXPECT_EQ(rate, 2.0F);
  LPWSTR text = nullptr;
  EXPECT_EQ(m_object->GetBranchDelegatedText(nullptr, &text), E_NOTIMPL);
  EXPECT_EQ(m_object->UnusedEntry(0, 0), E_FAIL);

  LPWSTR name = nullptr;
  LPWSTR rest = nullptr;
  // The default does not split at the dot: the whole "A.B" comes back as the name. Both strings
  // belong to the caller.
  ASSERT_EQ(m_object->SplitBranchComponent(nullptr, L"A.B", &name, &rest), S_OK);
  EXPECT_STREQ(name, L"A.B");
  EXPECT_STREQ(rest, L"");
  CoTaskMemFree(name);
  CoTaskMemFree(rest);
}

TEST_F(OPCAddressSpaceTest, NamesMatchPatternsWithCase) {
  EXPECT_EQ(m_space->MatchName(L"Tank1", L"Tank#"), S_OK);
  // Only the case of the first letter differs. S_FALSE is a success code, so SUCCEEDED could not
  // tell this result from a match.
  EXPECT_EQ(m_space->MatchName(L"tank1", L"Tank#"), S_FALSE);
}

TEST_F(OPCAddressSpaceTest, EveryPositionIsCountedUntilFreedPathsIncluded) {
  COPCBranchPos* root = nullptr;
  ASSERT_EQ(m_space->GetRootPos(&root), S_OK);
  EXPECT_EQ(m_space->IsRootPos(root), S_OK);
  COPCTreePos* treePosition = reinterpret_cast<COPCTreePos*>(1);
  ASSERT_EQ(m_space->GetBranchTreePosition(root, &treePosition), S_OK);
  EXPECT_EQ(treePosition, nullptr);

  COPCBranchPos* item = nullptr;
  ASSERT_EQ(m_object->NewItemBranchPos(root, nullptr, nullptr, &item), S_OK);
  EXPECT_EQ(m_space->IsRootPos(item), S_FALSE);
  // The root answers S_OK with a null tree position, whereas an item's branch position, like the
  // property leaf below, refuses with E_FAIL.
  EXPECT_EQ(m_space->GetBranchTreePosition(item, &treePosition), E_FAIL);
  COPCLeafPos* property = nullptr;
  ASSERT_EQ(m_object->NewPropertyLeafPos(item, 102, &property), S_OK);
  EXPECT_EQ(m_space->GetLeafTreePosition(property, &treePosition), E_FAIL);
  COPCLeafPos* propertyClone = nullptr;
  ASSERT_EQ(m_space->CloneLeafPos(property, &propertyClone), S_OK);
  EXPECT_EQ(propertyClone->propertyId, 102U);
  COPCBranchPos* parent = nullptr;
  ASSERT_EQ(m_space->GetLeafPosParent(propertyClone, &parent), S_OK);
  // The parent comes back as the very pointer the leaf was made under, not a copy: the branch
  // count stays at two, root and item, and parent is not freed separately.
  EXPECT_EQ(parent, item);
  EXPECT_EQ(ObjectCount(kObjectBranchPos).Live(), m_branchesBefore + 2);
  EXPECT_EQ(ObjectCount(kObjectLeafPos).Live(), m_leavesBefore + 2);

  auto** path = static_cast<COPCBranchPos**>(CoTaskMemAlloc(3 * sizeof(COPCBranchPos*)));
  ASSERT_NE(path, nullptr);
  path[0] = root;
  path[1] = item;
  // The clone is a third branch position of its own, so the array holds three distinct ones and
  // FreePositionArray frees each once.
  ASSERT_EQ(m_space->CloneBranchPos(item, &path[2]), S_OK);
  EXPECT_EQ(m_space->FreeLeafPos(property), S_OK);
  EXPECT_EQ(m_space->FreeLeafPos(propertyClone), S_OK);
  m_object->FreePositionArray(3, path);
}

TEST_F(OPCAddressSpaceTest, ItemLeavesAnswerFromTheTreePropertyLeavesFromTheTable) {
  ASSERT_EQ(m_space->Initialize(), S_OK);
  COPCBranchPos* root = nullptr;
  ASSERT_EQ(m_space->GetRootPos(&root), S_OK);
  COPCLeafPos* leaf = nullptr;
  // Made with a null tree position, so the answers below equal the defaults that the first test
  // reads with nullptr.
  ASSERT_EQ(m_object->NewLeafPos(root, nullptr, &leaf), S_OK);
  COPCBranchPos* item = nullptr;
  ASSERT_EQ(m_object->NewItemBranchPos(root, nullptr, nullptr, &item), S_OK);
  COPCLeafPos* property = nullptr;
  ASSERT_EQ(m_object->NewPropertyLeafPos(item, 102, &property), S_OK);

  DWORD rights = 0;
  EXPECT_EQ(m_space->GetLeafPosAccessRights(leaf, &rights), S_OK);
  EXPECT_EQ(rights, 3U);
  VARTYPE type = VT_EMPTY;
  EXPECT_EQ(m_space->GetLeafPosDataType(leaf, FALSE, &type), S_OK);
  EXPECT_EQ(type, VT_BSTR);
  float rate = 0.0F;
  EXPECT_EQ(m_space->GetLeafPosScanRate(leaf, &rate), S_OK);
  EXPECT_EQ(rate, 2.0F);
  LONG euType = -1;
  EXPECT_EQ(m_space->GetLeafPosEUType(leaf, &euType), S_OK);
  EXPECT_EQ(euType, 0);
  VARIANT info;
  // Only vt is set, to a type that owns no memory, so VT_EMPTY afterwards shows that the call
  // wrote the result.
  info.vt = VT_I4;
  EXPECT_EQ(m_space->GetLeafPosEUInfo(leaf, &info), S_OK);
  EXPECT_EQ(info.vt, VT_EMPTY);

  // rights still holds 3 and type VT_BSTR from the item leaf, so the different values expected
  // here must come from these calls.
  EXPECT_EQ(m_space->GetLeafPosAccessRights(property, &rights), S_OK);
  EXPECT_EQ(rights, static_cast<DWORD>(OPC_READABLE));
  EXPECT_EQ(m_space->GetLeafPosDataType(property, TRUE, &type), S_OK);
  EXPECT_EQ(type, VT_R8);
  // Reset because the property's expected rate equals the leaf's: a leftover 2.0 would pass even
  // if nothing were written.
  rate = 0.0F;
  EXPECT_EQ(m_space->GetLeafPosScanRate(property, &rate), S_OK);
  EXPECT_EQ(rate, 2.0F);
  // A null position gives E_INVALIDARG, a null output pointer E_POINTER.
  EXPECT_EQ(m_space->GetLeafPosDataType(nullptr, FALSE, &type), E_INVALIDARG);
  EXPECT_EQ(m_space->GetLeafPosScanRate(leaf, nullptr), E_POINTER);

  EXPECT_EQ(m_space->FreeLeafPos(property), S_OK);
  EXPECT_EQ(m_space->FreeLeafPos(leaf), S_OK);
  EXPECT_EQ(m_space->FreeBranchPos(item), S_OK);
  EXPECT_EQ(m_space->FreeBranchPos(root), S_OK);
}

}  // namespace
