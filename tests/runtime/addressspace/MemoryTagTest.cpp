// The tags that the memory address space makes for its data items, alone and through the scanner.
#include <cmath>
#include <functional>
#include <tuple>

#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/addressspace/OPCMemoryTag.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/signals/ConversionFactory.h"
#include "runtime/core/tags/ResolvedItemPath.h"
#include "runtime/core/signals/SignalFactory.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/addressspace/MemoryASTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"
#include "tests/runtime/core/tags/ChannelTestSupport.h"
#include "tests/runtime/core/interfaces/ConfigurationRecordTestSupport.h"
#include "tests/runtime/core/tags/TagTestSupport.h"

namespace quarnel::test {
namespace {

// Answers the types of its leaves by position, which the tags' conversions need.
class CTypedMemoryAS : public CReportingMemoryAS {
 public:
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos* position, BOOL device, VARTYPE* type) override {
    return GetLeafDataType(position->leaf, device, type);
  }
};

// A memory address space with a data item COM1.Level (VT_R8) in it.
CComPtr<CComObject<CTypedMemoryAS>> MakeMemoryAS(CComPtr<IKeldaMemoryBranch>& folder, COPCMemoryDataItem*& item) {
  SetNamesCaseSensitive(0);
  CComObject<CTypedMemoryAS>* created = nullptr;
  EXPECT_EQ(CComObject<CTypedMemoryAS>::CreateInstance(&created), S_OK);
  CComPtr<CComObject<CTypedMemoryAS>> space(created);
  EXPECT_EQ(space->Initialize(), S_OK);
  CComPtr<IKeldaMemoryRoot> root;
  EXPECT_EQ(space->GetRoot(&root), S_OK);
  folder = MakeFolder(L"COM1");
  EXPECT_EQ(CComQIPtr<IKeldaMemoryBranch>(root)->AddBranch(folder), S_OK);
  CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"Level");
  EXPECT_EQ(leaf->SetDataType(FALSE, VT_R8), S_OK);
  EXPECT_EQ(folder->AddLeaf(leaf), S_OK);
  item = static_cast<COPCMemoryDataItem*>(leaf.p);
  return space;
}

class MemoryTagTest : public ::testing::Test {
 protected:
  MemoryTagTest() {
    m_as = MakeMemoryAS(m_folder, m_item);
    m_scanner = MakeObject<CChannelScanner>();
    SetId(m_folder.p, 10);
    SetId(m_item, 20);
  }
  template <class I>
  static void SetId(I* node, LONG id) {
    dynamic_cast<COPCMemoryNode*>(node)->SetId(id);
  }
  CComPtr<IKeldaConversion> Linear() {
    CTestRecord row;
    row.Set(L"Type", kConversionLinear).Set(L"Clamping", 0);
    row.Set(L"LowEU", 0).Set(L"HighEU", 100).Set(L"LowIR", 0).Set(L"HighIR", 4000);
    CComPtr<IKeldaConversion> conversion;
    EXPECT_EQ(CreateConversion(row, conversion), S_OK);
    return conversion;
  }
  CComPtr<IKeldaTag> Create(LPCWSTR itemID) {
    CComPtr<IKeldaTag> tag;
    EXPECT_EQ(m_as->CreateTag(m_scanner, L"path", itemID, &tag), S_OK);
    return tag;
  }
  static double Engineering(IKeldaTag* tag, LONG raw) {
    Var device;
    device->vt = VT_I4;
    device->lVal = raw;
    Var value;
    EXPECT_EQ(tag->ToEngineering(0, &device, &value), S_OK);
    return value->vt == VT_R8 ? value->dblVal : -1.0;
  }

  CComPtr<CComObject<CTypedMemoryAS>> m_as;
  CComPtr<CComObject<CChannelScanner>> m_scanner;
  CComPtr<IKeldaMemoryBranch> m_folder;
  COPCMemoryDataItem* m_item = nullptr;
};

