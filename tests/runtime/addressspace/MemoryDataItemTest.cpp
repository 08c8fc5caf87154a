// The memory data item: each kind of configured item gives its value through its own operations.
#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/core/signals/ConversionFactory.h"
#include "runtime/core/signals/SignalFactory.h"
#include "tests/runtime/addressspace/MemoryASTestSupport.h"
#include "tests/runtime/core/interfaces/ConfigurationRecordTestSupport.h"

namespace quarnel::test {
namespace {

// Builds data items in a memory address space, sets them up through the concrete class and reads
// them back through the item, its interfaces or the address space. Conversion, simulation, manual
// values and alarms are each tried alone. Settings stay with an item for the length of a test, so
// the order of the setter calls decides what a later read gives. Item() returns a plain pointer:
// the tree has to hold the node, since the helper's own reference ends with the call.
class MemoryDataItemTest : public MemoryASTest {
 protected:
  // A data item of that canonical type under parent, with the object behind it.
  COPCMemoryDataItem* Item(IKeldaMemoryBranch* parent, LPCWSTR name, VARTYPE type) {
    CComPtr<IKeldaMemoryLeaf> leaf = Leaf<COPCMemoryDataItem>(parent, name);
    EXPECT_EQ(leaf->SetDataType(FALSE, type), S_OK);
    // The downcast holds because the leaf was created as a COPCMemoryDataItem just above; the
    // pointer adds no reference.
    return static_cast<COPCMemoryDataItem*>(leaf.p);
  }
  static std::vector<std::wstring> Texts(const VARIANT& value) {
    std::vector<std::wstring> texts;
    // Any other type gives an empty list, just as an array without elements does, so a caller that
    // must tell the two apart checks vt itself.
    if (value.vt != (VT_ARRAY | VT_BSTR)) return texts;
    for (ULONG i = 0; i < value.parray->rgsabound[0].cElements; ++i)
      texts.emplace_back(static_cast<BSTR*>(value.parray->pvData)[i]);
    return texts;
  }
};

// The conversion maps raw 0..4000 linearly to 0..100, so raw 2000 gives 2000 / 4000 * 100 = 50.
// Holding a conversion is not enough: the item's ranges come from it only after
// SetUseConversion(1).
TEST_F(MemoryDataItemTest, AConvertedItemScalesAndTakesItsRangesFromTheConversion) {
  COPCMemoryDataItem* item = Item(nullptr, L"Level", VT_R8);
  CTestRecord row;
  row.Set(L"Type", kConversionLinear).Set(L"Clamping", 0);
  row.Set(L"LowEU", 0).Set(L"HighEU", 100).Set(L"LowIR", 0).Set(L"HighIR", 4000);
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateConversion(row, conversion), S_OK);
  ASSERT_EQ(item->SetConversion(conversion), S_OK);

  double high = 0.0;
  // 7 differs from the conversion's 100, so the value read back tells which of the two sources
  // answered.
  item->SetHighEU(7.0);
  EXPECT_EQ(item->GetHighEU(&high), S_OK);
  EXPECT_EQ(high, 7.0);  // not in use yet: the leaf's own value

  // From here on the conversion's range hides the item's own 7. The checks go through the leaf
  // found by name, which is the same object as item, so later changes made through item show there
  // too.
  item->SetUseConversion(1);
  CComPtr<IKeldaMemoryLeaf> found;
  ASSERT_EQ(m_as->FindLeaf(L"Level", &found), S_OK);
  CComQIPtr<IKeldaMemoryDataItem> dataItem(found);
  ASSERT_TRUE(dataItem);
  CComPtr<IKeldaConversion> used;
  ASSERT_EQ(dataItem->GetConversion(&used), S_OK);
  VARIANT raw, eu;
  VariantInit(&raw);
  VariantInit(&eu);
  raw.vt = VT_I4;
  raw.lVal = 2000;
  ASSERT_EQ(used->RawToEU(&raw, &eu), S_OK);
  EXPECT_EQ(eu.vt, VT_R8);
  EXPECT_DOUBLE_EQ(eu.dblVal, 50.0);
  EXPECT_EQ(found->GetHighEU(&high), S_OK);
  EXPECT_EQ(high, 100.0);
  EXPECT_EQ(found->GetHighIR(&high), S_OK);
  EXPECT_EQ(high, 4000.0);
  EXPECT_EQ(found->SupportsProperty(102), S_OK);
  LONG euType = 0;
  EXPECT_EQ(found->GetEUType(&euType), S_OK);
  EXPECT_EQ(euType, 1);
  VARIANT info;
  VariantInit(&info);
  ASSERT_EQ(found->GetEUInfo(&info), S_OK);
  // The range comes as an array of two doubles, the low limit at index 0 and the high one at index
  // 1.
  ASSERT_EQ(info.vt, VT_ARRAY | VT_R8);
  EXPECT_EQ(static_cast<double*>(info.parray->pvData)[0], 0.0);
  EXPECT_EQ(static_cast<double*>(info.parray->pvData)[1], 100.0);
  VariantClear(&info);

