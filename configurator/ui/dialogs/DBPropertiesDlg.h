#pragma once
// The connection properties dialog (template 24600): the data source's initialisation properties
// with their values in name order, and its provider's name and version. The password shows as
// asterisks; the prompt, window handle and services properties are left out.

#include <string>

#include "platform/oledb/oledb.h"
#include "platform/ui/Dialog.h"

class QLabel;
class QTreeWidget;

class CDBPropertiesDlg : public CDialog {
 public:
  explicit CDBPropertiesDlg(QWidget* parent = nullptr);

  // Fills the dialog for the data source and runs it; the dialog's result.
  int ShowForDataSource(IDBInitialize* dataSource, const std::string& displayName);
  // Fills the dialog without running it.
  void Load(IDBInitialize* dataSource, const std::string& displayName);

 private:
  void FillProperties();

  QTreeWidget* m_list;         // 1142
  QLabel* m_displayName;       // 1140
  QLabel* m_provider;          // 1141
  IDBInitialize* m_dataSource = nullptr;
};
