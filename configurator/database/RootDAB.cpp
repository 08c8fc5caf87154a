/*
 * Describes a fixed node without rows; its clones ignore both names and are simply new, identical
 * objects.
 */
#include "configurator/database/RootDAB.h"

CRootDAB::CRootDAB() {
  Define("Root", "", kKindRoot, 1, 1);
  ImageIndex = -1;
  SelectedImageIndex = -1;
  SetUpToDate(true);
}

std::unique_ptr<CDataAccessBase> CRootDAB::Clone(const std::string&, const std::string&) {
  return std::make_unique<CRootDAB>();
}

HRESULT CRootDAB::GetColumnInfo(ULONG* count, DAColumnDesc* columns) {
  if (count == nullptr) return E_POINTER;
  *count = 2;
  // With a null columns pointer only the count is returned, so a caller can size its array first.
  for (ULONG i = 0; columns != nullptr && i < *count; ++i) {
    columns[i].ExistsInDb = TRUE;
    columns[i].HeaderStringId = -1;
    columns[i].ListWidth = -1;
    columns[i].ListOrder = 0;
    columns[i].Role = i == 0 ? kRoleNone : kRoleID;
  }
  return S_OK;
}