TEST_F(MemoryTagTest, CreatedTagCarriesTheItemsSettingsAndItsBranchsChannel) {
  m_item->SetConversion(Linear());
  m_item->SetUseConversion(1);
  ASSERT_EQ(m_item->SetManual(1), S_OK);
  ASSERT_EQ(m_item->SetManualValue("12.5"), S_OK);
  CComPtr<IKeldaTag> tag = Create(L"com1.level");
  ASSERT_NE(dynamic_cast<COPCMemoryTag*>(tag.p), nullptr);
  LPWSTR text = nullptr;
  ASSERT_EQ(tag->GetItemID(&text), S_OK);
  EXPECT_EQ(WStringFromTaskMem(text), L"com1.level");
  ASSERT_EQ(tag->GetAccessPath(&text), S_OK);
  EXPECT_EQ(WStringFromTaskMem(text), L"path");
  EXPECT_EQ(Engineering(tag, 2000), 50.0);
  BOOL manual = FALSE;
  EXPECT_EQ(tag->GetManualFlag(&manual), S_OK);
  EXPECT_TRUE(manual);
  Var cached;
  ASSERT_EQ(tag->GetCachedValue(&cached), S_OK);
  EXPECT_EQ(cached->dblVal, 12.5);
  VARTYPE type = VT_EMPTY;
  EXPECT_EQ(tag->GetCanonicalType(0, &type), S_OK);  // bound to its leaf
  EXPECT_EQ(type, VT_R8);

  // Items under one top-level branch share the channel "<branch>@<rate>"; the root's own, "@<rate>".
  CComPtr<IKeldaMemoryRoot> root;
  ASSERT_EQ(m_as->GetRoot(&root), S_OK);
  ASSERT_EQ(CComQIPtr<IKeldaMemoryBranch>(root)->AddLeaf(MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"Top")),
            S_OK);
  CComPtr<IKeldaTag> top = Create(L"Top");
  auto activation = MakeObject<CFakeActivation>();
  auto item1 = MakeObject<CFakeItem>();
  auto item2 = MakeObject<CFakeItem>();
  EXPECT_EQ(tag->AddClientItem(activation, 0, item1), S_OK);
  EXPECT_EQ(top->AddClientItem(activation, 0, item2), S_OK);
  EXPECT_NE(m_scanner->Channel(L"COM1@1000"), nullptr);
  EXPECT_NE(m_scanner->Channel(L"@1000"), nullptr);
  tag->RemoveClientItem(activation, 0, item1);
  top->RemoveClientItem(activation, 0, item2);
}

// The EU type is copied with the leaf's settings, the EU limits read through a position made on
// the tag's path: a reloaded conversion range shows in both.
TEST_F(MemoryTagTest, EUTypeAndLimitsFollowAReloadedConversionRange) {
  CComPtr<IKeldaTag> tag = Create(L"COM1.Level");
  LONG euType = -1;
  ASSERT_EQ(tag->GetEUType(&euType), S_OK);
  EXPECT_EQ(euType, 0);
  Var info;
  ASSERT_EQ(tag->GetEUInfo(&info), S_OK);
  EXPECT_EQ(info->vt, VT_EMPTY);
  // The limits alone, as the items read them, say the same: none, and both 0.
  double low = -1.0, high = -1.0;
  EXPECT_EQ(tag->GetEURange(&low, &high), S_FALSE);
  EXPECT_EQ(low, 0.0);
  EXPECT_EQ(high, 0.0);

  m_item->SetConversion(Linear());
  m_item->SetUseConversion(1);
  SetId(m_item, 21);
  ASSERT_EQ(tag->RefreshLeafSettings(), S_OK);
  ASSERT_EQ(tag->GetEUType(&euType), S_OK);
  EXPECT_EQ(euType, 1);
  ASSERT_EQ(tag->GetEUInfo(&info), S_OK);
  ASSERT_EQ(info->vt, VT_ARRAY | VT_R8);
  double limits[2] = {-1.0, -1.0};
  for (LONG index = 0; index < 2; ++index) ASSERT_EQ(SafeArrayGetElement(info->parray, &index, &limits[index]), S_OK);
  EXPECT_EQ(limits[0], 0.0);
  EXPECT_EQ(limits[1], 100.0);
  ASSERT_EQ(tag->GetEURange(&low, &high), S_OK);
  EXPECT_EQ(low, 0.0);
  EXPECT_EQ(high, 100.0);
}

