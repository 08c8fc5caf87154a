/*
 * Reads an OLE DB data source's initialisation properties and lists them as name and value rows.
 * Load stores the data source, sets the two labels and calls FillProperties; ShowForDataSource
 * does the same and then runs the dialog. FillProperties first asks for the property descriptions,
 * then for the values of those same properties, and joins the two results by position. ValueText
 * turns each value into display text.
 */
#include "configurator/ui/dialogs/DBPropertiesDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "configurator/database/DBProperties.h"
#include "configurator/database/DatabaseStrings.h"
#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"

namespace {

constexpr UINT kTemplateId = 24600;

// A property's value as the list shows it.
QString ValueText(DBPROPID id, const VARIANT& value) {
  // Booleans are handled before the general conversion so that they show the program's own words
  // from the string table: 50362 for true, 50363 for false.
  if (value.vt == VT_BOOL) return QString::fromStdString(DatabaseString(value.boolVal != 0 ? 50362 : 50363));
  CComVariant text;
  // A value that cannot be turned into text gives an empty cell; its row still appears.
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return QString();
  // The length comes from the BSTR itself, so the text is not cut at an embedded null character.
  const QString shown = QString::fromWCharArray(text.bstrVal, static_cast<int>(SysStringLen(text.bstrVal)));
  // Masked one for one: a three-character password becomes "***".
  return id == DBPROP_AUTH_PASSWORD ? QString(shown.size(), QLatin1Char('*')) : shown;
}

}  // namespace

CDBPropertiesDlg::CDBPropertiesDlg(QWidget* parent) : CDialog(kTemplateId, parent) {
  setWindowTitle(QStringLiteral("Database connection properties"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("File name:"), this));
  m_displayName = new QLabel(this);
  SetControlId(m_displayName, 1140);
  layout->addWidget(m_displayName);
  layout->addWidget(new QLabel(
      QStringLiteral("These are the initialization properties for current database connection (in alphabetical order):"),
      this));
  m_list = new QTreeWidget(this);
  SetControlId(m_list, 1142);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->header()->setSectionsClickable(false);
  layout->addWidget(m_list);
  layout->addWidget(new QLabel(QStringLiteral("Provider Name, Version:"), this));
  m_provider = new QLabel(this);
  SetControlId(m_provider, 1141);
  layout->addWidget(m_provider);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // 2 is the standard Cancel id, in keeping with the button's connection to reject.
  SetControlId(close, 2);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(close, 0, Qt::AlignRight);
}

int CDBPropertiesDlg::ShowForDataSource(IDBInitialize* dataSource, const std::string& displayName) {
  Load(dataSource, displayName);
  return DoModal();
}

void CDBPropertiesDlg::Load(IDBInitialize* dataSource, const std::string& displayName) {
  // Must precede FillProperties, which reads this member. The pointer is kept without adding a
  // reference, so the caller has to keep the data source alive during the call.
  m_dataSource = dataSource;
  m_displayName->setText(QString::fromStdString(displayName));
  m_provider->setText(QString::fromStdString(GetProviderName(dataSource)));
  FillProperties();
}

void CDBPropertiesDlg::FillProperties() {
  // Lets Load be called again without doubling the rows.
  m_list->clear();
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({QString::fromStdString(DatabaseString(50360)), QString::fromStdString(DatabaseString(50361))});
  ULONG infoCount = 0, valueCount = 0;
  DBPROPINFOSET* infos = nullptr;
  OLECHAR* descriptions = nullptr;
  DBPROPSET* values = nullptr;
  const HRESULT info = GetDBPropertyInfo(m_dataSource, 0, nullptr, &infoCount, &infos, &descriptions);
  // The descriptions are passed on as the request, which is what makes set and index match in both
  // results. If the first call failed, this one is skipped and its error carried over.
  const HRESULT read = SUCCEEDED(info) ? GetDBProperties(m_dataSource, infoCount, infos, &valueCount, &values) : info;
  // Both loops stop at the shorter of the two results, so a provider that returns fewer values
  // causes no read past the end.
  for (ULONG set = 0; SUCCEEDED(info) && SUCCEEDED(read) && set < infoCount && set < valueCount; ++set) {
    for (ULONG i = 0; i < infos[set].cPropertyInfos && i < values[set].cProperties; ++i) {
      const DBPROPINFO& property = infos[set].rgPropertyInfos[i];
      const DBPROPFLAGS wanted = DBPROPFLAGS_READ | DBPROPFLAGS_DBINIT;
      // Both flags must be present: a property that is readable but not an initialisation one
      // leaves only DBPROPFLAGS_READ after the mask, differs from wanted and is skipped.
      if ((property.dwFlags & wanted) != wanted || property.dwPropertyID == DBPROP_INIT_PROMPT ||
          property.dwPropertyID == DBPROP_INIT_HWND || property.dwPropertyID == DBPROP_INIT_OLEDBSERVICES)
        continue;
      auto* row = new QTreeWidgetItem(m_list);
      row->setText(0, QString::fromWCharArray(property.pwszDescription != nullptr ? property.pwszDescription : L""));
      row->setText(1, ValueText(property.dwPropertyID, values[set].rgProperties[i].vValue));
    }
  }
  m_list->sortItems(0, Qt::AscendingOrder);
  for (int column = 0; column < 2; ++column) {
    m_list->resizeColumnToContents(column);
    const int header = m_list->header()->fontMetrics().horizontalAdvance(m_list->headerItem()->text(column));
    // Contents 80 wide under a header of 60 give 80 + 16 + 10 = 106 in the first column and 96 in
    // the second.
    m_list->setColumnWidth(column, std::max(m_list->columnWidth(column), header) + 16 + (column == 0 ? 10 : 0));
  }
  // Reached on failure too, because a failed call skips the loop instead of returning. The counts
  // and pointers start at zero and null so that they are defined here in that case.
  FreeDBPropertyInfo(infoCount, infos, descriptions);
  FreeDBProperties(valueCount, values);
}
