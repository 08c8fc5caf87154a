// Item properties: the table, the properties an item lists with their descriptions and types, the
// property item IDs and the DA 3.0 property lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/addressspace/BrowseTestSupport.h"

namespace quarnel::test {
namespace {

// The defaulted comparison covers id, description and type, so comparing two vectors of these
// checks every field and also the order in which the properties are listed.
struct Property {
  DWORD id;
  std::wstring description;
  VARTYPE type;
  bool operator==(const Property&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and prints readable entries when a
// comparison fails. Each wide character is narrowed to one char, which suits the plain ASCII
// descriptions used here.
void PrintTo(const Property& property, std::ostream* out) {
  *out << property.id << " " << std::string(property.description.begin(), property.description.end()) << " "
       << property.type;
}

// It overrides nothing, so what the tests see through it is the behaviour of COPCAddressSpace
// itself.
class CPlainAddressSpace : public COPCAddressSpace {};

class ItemPropertiesTest : public PlantTest {
 protected:
  // The item's properties; arrays tells whether the call handed out its three arrays.
  HRESULT Available(LPCWSTR itemID, std::vector<Property>* properties, bool* arrays = nullptr) {
    // The call takes a writable string, so the ID is copied into a buffer of its own.
    std::wstring id(itemID);
    // The count starts at a wrong value on purpose: a failing call has to set it to 0. If it
    // stayed at 99, the loop below would read through null arrays.
    DWORD count = 99;
    DWORD* ids = nullptr;
    LPWSTR* descriptions = nullptr;
    VARTYPE* types = nullptr;
    const HRESULT hr = m_as->QueryAvailableProperties(id.data(), &count, &ids, &descriptions, &types);
    // This has to be noted before the arrays are freed. An empty list still counts as handed out
    // when all three pointers are set.
    if (arrays != nullptr) *arrays = ids != nullptr && descriptions != nullptr && types != nullptr;
    properties->clear();
    for (DWORD i = 0; i < count; ++i) {
      properties->push_back({ids[i], descriptions[i], types[i]});
      // Each description is an allocation of its own, apart from the array that holds the
      // pointers. It can go at once because push_back has already copied the text into a wstring.
      CoTaskMemFree(descriptions[i]);
    }
    // CoTaskMemFree ignores null, so a failed call that handed out nothing takes the same path.
    CoTaskMemFree(ids);
    CoTaskMemFree(descriptions);
    CoTaskMemFree(types);
    return hr;
  }
};

// Every item has these, whatever its leaf adds.
const std::vector<Property> kBaseHead = {
    {1, L"Item Canonical Data Type", VT_I2}, {2, L"Item Value", VT_EMPTY},  // the item's type in place of VT_EMPTY
    {3, L"Item Quality", VT_I2},           {4, L"Item Timestamp", VT_DATE},
    {5, L"Item Access Rights", VT_I4},     {6, L"Server Scan Rate", VT_R4}};
// These IDs are above those a leaf adds from the 7 to 105 range, so they close the list. The gap
// between 5003 and 5008 is where the analog item's 5006 and 5007 go.
const std::vector<Property> kBaseTail = {{5000, L"Item ID", VT_BSTR},
                                         {5001, L"Item Name", VT_BSTR},
                                         {5002, L"Tag Usage Count", VT_I4},
                                         {5003, L"Data Type as String", VT_BSTR},
                                         {5008, L"Data Expired", VT_BOOL}};

// Builds a full list in ID order: the six head entries, the leaf's own, then the five tail
// entries. Index 1 is property 2, the value, whose type follows the item. For the Text item with
// three properties of its own that makes 6 + 3 + 5 = 14 entries.
std::vector<Property> Expected(VARTYPE itemType, const std::vector<Property>& own) {
  std::vector<Property> expected = kBaseHead;
  expected[1].type = itemType;
  expected.insert(expected.end(), own.begin(), own.end());
  expected.insert(expected.end(), kBaseTail.begin(), kBaseTail.end());
  return expected;
}

TEST_F(ItemPropertiesTest, PlainAndAnalogItemsListTheirPropertiesInIdOrder) {
  std::vector<Property> properties;
  ASSERT_EQ(Available(L"Port1.Device1.Text", &properties), S_OK);
  // The text item has EU properties too, but its EU info is an array of strings and it has no
  // range properties.
  EXPECT_EQ(properties, Expected(VT_BSTR, {{7, L"Item EU Type", VT_I4},
                                           {8, L"Item EU Info", VT_ARRAY | VT_BSTR},
                                           {100, L"EU Units", VT_BSTR}}));

  // The analog item: EU info is an array of doubles, and the ranges of its conversion are its own.
  ASSERT_EQ(Available(L"port1.device1.LEVEL", &properties), S_OK);
  // The item ID above is spelled in another case than the tree's, so this also shows that the
  // lookup ignores case.
  std::vector<Property> analog = Expected(VT_R8, {{7, L"Item EU Type", VT_I4},
                                                  {8, L"Item EU Info", VT_ARRAY | VT_R8},
                                                  {100, L"EU Units", VT_BSTR},
                                                  {102, L"High EU", VT_R8},
                                                  {103, L"Low EU", VT_R8},
                                                  {104, L"High Instrument Range", VT_R8},
                                                  {105, L"Low Instrument Range", VT_R8}});
  // The position end() - 1 is just before 5008, the last tail entry, so 5006 and 5007 land in ID
  // order. The list grows from 6 + 7 + 5 = 18 entries to 20.
  analog.insert(analog.end() - 1, {{5006, L"Background Poll", VT_BOOL}, {5007, L"Background Poll Rate", VT_I4}});
  EXPECT_EQ(properties, analog);

  // A property has no properties: empty arrays, which the client frees as any others; what is not
  // an item has none to list.
  bool arrays = false;
  EXPECT_EQ(Available(L"Port1.Device1.Level.HighEU", &properties, &arrays), S_OK);
  EXPECT_TRUE(properties.empty());
  EXPECT_TRUE(arrays);
  EXPECT_EQ(Available(L"Port1.Device1", &properties), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(Available(L"", &properties), OPC_E_INVALIDITEMID);
  // One character over the limit makes the ID invalid, not merely unknown, so the length counts
  // before any search of the tree could matter.
  EXPECT_EQ(Available(std::wstring(COPCAddressSpace::kMaxItemIDLength + 1, L'A').c_str(), &properties),
            OPC_E_INVALIDITEMID);
  EXPECT_EQ(m_as->QueryAvailableProperties(nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ItemPropertiesTest, TheBaseClassServesTheFixedSetAndTheTableIsUnique) {
  // Without a tree layer of its own an item supports the fixed set only.
  CComObject<CPlainAddressSpace>* plain = nullptr;
  ASSERT_EQ(CComObject<CPlainAddressSpace>::CreateInstance(&plain), S_OK);
  // CreateInstance returns an object with a reference count of zero. This pointer takes the first
  // reference and destroys the object when the test ends.
  CComPtr<IKeldaAddressSpace> hold(plain);
  ASSERT_EQ(plain->Initialize(), S_OK);
  std::vector<DWORD> ids;
  DWORD id = 0;
  // The walk starts at ID 0 and passes each answer back in to get the next one. OPC_E_NOBUFFERING
  // marks the regular end, so the last result is checked after the loop to tell the end from a
  // real failure.
  HRESULT hr = S_OK;
  while ((hr = plain->NextSupportedPropertyID(nullptr, id, &id)) == S_OK) ids.push_back(id);
  EXPECT_EQ(hr, OPC_E_NOBUFFERING);
  EXPECT_EQ(ids, (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 5000, 5001, 5002, 5003, 5008}));
  // The walk can go on only from an ID it knows: 4999 is not rounded up to 5000 but refused.
  EXPECT_EQ(plain->NextSupportedPropertyID(nullptr, 4999, &id), E_INVALIDARG);

  DWORD count = 0;
  ASSERT_EQ(m_as->GetPropertyCount(&count), S_OK);
  EXPECT_EQ(count, 45U);
  // IDs and names must both be unique. This call has a new name with the used ID 102, and the next
  // one a new ID with the used name HighEU, so each fails for one reason alone.
  EXPECT_EQ(m_as->AddProperty(L"Fresh", 102, VT_I4, L"x"), E_FAIL);
  EXPECT_EQ(m_as->AddProperty(L"HighEU", 9999, VT_I4, L"x"), E_FAIL);
  // The qualified name calls the base version directly, past any override in the derived class.
  EXPECT_EQ(m_as->COPCAddressSpace::Initialize(), S_OK);  // a second initialisation keeps the table
  ASSERT_EQ(m_as->GetPropertyCount(&count), S_OK);
  EXPECT_EQ(count, 45U);
  DWORD found = 0;
  EXPECT_EQ(m_as->GetPropertyIDByName(L"HighEU", &found), S_OK);
  EXPECT_EQ(found, 102U);
  // Property names are matched exactly, unlike item names, which these tests look up in any case.
  EXPECT_EQ(m_as->GetPropertyIDByName(L"higheu", &found), E_FAIL);
  LPWSTR name = nullptr;
  EXPECT_EQ(m_as->GetPropertyName(5004, &name), OPC_E_INVALID_PID);
}

TEST_F(ItemPropertiesTest, LookupGivesPropertyItemIDsInTheClientsSpelling) {
  std::wstring itemID = L"port1.DEVICE1.level";
  // The IDs mix three outcomes: 1, 2 and 6 belong to every item but have no item ID, 5000 and 102
  // have one, and 300 is refused as well.
  DWORD ids[] = {1, 2, 6, 5000, 102, 300};
  LPWSTR* itemIDs = nullptr;
  HRESULT* errors = nullptr;
  // S_FALSE says that at least one entry failed, and the errors array tells which. Both arrays
  // have one element per requested ID, in request order.
  ASSERT_EQ(m_as->LookupItemIDs(itemID.data(), 6, ids, &itemIDs, &errors), S_FALSE);
  const HRESULT expected[] = {OPC_E_INVALID_PID, OPC_E_INVALID_PID, OPC_E_INVALID_PID, S_OK, S_OK, OPC_E_INVALID_PID};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(errors[i], expected[i]) << ids[i];
  EXPECT_EQ(itemIDs[0], nullptr);
  EXPECT_STREQ(itemIDs[3], L"port1.DEVICE1.level.ItemID");
  EXPECT_STREQ(itemIDs[4], L"port1.DEVICE1.level.HighEU");
  // Failed entries are null, which CoTaskMemFree accepts, so the loop needs no test.
  for (int i = 0; i < 6; ++i) CoTaskMemFree(itemIDs[i]);
  CoTaskMemFree(itemIDs);
  CoTaskMemFree(errors);

  std::wstring unknown = L"Port1.Nothing";
  // Both pointers still hold the addresses freed above. The null checks that follow therefore
  // prove that a call failing as a whole resets its output arguments.
  EXPECT_EQ(m_as->LookupItemIDs(unknown.data(), 1, ids, &itemIDs, &errors), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(itemIDs, nullptr);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(m_as->LookupItemIDs(itemID.data(), 0, ids, &itemIDs, &errors), E_INVALIDARG);
}

TEST_F(ItemPropertiesTest, PropertyListsPerItemWithValuesWhenAsked) {
  std::wstring level = L"Port1.Device1.Level", unknown = L"Port1.Nothing", text = L"Port1.Device1.Text";
  LPWSTR itemIDs[] = {level.data(), unknown.data(), text.data()};
  OPCITEMPROPERTIES* lists = nullptr;
  DWORD ids[] = {5000, 5003, 6, 102};
  // The result is S_FALSE because one item is unknown and another lacks one of the properties,
  // while the first list is complete. Each list and each record carries its own result.
  ASSERT_EQ(m_as->GetProperties(3, itemIDs, TRUE, 4, ids, &lists), S_FALSE);
  EXPECT_EQ(lists[0].hrErrorID, S_OK);
  ASSERT_EQ(lists[0].dwNumProperties, 4U);
  const OPCITEMPROPERTY* record = lists[0].pItemProperties;
  EXPECT_STREQ(record[0].vValue.bstrVal, L"Port1.Device1.Level");
  EXPECT_STREQ(record[0].szDescription, L"Item ID");
  EXPECT_STREQ(record[0].szItemID, L"Port1.Device1.Level.ItemID");
  EXPECT_STREQ(record[1].vValue.bstrVal, L"VT_R8");
  EXPECT_EQ(record[2].vtDataType, VT_R4);
  EXPECT_EQ(record[2].vValue.fltVal, 2.0F);  // no scan rate of its own
  EXPECT_EQ(record[3].vValue.dblVal, 100.0);
  EXPECT_EQ(lists[1].hrErrorID, OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(lists[1].dwNumProperties, 0U);
  // Text has no property 102, so its list is only a partial success. The record stays at index 3,
  // where the ID was asked for, and holds the error.
  EXPECT_EQ(lists[2].hrErrorID, S_FALSE);
  EXPECT_EQ(lists[2].pItemProperties[3].hrErrorID, OPC_E_INVALID_PID);
  // This frees what a list contains. The array of lists is a separate allocation and has to be
  // freed afterwards.
  for (int i = 0; i < 3; ++i) COPCAddressSpace::FreeItemProperties(&lists[i]);
  CoTaskMemFree(lists);

  // No ids: every property the item supports, without values.
  ASSERT_EQ(m_as->GetProperties(1, itemIDs, FALSE, 0, nullptr, &lists), S_OK);
  // The same 20 properties that QueryAvailableProperties lists for this item: 6 head, 7 + 2 of its
  // own and 5 tail entries.
  EXPECT_EQ(lists[0].dwNumProperties, 20U);
  EXPECT_EQ(lists[0].pItemProperties[1].vtDataType, VT_R8);  // Value in the item's type
  EXPECT_EQ(lists[0].pItemProperties[1].vValue.vt, VT_EMPTY);
  COPCAddressSpace::FreeItemProperties(&lists[0]);
  CoTaskMemFree(lists);

  // Every property of a property: none, in an empty list.
  std::wstring property = L"Port1.Device1.Level.HighEU";
  LPWSTR propertyIDs[] = {property.data()};
  ASSERT_EQ(m_as->GetProperties(1, propertyIDs, FALSE, 0, nullptr, &lists), S_OK);
  EXPECT_EQ(lists[0].hrErrorID, S_OK);
  EXPECT_EQ(lists[0].dwNumProperties, 0U);
  EXPECT_NE(lists[0].pItemProperties, nullptr);
  COPCAddressSpace::FreeItemProperties(&lists[0]);
  CoTaskMemFree(lists);

  EXPECT_EQ(m_as->GetProperties(0, itemIDs, FALSE, 0, nullptr, &lists), E_INVALIDARG);
  // A count of two without an array is refused, whereas a count of zero with null, as used above,
  // asks for all properties.
  EXPECT_EQ(m_as->GetProperties(1, itemIDs, FALSE, 2, nullptr, &lists), E_INVALIDARG);
}

TEST_F(ItemPropertiesTest, PropertyItemIDsResolveWhetherOrNotPropertyNodesAreShown) {
  // The setting decides about display only, so both passes must give the same results.
  for (BOOL shown : {TRUE, FALSE}) {
    ASSERT_EQ(m_as->SetShowPropertyNodes(shown), S_OK);
    std::wstring canonical;
    LPWSTR text = nullptr;
    DWORD property = 0;
    // The trailing property name is split off and returned as its ID, 102, and the text holds only
    // the item part in the tree's own spelling.
    ASSERT_EQ(m_as->ResolveItemID(L"PORT1.Device1.Level.HighEU", &text, &property), S_OK);
    EXPECT_STREQ(text, L"Port1.Device1.Level");
    EXPECT_EQ(property, 102U);
    CoTaskMemFree(text);
    // Short names are exact.
    EXPECT_EQ(m_as->ResolveItemID(L"Port1.Device1.Level.higheu", &text, &property), OPC_E_UNKNOWNITEMID);
  }
}

}  // namespace
}  // namespace quarnel::test