TEST_F(MemoryTagTest, CreationFailsForUnknownAndRemovedItems) {
  CComPtr<IKeldaTag> tag;
  EXPECT_EQ(m_as->CreateTag(m_scanner, L"", L"COM1.None", &tag), OPC_E_UNKNOWNITEMID);
  ASSERT_EQ(m_folder->Invalidate(1, 1), S_OK);
  EXPECT_EQ(m_as->CreateTag(m_scanner, L"", L"COM1.Level", &tag), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(tag.p, nullptr);
}

// A tag made on the path that resolved its ID is bound where a fresh resolution would lead, however
// the tree changed in between.
TEST_F(MemoryTagTest, ATagOnAResolvedPathFollowsTheTreeChangedSinceTheResolution) {
  struct Case {
    const char* name;
    std::function<void(IKeldaMemoryBranch* folder)> change;
    HRESULT created;
    VARTYPE type;  // of the leaf the tag is bound to
  };
  const Case cases[] = {
      {"unchanged", [](IKeldaMemoryBranch*) {}, S_OK, VT_R8},
      {"branch emptied", [](IKeldaMemoryBranch* folder) { EXPECT_EQ(folder->RemoveAll(), S_OK); },
       OPC_E_UNKNOWNITEMID, VT_EMPTY},
      {"leaf replaced",
       [](IKeldaMemoryBranch* folder) {
         CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"Level");
         EXPECT_EQ(leaf->SetDataType(FALSE, VT_I2), S_OK);
         EXPECT_EQ(folder->AddLeaf(leaf), S_OK);
       },
       S_OK, VT_I2},
  };
  for (const Case& c : cases) {
    CComPtr<IKeldaMemoryBranch> folder;
    COPCMemoryDataItem* item = nullptr;
    auto space = MakeMemoryAS(folder, item);
    LPWSTR canonical = nullptr;
    DWORD propertyId = 0;
    CResolvedItemPath resolved;
    ASSERT_EQ(space->ResolveItemIDPath(L"com1.level", &canonical, &propertyId, &resolved), S_OK) << c.name;
    const std::wstring itemID = WStringFromTaskMem(canonical);
    c.change(folder);
    CComPtr<IKeldaTag> tag;
    EXPECT_EQ(space->CreateTagOnPath(m_scanner, L"", itemID.c_str(), &resolved, &tag), c.created) << c.name;
    VARTYPE type = VT_EMPTY;
    if (tag) {
      EXPECT_EQ(tag->GetCanonicalType(0, &type), S_OK) << c.name;
    }
    EXPECT_EQ(type, c.type) << c.name;
  }
}

TEST_F(MemoryTagTest, ReloadedItemGivesItsNewSettingsToTheTag) {
  ASSERT_EQ(m_item->SetAccessRights(OPC_READABLE | OPC_WRITEABLE), S_OK);
  CComPtr<IKeldaTag> tag = Create(L"COM1.Level");
  EXPECT_EQ(tag->RefreshLeafSettings(), S_OK);
  EXPECT_EQ(Engineering(tag, 2000), 2000.0);
  auto attributes = [&] {
    DWORD rights = 0;
    VARTYPE canonical = VT_EMPTY;
    VARTYPE device = VT_EMPTY;
    EXPECT_EQ(tag->GetAccessRights(0, &rights), S_OK);
    EXPECT_EQ(tag->GetCanonicalType(0, &canonical), S_OK);
    EXPECT_EQ(tag->GetDeviceType(0, &device), S_OK);
    return std::make_tuple(rights, canonical, device);
  };
  const auto loaded = attributes();
  m_item->SetConversion(Linear());
  m_item->SetUseConversion(1);
  ASSERT_EQ(m_item->SetAccessRights(OPC_READABLE), S_OK);
  ASSERT_EQ(m_item->SetDataType(FALSE, VT_I4), S_OK);
  ASSERT_EQ(m_item->SetDataType(TRUE, VT_UI2), S_OK);
  EXPECT_EQ(tag->RefreshLeafSettings(), S_OK);
  // The same records: nothing reloaded.
  EXPECT_EQ(Engineering(tag, 2000), 2000.0);
  EXPECT_EQ(attributes(), loaded);
  SetId(m_item, 21);
  EXPECT_EQ(tag->RefreshLeafSettings(), S_OK);
  EXPECT_EQ(attributes(), std::make_tuple(DWORD{OPC_READABLE}, VARTYPE{VT_I4}, VARTYPE{VT_UI2}));
  // The conversion, and then the new canonical type.
  Var device;
  device->vt = VT_UI2;
  device->uiVal = 2000;
  Var value;
  ASSERT_EQ(tag->ToEngineering(0, &device, &value), S_OK);
  EXPECT_EQ(value->vt, VT_I4);
  EXPECT_EQ(value->lVal, 50);
}

