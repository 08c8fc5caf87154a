#pragma once
// What a data source tells of itself: its provider's name and version, and its properties with
// their descriptions and values, for the connection properties dialog and the compaction's messages.

#include <string>

#include "platform/oledb/oledb.h"

// The provider's friendly name (else its file name), with ", " and its version when it has one.
std::string GetProviderName(IDBInitialize* dataSource);
// The provider's own name (DBPROP_PROVIDERNAME); empty when it cannot be read.
std::string GetProviderFileName(IDBInitialize* dataSource);
// IDBProperties::GetPropertyInfo of the data source; the caller frees the results.
HRESULT GetDBPropertyInfo(IDBInitialize* dataSource, ULONG idSetCount, const DBPROPIDSET idSets[],
                          ULONG* infoSetCount, DBPROPINFOSET** infoSets, OLECHAR** descriptions);
// The values of every property the info sets describe; the caller frees the results.
HRESULT GetDBProperties(IDBInitialize* dataSource, ULONG infoSetCount, const DBPROPINFOSET infoSets[],
                        ULONG* propertySetCount, DBPROPSET** propertySets);
// Frees what GetDBPropertyInfo and GetDBProperties handed out.
void FreeDBPropertyInfo(ULONG infoSetCount, DBPROPINFOSET* infoSets, OLECHAR* descriptions);
void FreeDBProperties(ULONG propertySetCount, DBPROPSET* propertySets);
