#include "configurator/document/RootLevel.h"

#include "configurator/database/TablesDef.h"

BOOL CRootLevel::CreateRoot(CTablesDef& schema, CItemHandleMap* handleMap) {
  Create(nullptr, nullptr, nullptr, handleMap, FALSE, nullptr);
  for (CDataAccessBase* table : schema.Tables) {
    if (table->Kind != CDataAccessBase::kKindRoot) continue;
    SetRootTable(table);
    break;
  }
  // NULL, not a name: the group-root rows are selected without a parent condition.
  CRowValues values(2);
  values[0].vt = VT_NULL;
  values[1] = CComVariant(LONG{0});
  SetRootValues(std::move(values));
  SetShown(schema.RootInLocationPaths ? TRUE : FALSE);
  return TRUE;
}
