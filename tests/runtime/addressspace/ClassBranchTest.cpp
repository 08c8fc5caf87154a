// Class branches: the registry by (name, id), and children shared by every branch linked to one.
#include "tests/runtime/addressspace/MemoryASTestSupport.h"

namespace quarnel::test {
namespace {

// Tests the registry of class branches and what linking an ordinary branch to one changes when
// item IDs are resolved. Class branches are registered on the fixture's address space under a name
// and an id, given children like a plain branch, and then linked to device or folder branches. A
// lookup by item ID passes through the link, while a direct lookup on the branch does not.
// Registration also runs attach hooks and ties the class branch to the address space until it is
// unregistered.
class ClassBranchTest : public MemoryASTest {
 protected:
  // Returns the new class branch even when the registration is refused, so a caller that keeps the
  // result must also pass the code it expects.
  CComPtr<IKeldaClassBranch> Register(LPCWSTR name, LONG id, HRESULT expected = S_OK) {
    CComQIPtr<IKeldaClassBranch> classBranch(MakeClassBranch(L""));
    EXPECT_EQ(m_as->RegisterClassBranch(name, id, classBranch), expected);
    return classBranch;
  }
  static CComPtr<IKeldaMemoryBranch> AsBranch(IKeldaClassBranch* classBranch) {
    return CComQIPtr<IKeldaMemoryBranch>(classBranch);
  }
};

// Counts the attach hooks it runs; the second one can be made to fail.
class CHookedClassBranch : public COPCClassBranch {
 public:
  // Succeeds so that the attach goes on to the second hook, the one that can refuse.
  HRESULT OnAttach1() override {
    ++attached;
    return S_OK;
  }
  HRESULT OnAttach2() override { return secondFails ? E_ACCESSDENIED : S_OK; }
  int attached = 0;
  bool secondFails = false;
};

TEST_F(ClassBranchTest, RegistryKeysAreExactNameAndId) {
  CComPtr<IKeldaClassBranch> first = Register(L"Template1FoldersRoot", 7);
  // Name and id together form the key: this pair is taken, while the next two calls differ in one
  // half each and are accepted.
  Register(L"Template1FoldersRoot", 7, E_FAIL);
  Register(L"Template1FoldersRoot", 8);
  Register(L"Template2FoldersRoot", 7);

  CComPtr<IKeldaClassBranch> found;
  ASSERT_EQ(m_as->GetClassBranch(L"Template1FoldersRoot", 7, &found), S_OK);
  EXPECT_EQ(found, first);  // the first registration stays
  // The address-of operator of CComPtr expects an empty pointer, so it is released before each
  // reuse as an out parameter.
  found.Release();
  // Not subject to the case rule of node names.
  EXPECT_EQ(m_as->GetClassBranch(L"template1foldersroot", 7, &found), E_FAIL);
  EXPECT_EQ(m_as->GetClassBranch(L"Template1FoldersRoot", 9, &found), E_FAIL);

  // A missing key gives E_INVALIDARG here but E_FAIL from GetClassBranch.
  EXPECT_EQ(m_as->UnregisterClassBranch(L"Template1FoldersRoot", 9), E_INVALIDARG);
  EXPECT_EQ(m_as->UnregisterClassBranch(L"Template2FoldersRoot", 7), S_OK);
  EXPECT_EQ(m_as->UnregisterClassBranch(L"Template2FoldersRoot", 7), E_INVALIDARG);
  EXPECT_EQ(m_as->GetClassBranch(L"Template2FoldersRoot", 7, &found), E_FAIL);
}

TEST_F(ClassBranchTest, RegisteringAttachesAndUnregisteringDetaches) {
  CComObject<CHookedClassBranch>* hooked = nullptr;
  ASSERT_EQ(CComObject<CHookedClassBranch>::CreateInstance(&hooked), S_OK);
  // CreateInstance hands out an object with no reference counted yet. This pointer takes the first
  // one and keeps the raw pointer usable to the end of the test.
  CComPtr<IKeldaClassBranch> held(hooked);
  hooked->secondFails = true;
  // The error of the second hook becomes the result of the registration, after the first hook has
  // run once.
  EXPECT_EQ(m_as->RegisterClassBranch(L"", 0x7FFFFFFE, held), E_ACCESSDENIED);
  EXPECT_EQ(hooked->attached, 1);
  CComPtr<IKeldaClassBranch> found;
  EXPECT_EQ(m_as->GetClassBranch(L"", 0x7FFFFFFE, &found), S_OK);  // stays registered

  CComPtr<IKeldaMemoryAS> owner;
  // The failed hook does not undo the tie to the address space either. Only unregistering clears
  // it, after which the call still succeeds but yields null.
  EXPECT_EQ(hooked->GetAddressSpace(&owner), S_OK);
  EXPECT_EQ(owner.p, static_cast<IKeldaMemoryAS*>(m_as));
  owner.Release();
  EXPECT_EQ(m_as->UnregisterClassBranch(L"", 0x7FFFFFFE), S_OK);
  EXPECT_EQ(hooked->GetAddressSpace(&owner), S_OK);
  EXPECT_EQ(owner, nullptr);
}

TEST_F(ClassBranchTest, OneSubtreeResolvesUnderEveryLinkedBranchAndOwnChildrenWin) {
  CComPtr<IKeldaClassBranch> classBranch = Register(L"Template1FoldersRoot", 7);
  CComPtr<IKeldaMemoryBranch> shared = AsBranch(classBranch);
  // The children go into the class branch itself, before any link exists. Device and folder later
  // see these same objects, not copies.
  CComPtr<IKeldaMemoryLeaf> level = Leaf(shared, L"Level");
  CComPtr<IKeldaMemoryLeaf> templateOwn = Leaf(shared, L"Own");
  Leaf(Folder(shared, L"Sub"), L"Deep");

  CComPtr<IKeldaMemoryBranch> device = Folder(Folder(nullptr, L"Port1"), L"Device1");
  CComPtr<IKeldaMemoryBranch> folder = Folder(nullptr, L"Area");
  // Only the device gets a child of its own called Own. The folder has none, so the same name
  // leads to different leaves below the two.
  CComPtr<IKeldaMemoryLeaf> deviceOwn = Leaf(device, L"Own");
  EXPECT_EQ(m_as->LinkClassBranch(device, L"Template1FoldersRoot", 7), S_OK);
  EXPECT_EQ(m_as->LinkClassBranch(folder, L"Template1FoldersRoot", 7), S_OK);
  // Id 8 was never registered, so the call fails, and the lookups of Area.Level below show that
  // the earlier link to id 7 still works.
  EXPECT_EQ(m_as->LinkClassBranch(folder, L"Template1FoldersRoot", 8), E_FAIL);  // keeps its link

  for (LPCWSTR itemID : {L"Port1.Device1.Level", L"Area.Level"}) {
    CComPtr<IKeldaMemoryLeaf> found;
    ASSERT_EQ(m_as->FindLeaf(itemID, &found), S_OK) << itemID;
    EXPECT_EQ(found, level);  // the same object under both item IDs
    std::wstring canonical;
    EXPECT_EQ(Resolve(itemID, &canonical), S_OK);
    EXPECT_EQ(canonical, itemID);
  }
  std::wstring canonical;
  // Names inside the shared subtree compare without case too, two levels below the link, and the
  // canonical ID takes the spelling of the tree.
  EXPECT_EQ(Resolve(L"area.sub.deep", &canonical), S_OK);
  EXPECT_EQ(canonical, L"Area.Sub.Deep");

  CComPtr<IKeldaMemoryLeaf> own;
  ASSERT_EQ(m_as->FindLeaf(L"Port1.Device1.Own", &own), S_OK);
  EXPECT_EQ(own, deviceOwn);
  own.Release();
  ASSERT_EQ(m_as->FindLeaf(L"Area.Own", &own), S_OK);
  EXPECT_EQ(own, templateOwn);
  // The direct lookup does not go through the link.
  own.Release();
  EXPECT_EQ(folder->GetLeaf(L"Level", &own), E_FAIL);

  // Unregistering leaves the links in place.
  EXPECT_EQ(m_as->UnregisterClassBranch(L"Template1FoldersRoot", 7), S_OK);
  EXPECT_EQ(Resolve(L"Area.Level"), S_OK);
  CComPtr<IKeldaClassBranch> linked;
  EXPECT_EQ(device->GetClassBranch(&linked), S_OK);
  EXPECT_EQ(linked, classBranch);
}

TEST_F(ClassBranchTest, AddLeafBuildsANamedTypedLeaf) {
  CComObject<COPCClassBranch>* classBranch = nullptr;
  ASSERT_EQ(CComObject<COPCClassBranch>::CreateInstance(&classBranch), S_OK);
  CComPtr<IKeldaClassBranch> held(classBranch);
  CComPtr<IKeldaMemoryLeaf> leaf;
  // The first type is the canonical one, read back with FALSE, and the second is the device type,
  // read back with TRUE. They differ here so that a swap would show.
  ASSERT_EQ(classBranch->AddLeaf(L"BaudRate", VT_I4, VT_I2, 1, &leaf), S_OK);
  VARTYPE canonical = VT_EMPTY, device = VT_EMPTY;
  LONG rights = 0;
  EXPECT_EQ(leaf->GetDataType(FALSE, &canonical), S_OK);
  EXPECT_EQ(leaf->GetDataType(TRUE, &device), S_OK);
  EXPECT_EQ(leaf->GetAccessRights(&rights), S_OK);
  EXPECT_EQ(canonical, VT_I4);
  EXPECT_EQ(device, VT_I2);
  EXPECT_EQ(rights, 1);
  CComPtr<IKeldaMemoryLeaf> found;
  EXPECT_EQ(classBranch->GetLeaf(L"BaudRate", &found), S_OK);
  EXPECT_EQ(found, leaf);
  // The out pointer is optional: the leaf is added even if the caller does not want it back.
  EXPECT_EQ(classBranch->AddLeaf(L"StopBits", VT_I2, VT_I2, 1, nullptr), S_OK);
}

}  // namespace
}  // namespace quarnel::test