  // In use without a conversion that offers a range: no ranges at all.
  ASSERT_EQ(item->SetConversion(nullptr), S_OK);
  // The use flag is still set, so the item does not fall back to its own high limit of 7.
  EXPECT_EQ(found->GetHighEU(&high), E_FAIL);
  EXPECT_EQ(found->GetLowIR(&high), E_FAIL);
}

// With amplitude 0 the ramp stays at its position, so the read gives 1000 at whatever moment the
// test runs.
TEST_F(MemoryDataItemTest, ASimulatedItemReadsItsSignal) {
  COPCMemoryDataItem* item = Item(nullptr, L"Wave", VT_R8);
  CTestRecord row;
  row.Set(L"Type", kSignalRamp).Set(L"Position", 1000).Set(L"Amplitude", 0).Set(L"Period", 10);
  row.Set(L"Phase", 0).Set(L"Ratio", 0.5).Set(L"NumSteps", 3);
  CComPtr<IKeldaSignal> signal;
  ASSERT_EQ(CreateSimulationSignal(row, signal), S_OK);
  ASSERT_EQ(item->SetSimulationSignal(signal), S_OK);
  item->SetSimulate(1);

  EXPECT_EQ(item->IsSimulated(), S_OK);
  CComPtr<IKeldaSignal> held;
  ASSERT_EQ(item->GetSimulationSignal(&held), S_OK);
  FILETIME stamp{};
  WORD quality = 0;
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(held->Read(0, &stamp, &quality, &value), S_OK);
  // 0xC0 is the OPC quality "good".
  EXPECT_EQ(quality, 0xC0);
  EXPECT_EQ(value.vt, VT_R8);
  EXPECT_DOUBLE_EQ(value.dblVal, 1000.0);
}

// Only the top folder is switched, yet the item two levels down answers as simulated. IsSimulated
// takes the folders above into account, while GetSimulate gives the item's own setting, which
// stays 0.
TEST_F(MemoryDataItemTest, FolderSimulationReachesTheItemsBelowIt) {
  CComPtr<IKeldaMemoryBranch> device = Folder(nullptr, L"Device");
  CComPtr<IKeldaMemoryBranch> area = Folder(device, L"Area");
  COPCMemoryDataItem* deep = Item(area, L"Deep", VT_I4);
  COPCMemoryDataItem* direct = Item(device, L"Direct", VT_I4);
  EXPECT_EQ(deep->IsSimulated(), S_FALSE);
  static_cast<COPCMemoryFolder*>(device.p)->SetSimulate(1);
  EXPECT_EQ(deep->IsSimulated(), S_OK);
  EXPECT_EQ(direct->IsSimulated(), S_OK);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  LONG own = 1;
  EXPECT_EQ(deep->GetSimulate(&own), S_OK);
  EXPECT_EQ(own, 0);
  // An item directly in a non-folder branch answers only for itself.
  CComPtr<IKeldaClassBranch> classBranch(CComQIPtr<IKeldaClassBranch>(MakeClassBranch(L"")));
  COPCMemoryDataItem* templated = Item(CComQIPtr<IKeldaMemoryBranch>(classBranch), L"T", VT_I4);
  EXPECT_EQ(templated->IsSimulated(), S_FALSE);
}

// The vector is set to lower bound 1 and 4 elements. Longer lists are cut to that count, while
// shorter ones give a shorter array and are not padded.
TEST_F(MemoryDataItemTest, ManualVectorValuesFromLists) {
  COPCMemoryDataItem* item = Item(nullptr, L"Vector", VT_ARRAY | VT_I4);
  item->SetVector(1, 1, 4);
  item->SetManual(1);
  LONG manual = 0;
  EXPECT_EQ(item->GetManual(&manual), S_OK);
  EXPECT_EQ(manual, 1);
  LONG lower = 0, count = 0;
  EXPECT_EQ(item->GetVectorBounds(&lower, &count), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(count, 4);

  struct Case {
    const char* text;
    HRESULT expected;
    std::vector<LONG> values;
  };
  const Case cases[] = {
      {"[1;2;3]", S_OK, {1, 2, 3}},
      {"[1;2]", S_OK, {1, 2}},
      {"[1;2;3;4;5]", S_OK, {1, 2, 3, 4}},  // cut to the element count
      {"[5]", S_OK, {5}},
      {"[1;x;3]", DISP_E_TYPEMISMATCH, {}},  // a bad element gives no value at all
      {"[1;2", DISP_E_TYPEMISMATCH, {}},     // without both brackets the whole text converts
  };
  // All cases run on the same item, so order matters: "[1;x;3]" follows the stored "[5]", and the
  // empty value read afterwards shows that a failed conversion also drops the previous value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(item->SetManualValue(c.text), c.expected);
    VARIANT value;
    ASSERT_EQ(item->GetManualValue(&value), S_OK);
    // An empty list marks a case that must fail; its value is VT_EMPTY and holds nothing to clear.
    if (c.values.empty()) {
      EXPECT_EQ(value.vt, VT_EMPTY);
      continue;
    }
    ASSERT_EQ(value.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(value.parray->rgsabound[0].lLbound, 1);
    // Must stop the test on a mismatch, as the loop below reads the array's data directly,
    // counting from 0 despite the lower bound of 1.
    ASSERT_EQ(value.parray->rgsabound[0].cElements, c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(static_cast<LONG*>(value.parray->pvData)[i], c.values[i]);
    VariantClear(&value);
  }
}

TEST_F(MemoryDataItemTest, ListsNeedBracketsAndNeverMakeANegativeCount) {
  COPCMemoryDataItem* item = Item(nullptr, L"Vector", VT_ARRAY | VT_BSTR);
  // A count of -3 acts as 0: the list is accepted, but both of its elements are cut off.
  item->SetVector(1, 0, -3);
  EXPECT_EQ(item->SetValueFromList("[a;b]"), S_OK);
  VARIANT value;
  ASSERT_EQ(item->GetManualValue(&value), S_OK);
  EXPECT_TRUE(Texts(value).empty());
  // Needed beside the check above, because Texts() is also empty for a value that is no string
  // array.
  EXPECT_EQ(value.vt, VT_ARRAY | VT_BSTR);
  VariantClear(&value);
  // A lone bracket cannot serve as both the opening and the closing one. SetValueFromList reports
  // E_INVALIDARG here, where SetManualValue gives DISP_E_TYPEMISMATCH for a list without its
  // closing bracket.
  for (const char* text : {"a;b]", "[a;b", "[", "]", ""}) EXPECT_EQ(item->SetValueFromList(text), E_INVALIDARG);

  item->SetVector(1, 0, 3);
  // Two separators in a row make an empty element, so this list has three elements and not two.
  EXPECT_EQ(item->SetValueFromList("[ab;;c]"), S_OK);
  ASSERT_EQ(item->GetManualValue(&value), S_OK);
  EXPECT_EQ(Texts(value), (std::vector<std::wstring>{L"ab", L"", L"c"}));
  VariantClear(&value);

  COPCMemoryDataItem* scalar = Item(nullptr, L"Scalar", VT_I4);
  // A scalar item does not read brackets as a list: the whole text is converted to VT_I4 and
  // fails.
  EXPECT_EQ(scalar->SetManualValue("[1;2]"), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(scalar->SetManualValue("42"), S_OK);
  ASSERT_EQ(scalar->GetManualValue(&value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);
  LONG lower = 0, count = 0;
  EXPECT_EQ(scalar->GetVectorBounds(&lower, &count), E_FAIL);
}

TEST_F(MemoryDataItemTest, AlarmSettingsAndTheBackgroundPollFlag) {
  COPCMemoryDataItem* item = Item(nullptr, L"Alarmed", VT_R8);
  DWORD flags = 0;
  EXPECT_EQ(item->GetStateFlags(&flags), S_OK);
  // Masked to the two bits under test, since the item may report others as well.
  EXPECT_EQ(flags & (kStateGeneratesAlarms | kStateBackgroundPolling), 0u);
  item->SetGenerateAlarms(1);
  EXPECT_EQ(item->SetMessagePrefix(L"Tank: "), S_OK);
  CComPtr<IUnknown> definition(MakeFolder(L"LimitDefinition"));  // any object stands in
  EXPECT_EQ(item->SetLimitAlarmDefinition(definition), S_OK);
  EXPECT_EQ(item->IsGeneratingAlarms(), S_OK);
  EXPECT_EQ(item->GetStateFlags(&flags), S_OK);
  EXPECT_EQ(flags & (kStateGeneratesAlarms | kStateBackgroundPolling), kStateGeneratesAlarms);
  DWORD rootFlags = 0;
  EXPECT_EQ(m_root->GetStateFlags(&rootFlags), S_OK);
  // The alarm bit was set on the item alone, yet the root reports it: a branch's state flags also
  // reflect what lies below it.
  EXPECT_NE(rootFlags & kStateGeneratesAlarms, 0u);
  LPWSTR prefix = nullptr;
  EXPECT_EQ(item->GetMessagePrefix(&prefix), S_OK);
  EXPECT_EQ(WStringFromTaskMem(prefix), L"Tank: ");
  CComPtr<IUnknown> limit, digital;
  EXPECT_EQ(item->GetLimitAlarmDefinition(&limit), S_OK);
  EXPECT_EQ(limit, definition);
  // A definition that was not set is no error: the call succeeds and gives null.
  EXPECT_EQ(item->GetDigitalAlarmDefinition(&digital), S_OK);
  EXPECT_EQ(digital, nullptr);

  EXPECT_EQ(item->IsBackgroundPoll(), S_FALSE);
  EXPECT_EQ(item->SupportsProperty(5006), S_OK);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(item->ReadPropertyValue(5006, 0, &value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_FALSE);
  EXPECT_EQ(item->ReadPropertyValue(5007, 0, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 0);
  EXPECT_EQ(item->ReadPropertyValue(5999, 0, &value), OPC_E_INVALID_PID);

  // A removed item answers the removed flags and still its own bits.
  EXPECT_EQ(item->Invalidate(0, 1), S_OK);
  EXPECT_EQ(item->GetStateFlags(&flags), S_OK);
  // Compared whole, without a mask: apart from these four bits, a removed item must report none.
  EXPECT_EQ(flags, kStateComputed | kStateRemoved | kStateHidden | kStateGeneratesAlarms);
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

// Goes through a position in the address space instead of the item itself. An unknown property id
// gives S_FALSE when asked for support here, while reading it from the item gives
// OPC_E_INVALID_PID.
TEST_F(MemoryDataItemTest, TheAddressSpaceAnswersTheItemsOwnProperties) {
  COPCMemoryDataItem* item = Item(nullptr, L"Item", VT_R8);
  item->SetGenerateAlarms(1);
  COPCTreePos* position = nullptr;
  ASSERT_EQ(m_as->FindLeafPosition(nullptr, L"Item", &position), S_OK);
  EXPECT_EQ(m_as->IsLeafPropertySupported(position, 5006), S_OK);
  EXPECT_EQ(m_as->IsLeafPropertySupported(position, 5999), S_FALSE);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(m_as->GetLeafPropertyValue(position, 5007, 0, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  DWORD flags = 0;
  EXPECT_EQ(m_as->GetLeafFlags(position, 0, &flags), S_OK);
  EXPECT_EQ(flags & (kStateItem | kStateGeneratesAlarms), kStateItem | kStateGeneratesAlarms);
  EXPECT_EQ(item->Invalidate(0, 1), S_OK);
  EXPECT_EQ(m_as->IsLeafPropertySupported(position, 2), S_OK);  // also for a removed item
  // The position was still usable after the item's removal, so it is given back only after the
  // last query.
  m_as->FreeLeafPosition(position);
}

}  // namespace
}  // namespace quarnel::test
