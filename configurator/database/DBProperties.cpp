/*
 * Reads what a data source reports about itself through its IDBProperties interface. Each reading
 * function asks for that interface anew and gives an empty string or E_NOINTERFACE when there is
 * none, a null data source included. The text functions free the provider's arrays themselves,
 * while the property and description calls pass theirs on to the caller. A caller can feed the
 * info sets from GetDBPropertyInfo into GetDBProperties to get the matching values, then release
 * each result with its own free function.
 */
#include "configurator/database/DBProperties.h"

#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"

namespace {

CComPtr<IDBProperties> PropertiesOf(IDBInitialize* dataSource) {
  CComPtr<IDBProperties> properties;
  if (dataSource != nullptr) dataSource->QueryInterface(&properties);
  return properties;
}

// One text property of the data-source information; false when it cannot be read.
bool ReadInfoText(IDBProperties* properties, DBPROPID id, std::string& text) {
  DBPROPIDSET set{&id, 1, DBPROPSET_DATASOURCEINFO};
  ULONG count = 0;
  DBPROPSET* sets = nullptr;
  const HRESULT hr = properties->GetProperties(1, &set, &count, &sets);
  bool read = false;
  // Only S_OK is accepted, so a partial success such as DB_S_ERRORSOCCURRED counts as unread.
  // Counts and status are tested before the value is touched.
  if (hr == S_OK && count == 1 && sets[0].cProperties == 1 && sets[0].rgProperties[0].dwStatus == DBPROPSTATUS_OK) {
    CComVariant value;
    // The text is converted into a separate variant that clears itself, so the provider's set can
    // be freed below on success and failure alike. An empty string counts as unread, which lets
    // GetProviderName fall back to the other name.
    read = SUCCEEDED(VariantChangeType(&value, &sets[0].rgProperties[0].vValue, 0, VT_BSTR)) &&
           SysStringLen(value.bstrVal) > 0;
    if (read) text = platform::text::ToUtf8(value.bstrVal);
  }
  FreeDBProperties(count, sets);
  return read;
}

}  // namespace

std::string GetProviderName(IDBInitialize* dataSource) {
  CComPtr<IDBProperties> properties = PropertiesOf(dataSource);
  if (!properties) return std::string();
  std::string name, version;
  if (!ReadInfoText(properties, DBPROP_PROVIDERFRIENDLYNAME, name)) ReadInfoText(properties, DBPROP_PROVIDERNAME, name);
  if (ReadInfoText(properties, DBPROP_PROVIDERVER, version)) name += ", " + version;
  return name;
}

std::string GetProviderFileName(IDBInitialize* dataSource) {
  CComPtr<IDBProperties> properties = PropertiesOf(dataSource);
  std::string name;
  if (properties) ReadInfoText(properties, DBPROP_PROVIDERNAME, name);
  return name;
}

HRESULT GetDBPropertyInfo(IDBInitialize* dataSource, ULONG idSetCount, const DBPROPIDSET idSets[],
                          ULONG* infoSetCount, DBPROPINFOSET** infoSets, OLECHAR** descriptions) {
  CComPtr<IDBProperties> properties = PropertiesOf(dataSource);
  if (!properties) return E_NOINTERFACE;
  return properties->GetPropertyInfo(idSetCount, idSets, infoSetCount, infoSets, descriptions);
}

HRESULT GetDBProperties(IDBInitialize* dataSource, ULONG infoSetCount, const DBPROPINFOSET infoSets[],
                        ULONG* propertySetCount, DBPROPSET** propertySets) {
  // Cleared before anything can fail, so that after E_NOINTERFACE the caller may still pass both
  // to FreeDBProperties, which skips a null array.
  if (propertySetCount != nullptr) *propertySetCount = 0;
  if (propertySets != nullptr) *propertySets = nullptr;
  CComPtr<IDBProperties> properties = PropertiesOf(dataSource);
  if (!properties) return E_NOINTERFACE;
  // idSets keeps bare pointers into these vectors, so they must live until GetProperties returns.
  // Each inner vector is filled before its data() is taken, because push_back can move the
  // elements.
  std::vector<std::vector<DBPROPID>> ids(infoSetCount);
  std::vector<DBPROPIDSET> idSets(infoSetCount);
  for (ULONG i = 0; i < infoSetCount; ++i) {
    for (ULONG j = 0; j < infoSets[i].cPropertyInfos; ++j) ids[i].push_back(infoSets[i].rgPropertyInfos[j].dwPropertyID);
    idSets[i] = DBPROPIDSET{ids[i].data(), static_cast<ULONG>(ids[i].size()), infoSets[i].guidPropertySet};
  }
  return properties->GetProperties(infoSetCount, idSets.data(), propertySetCount, propertySets);
}

void FreeDBPropertyInfo(ULONG infoSetCount, DBPROPINFOSET* infoSets, OLECHAR* descriptions) {
  for (ULONG i = 0; infoSets != nullptr && i < infoSetCount; ++i) {
    // The variants go first: they may own strings or arrays that would be lost once the block
    // holding them is freed.
    for (ULONG j = 0; j < infoSets[i].cPropertyInfos; ++j) VariantClear(&infoSets[i].rgPropertyInfos[j].vValues);
    CoTaskMemFree(infoSets[i].rgPropertyInfos);
  }
  CoTaskMemFree(infoSets);
  CoTaskMemFree(descriptions);
}

void FreeDBProperties(ULONG propertySetCount, DBPROPSET* propertySets) {
  for (ULONG i = 0; propertySets != nullptr && i < propertySetCount; ++i) {
    for (ULONG j = 0; j < propertySets[i].cProperties; ++j) VariantClear(&propertySets[i].rgProperties[j].vValue);
    CoTaskMemFree(propertySets[i].rgProperties);
  }
  CoTaskMemFree(propertySets);
}