// A manual value a client wrote survives reloads; one the configuration changed replaces it.
TEST_F(MemoryTagTest, AReloadedItemsManualSettingReachesItsTag) {
  ASSERT_EQ(m_item->SetManual(1), S_OK);
  ASSERT_EQ(m_item->SetManualValue("1"), S_OK);
  CComPtr<IKeldaTag> tag = Create(L"COM1.Level");
  auto cached = [&] {
    Var value;
    EXPECT_EQ(tag->GetCachedValue(&value), S_OK);
    return value->vt == VT_R8 ? value->dblVal : -1.0;
  };
  auto write = [&](double number) {
    Var value;
    value->vt = VT_R8;
    value->dblVal = number;
    ASSERT_EQ(tag->SetCachedValue(&value), S_OK);
  };
  auto manualFlag = [&] {
    BOOL manual = FALSE;
    EXPECT_EQ(tag->GetManualFlag(&manual), S_OK);
    return manual != FALSE;
  };
  LONG id = 20;
  auto reload = [&] { SetId(m_item, ++id); ASSERT_EQ(tag->RefreshLeafSettings(), S_OK); };
  EXPECT_EQ(cached(), 1.0);

  struct Step {
    LONG manual;
    const char* value;
    double written;
    bool expectManual;
    double expectCached;
  };
  const Step steps[] = {
      {1, "1", 7, true, 7},  // unchanged: the client's value stays
      {1, "2", 7, true, 2},  // changed: the configured value
      {0, "2", 8, false, 8},
      {1, "2", 9, true, 2},  // switched back on: the configured value again
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expectCached);
    write(step.written);
    ASSERT_EQ(m_item->SetManual(step.manual), S_OK);
    ASSERT_EQ(m_item->SetManualValue(step.value), S_OK);
    reload();
    EXPECT_EQ(manualFlag(), step.expectManual);
    EXPECT_EQ(cached(), step.expectCached);
  }
}

// Only a greater sum of the path's record ids reloads the tag; renames and changes elsewhere in
// the tree (which raise the change number too) leave it as it is, also when refreshed again.
TEST_F(MemoryTagTest, RecordIdChangesAcrossReloadsAndRenames) {
  CComPtr<IKeldaMemoryLeaf> other = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"Other");
  ASSERT_EQ(m_folder->AddLeaf(other), S_OK);
  ASSERT_EQ(m_item->SetAccessRights(OPC_READABLE), S_OK);
  CComPtr<IKeldaTag> tag = Create(L"COM1.Level");
  struct Step {
    const char* what;
    std::function<void()> change;
    bool reloads;
  };
  const Step steps[] = {
      {"nothing", [] {}, false},
      {"leaf renamed", [&] { ASSERT_EQ(dynamic_cast<COPCMemoryNode*>(m_item)->SetName(L"Renamed"), S_OK); }, false},
      {"folder renamed", [&] { ASSERT_EQ(dynamic_cast<COPCMemoryNode*>(m_folder.p)->SetName(L"COM2"), S_OK); }, false},
      {"another leaf reloaded", [&] { SetId(other.p, 99); }, false},
      {"leaf reloaded", [&] { SetId(m_item, 21); }, true},
      {"folder id lower", [&] { SetId(m_folder.p, 9); }, false},
      {"folder id back to the same sum", [&] { SetId(m_folder.p, 10); }, false},
      {"folder reloaded", [&] { SetId(m_folder.p, 12); }, true},
  };
  DWORD rights = OPC_READABLE;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const DWORD before = rights;
    rights ^= OPC_WRITEABLE;
    ASSERT_EQ(m_item->SetAccessRights(rights), S_OK);
    step.change();
    for (int refresh = 0; refresh < 2; ++refresh) {
      ASSERT_EQ(tag->RefreshLeafSettings(), S_OK);
      DWORD seen = 0;
      ASSERT_EQ(tag->GetAccessRights(0, &seen), S_OK);
      EXPECT_EQ(seen, step.reloads ? rights : before);
    }
    if (!step.reloads) rights = before;
    ASSERT_EQ(m_item->SetAccessRights(rights), S_OK);
  }
}

