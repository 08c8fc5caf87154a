/*
 * Adds a panel with two check boxes to Qt's file dialog and lets the user leave with OK only when
 * at least one is set. The choices travel through working copies: DoFileDialog fills them from the
 * caller's options, DoDataExchange moves them to and from the boxes, and an accepted dialog copies
 * them back. The options are held by reference, so they must outlive the dialog.
 */
#include "configurator/exchange/XmlOpenFileDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>

#include "configurator/exchange/ExchangeFileDialog.h"
#include "platform/kernel/text.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FileDialogChooser.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr int kCreateNewItems = 1184;
constexpr int kUpdateExistingItems = 1173;
constexpr UINT kNoOptionChosen = 50050;

QCheckBox* MakeCheckBox(QWidget* parent, int id, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::number(id));
  return box;
}

}  // namespace

CXmlOpenFileDlg::CXmlOpenFileDlg(SXmlImportOptions& options, QWidget* parent) : QFileDialog(parent), m_stored(options) {
  // The panel goes into the layout of Qt's own dialog, which a native dialog would not show.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  auto* panel = new QWidget(this);
  panel->setObjectName("24609");
  auto* rows = new QGridLayout(panel);
  auto* settings = new QGroupBox(QStringLiteral("Import settings"), panel);
  auto* settingsRow = new QHBoxLayout(settings);
  settingsRow->addWidget(MakeCheckBox(settings, kCreateNewItems, "&Create new items"));
  settingsRow->addWidget(MakeCheckBox(settings, kUpdateExistingItems, "&Update existing items"));
  rows->addWidget(settings, 0, 0);
  // Below the file dialog's own controls.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(panel, grid->rowCount(), 0, 1, -1);
}

BOOL CXmlOpenFileDlg::DoFileDialog(const SExchangeFileRequest& request, std::string& path) {
  if (!request.title.empty()) setWindowTitle(QString::fromStdString(request.title));
  SetFileDialogFilters(*this, platform::text::ToWide(ExchangeQtFilter(request.filter)));
  m_createNewItems = m_stored.createNewItems ? 1 : 0;
  m_updateExistingItems = m_stored.updateExistingItems ? 1 : 0;
  // FALSE loads the boxes from the members, so the members must be set before this.
  RunDataExchange(this, FALSE, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
  // Leaving here keeps the caller's options and path as they were.
  if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return FALSE;
  m_stored.createNewItems = m_createNewItems ? TRUE : FALSE;
  m_stored.updateExistingItems = m_updateExistingItems ? TRUE : FALSE;
  path = selectedFiles().front().toStdString();
  return TRUE;
}

void CXmlOpenFileDlg::accept() {
  if (MayAcceptExchangeFileDialog(*this, [this](CDataExchange* pDX) { DoDataExchange(pDX); })) QFileDialog::accept();
}

void CXmlOpenFileDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Check(pDX, kCreateNewItems, m_createNewItems);
  DDX_Check(pDX, kUpdateExistingItems, m_updateExistingItems);
  // Tested only when saving: options that arrive with both choices off can still be loaded into
  // the boxes without the message.
  if (pDX->m_bSaveAndValidate && !m_createNewItems && !m_updateExistingItems) {
    AfxMessageBox(LoadResString(kNoOptionChosen), MB_ICONEXCLAMATION);
    pDX->PrepareCtrl(kCreateNewItems);
    pDX->Fail();
  }
}
