// The product's Multiply of data items: the dialog starts at the item's address and each copy
// takes the next one.

#include "configurator/document/DataItemMultiplyDlg.h"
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
  if (AddressColumn(item) != nullptr) return std::make_unique<CDataItemMultiplyDlg>();
  return COPCDocument::CreateMultiplyDialog(item);
}

BOOL CQuarnelConfiguratorDoc::RunMultiplyDialog(CTagItem* item, CMultiplyDlg& dialog) {
  auto* dataItem = dynamic_cast<CDataItemMultiplyDlg*>(&dialog);
  const char* column = AddressColumn(item);
  if (dataItem != nullptr && column != nullptr) {
    CComVariant address;
    GetItemValueByName(item, column, address, TRUE);
    dataItem->m_firstAddress =
        SUCCEEDED(VariantChangeType(&address, &address, 0, VT_I4)) ? static_cast<DWORD>(address.lVal) : 0;
  }
  return COPCDocument::RunMultiplyDialog(item, dialog);
}

void CQuarnelConfiguratorDoc::OnItemMultiplied(CTagItem*, CTagItem* copy, CMultiplyDlg& dialog) {
  auto* dataItem = dynamic_cast<CDataItemMultiplyDlg*>(&dialog);
  const char* column = AddressColumn(copy);
  if (dataItem == nullptr || column == nullptr) return;
  SetItemValueByName(copy, column, CComVariant(static_cast<LONG>(dataItem->m_firstAddress)), TRUE);
  dataItem->m_firstAddress += dataItem->m_addressIncrement;
}