TEST_F(MemoryTagTest, RemovedBranchInvalidatesTheTagForGood) {
  CComPtr<IKeldaTag> tag = Create(L"COM1.Level");
  auto activation = MakeObject<CFakeActivation>();
  auto item = MakeObject<CFakeItem>();
  tag->AddClientItem(activation, 0, item);
  ASSERT_EQ(m_folder->Invalidate(1, 1), S_OK);
  EXPECT_EQ(tag->RefreshLeafSettings(), E_ABORT);
  EXPECT_EQ(tag->IsInvalidated(), S_OK);
  EXPECT_EQ(item->lastQuality, 4);
  EXPECT_EQ(tag->RefreshLeafSettings(), E_ABORT);
  tag->RemoveClientItem(activation, 0, item);
}

// A tag keeps its leaf: from the leaf's removal on, whether a refresh has noticed it yet or not, it
// answers the rights, types and EU range the leaf last had, and its last value stays readable. Looked
// up by name, a deleted leaf is missing (its value would read as bad rights), and a leaf that took the
// name since is another item, here a write-only text.
TEST_F(MemoryTagTest, ARemovedLeafsTagAnswersAsTheLeafLastDid) {
  const auto replacement = [](IKeldaMemoryBranch* folder) {
    CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"Level");
    EXPECT_EQ(leaf->SetDataType(FALSE, VT_BSTR), S_OK);
    EXPECT_EQ(leaf->SetAccessRights(OPC_WRITEABLE), S_OK);
    EXPECT_EQ(folder->AddLeaf(leaf), S_OK);
  };
  struct Case {
    const char* name;
    std::function<void(IKeldaMemoryRoot* root, IKeldaMemoryBranch* folder, IKeldaMemoryLeaf* leaf)> remove;
  };
  const Case cases[] = {
      {"leaf deleted", [](IKeldaMemoryRoot*, IKeldaMemoryBranch*, IKeldaMemoryLeaf* leaf) {
         EXPECT_EQ(leaf->Invalidate(0, 1), S_OK);
       }},
      {"leaf replaced", [&](IKeldaMemoryRoot*, IKeldaMemoryBranch* folder, IKeldaMemoryLeaf* leaf) {
         EXPECT_EQ(leaf->Invalidate(0, 1), S_OK);
         replacement(folder);
       }},
      {"branch replaced", [&](IKeldaMemoryRoot* root, IKeldaMemoryBranch* folder, IKeldaMemoryLeaf*) {
         EXPECT_EQ(folder->Invalidate(1, 1), S_OK);
         CComPtr<IKeldaMemoryBranch> fresh = MakeFolder(L"COM1");
         EXPECT_EQ(CComQIPtr<IKeldaMemoryBranch>(root)->AddBranch(fresh), S_OK);
         replacement(fresh);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IKeldaMemoryBranch> folder;
    COPCMemoryDataItem* item = nullptr;
    auto space = MakeMemoryAS(folder, item);
    SetId(folder.p, 10);
    SetId(item, 20);
    item->SetLowEU(0.0);
    item->SetHighEU(100.0);
    CComPtr<IKeldaTag> tag;
    ASSERT_EQ(space->CreateTag(m_scanner, L"path", L"COM1.Level", &tag), S_OK);
    FILETIME now{};
    GetCurrentFileTime(&now);
    const CComVariant level(12.5);
    ASSERT_EQ(tag->UpdateCacheEntry(0, now, now, 0xC0, &level, S_OK), S_OK);
    CComPtr<IKeldaMemoryRoot> root;
    ASSERT_EQ(space->GetRoot(&root), S_OK);
    c.remove(root, folder, CComPtr<IKeldaMemoryLeaf>(static_cast<IKeldaMemoryLeaf*>(item)));

    for (const bool refreshed : {false, true}) {
      SCOPED_TRACE(refreshed ? "refreshed" : "not yet refreshed");
      if (refreshed) {
        EXPECT_EQ(tag->RefreshLeafSettings(), E_ABORT);
      }
      DWORD rights = 0;
      VARTYPE canonical = VT_EMPTY;
      VARTYPE device = VT_EMPTY;
      LONG euType = 0;
      double low = -1.0, high = -1.0;
      EXPECT_EQ(tag->GetAccessRights(0, &rights), S_OK);
      EXPECT_EQ(tag->GetCanonicalType(0, &canonical), S_OK);
      EXPECT_EQ(tag->GetDeviceType(0, &device), S_OK);
      EXPECT_EQ(tag->GetEUType(&euType), S_OK);
      EXPECT_EQ(tag->GetEURange(&low, &high), S_OK);
      EXPECT_EQ(rights, DWORD{OPC_READABLE | OPC_WRITEABLE});
      EXPECT_EQ(canonical, VT_R8);
      EXPECT_EQ(device, VT_R8);
      EXPECT_EQ(euType, 1);
      EXPECT_EQ(low, 0.0);
      EXPECT_EQ(high, 100.0);
      FILETIME updated{}, stamped{};
      WORD quality = 0;
      Var value;
      HRESULT error = E_FAIL;
      ASSERT_EQ(tag->ReadCacheEntry(0, &updated, &stamped, &quality, &value, &error), S_OK);
      EXPECT_EQ(error, S_OK);
      // Until the tag noticed, the last value; then the invalidated tag's quality 4.
      EXPECT_EQ(quality, refreshed ? 4 : 0xC0);
    }
  }
}

// Tags of one branch path share its branch nodes; a branch replaced under the same name gives a tag
// made afterwards on that path the new branch, while the tag made before goes with the old one.
TEST_F(MemoryTagTest, ABranchReplacedUnderItsNameBindsLaterTagsToTheNewOne) {
  CComPtr<IKeldaMemoryRoot> root;
  ASSERT_EQ(m_as->GetRoot(&root), S_OK);
  CComPtr<IKeldaMemoryLeaf> sibling = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"Other");
  ASSERT_EQ(m_folder->AddLeaf(sibling), S_OK);
  SetId(sibling.p, 30);
  CComPtr<IKeldaTag> before = Create(L"COM1.Level");
  CComPtr<IKeldaTag> sameBranch = Create(L"COM1.Other");
  EXPECT_EQ(dynamic_cast<COPCMemoryTag*>(sameBranch.p)->GetPathIdSum(), 40);

  ASSERT_EQ(m_folder->Invalidate(1, 1), S_OK);
  CComPtr<IKeldaMemoryBranch> folder = MakeFolder(L"COM1");
  ASSERT_EQ(CComQIPtr<IKeldaMemoryBranch>(root)->AddBranch(folder), S_OK);
  CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"Level");
  ASSERT_EQ(folder->AddLeaf(leaf), S_OK);
  SetId(folder.p, 100);
  SetId(leaf.p, 200);
  CComPtr<IKeldaTag> after = Create(L"COM1.Level");
  ASSERT_NE(after.p, before.p);
  EXPECT_EQ(dynamic_cast<COPCMemoryTag*>(after.p)->GetPathIdSum(), 300);
  EXPECT_EQ(after->RefreshLeafSettings(), S_OK);
  EXPECT_EQ(after->IsInvalidated(), S_FALSE);
  EXPECT_EQ(before->RefreshLeafSettings(), E_ABORT);
  EXPECT_EQ(sameBranch->RefreshLeafSettings(), E_ABORT);

  auto activation = MakeObject<CFakeActivation>();
  auto item = MakeObject<CFakeItem>();
  EXPECT_EQ(after->AddClientItem(activation, 0, item), S_OK);
  EXPECT_NE(m_scanner->Channel(L"COM1@1000"), nullptr);
  after->RemoveClientItem(activation, 0, item);
}

