// The product's Multiply of data items: the dialog starts at the item's address and each copy
// takes the next one.

#include "configurator/document/MultiplyDlg.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"

namespace {

// The column of the address by object type; null for objects without one.
const char* AddressColumn(CTagItem* item) {
  if (item == nullptr) return nullptr;
  if (item->GetObjectType() == 203) return "StartingAddress";
  if (item->GetObjectType() == 1119) return "StartingAddressOffset";
  return nullptr;
}

}  // namespace

std::unique_ptr<CMultiplyDlg> CQuarnelConfiguratorDoc::CreateMultiplyDialog(CTagItem* item) {
  auto dialog = COPCDocument::CreateMultiplyDialog(item);
  dialog->m_withAddress = AddressColumn(item) != nullptr ? TRUE : FALSE;
  return dialog;
}

BOOL CQuarnelConfiguratorDoc::RunMultiplyDialog(CTagItem* item, CMultiplyDlg& dialog) {
  if (const char* column = AddressColumn(item)) {
    CComVariant address;
    GetItemValueByName(item, column, address, TRUE);
    dialog.m_firstAddress = SUCCEEDED(VariantChangeType(&address, &address, 0, VT_I4)) ? address.lVal : 0;
  }
  return COPCDocument::RunMultiplyDialog(item, dialog);
}

void CQuarnelConfiguratorDoc::OnItemMultiplied(CTagItem*, CTagItem* copy, CMultiplyDlg& dialog) {
  const char* column = AddressColumn(copy);
  if (column == nullptr) return;
  SetItemValueByName(copy, column, CComVariant(dialog.m_firstAddress), TRUE);
  dialog.m_firstAddress += dialog.m_addressIncrement;
}