// The scanner of a running component makes its tags through the memory address space.
class ScannerMemoryTagTest : public ComponentFixture {
 protected:
  ScannerMemoryTagTest() {
    CComPtr<IKeldaMemoryBranch> folder;
    m_as = MakeMemoryAS(folder, m_item);
    CTestComponent::Behaviour().addressSpace = static_cast<IKeldaAddressSpace*>(m_as.p);
  }
  ~ScannerMemoryTagTest() override { CTestComponent::Behaviour() = {}; }

  CComPtr<CComObject<CTypedMemoryAS>> m_as;
  COPCMemoryDataItem* m_item = nullptr;
};

TEST_F(ScannerMemoryTagTest, SameItemIdGivesTheSameMemoryTag) {
  SetDword("DormantTime", 1000);
  SetDword("DormantCollectionRate", 10000);
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  CComPtr<IKeldaScanner> scanner;
  ASSERT_EQ(component->GetScanner(&scanner), S_OK);
  CComPtr<IKeldaAddressSpace> space;
  EXPECT_EQ(scanner->GetAddressSpace(&space), S_OK);
  EXPECT_EQ(space.p, static_cast<IKeldaAddressSpace*>(m_as.p));

  CComPtr<IKeldaTag> first, second;
  ASSERT_EQ(scanner->RequestTagPublic(L"", L"COM1.Level", &first), S_OK);
  ASSERT_EQ(scanner->RequestTagPublic(L"", L"COM1.Level", &second), S_OK);
  EXPECT_EQ(first.p, second.p);
  EXPECT_NE(dynamic_cast<COPCMemoryTag*>(first.p), nullptr);
  CComPtr<IKeldaTag> none;
  EXPECT_EQ(scanner->RequestTagPublic(L"", L"COM1.Other", &none), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(scanner->ReleaseTagPublic(first), S_OK);
  EXPECT_EQ(scanner->ReleaseTagPublic(second), S_OK);
  DWORD count = 1;
  EXPECT_EQ(scanner->GetTagCount(&count), S_OK);
  EXPECT_EQ(count, 0u);  // a dormant time below the collection rate: gone at once

  scanner.Release();
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

// The template's "Sine(T)" signal (amplitude 1, period 1 s) on the data item, its channel at 100 ms
// driven pass by pass while the clock moves 100 ms: every pass stores a new value in the cache.
TEST_F(ScannerMemoryTagTest, SineItemChangesItsCachedValueAtEveryRefreshOfItsChannel) {
  CComPtr<CComObject<CDrivenScanner>> driven;
  CTestComponent::Behaviour().createScanner = [&driven](IKeldaScanner** scanner) {
    driven = MakeObject<CDrivenScanner>();
    return driven->QueryInterface(scanner);
  };
  CTestRecord row;
  row.Set(L"Type", kSignalSine).Set(L"Position", 0).Set(L"Amplitude", 1).Set(L"Period", 1).Set(L"Phase", 0);
  row.Set(L"Ratio", 0.333333333333333).Set(L"NumSteps", 3);
  CComPtr<IKeldaSignal> sine;
  ASSERT_EQ(CreateSimulationSignal(row, sine), S_OK);
  ASSERT_EQ(m_item->SetSimulationSignal(sine), S_OK);
  m_item->SetSimulate(1);
  // Outlives the test: the component's timer thread may still call the clock it loaded after this
  // body has returned and its stack is used again.
  static CFixedClock clock;
  clock.SetSecondsAfterStart(0);
  CFileTimeSourceOverride override(&clock);

  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  ASSERT_TRUE(driven);
  ASSERT_EQ(driven->AddScanClient(), S_OK);
  CComPtr<IKeldaTag> tag;
  ASSERT_EQ(driven->RequestTagPublic(L"", L"COM1.Level", &tag), S_OK);
  ExpectANewValueAtEveryPass(driven, L"COM1@100", tag, clock, 12,
                             [](double seconds) { return std::sin(3.141592653589793 * seconds); });

  EXPECT_EQ(driven->ReleaseTagPublic(tag), S_OK);
  tag.Release();
  driven->RemoveScanClient();
  driven->StopAndForget();
  driven.Release();
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

}  // namespace
}  // namespace quarnel::test

