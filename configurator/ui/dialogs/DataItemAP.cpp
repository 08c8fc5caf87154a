/*
 * Edits eight texts of a data item in a dialog built from a table of fields, one row each, some
 * with a browse button. The caller fills the public members and calls DoModalWithMembers, which
 * copies them into the edits before the dialog runs. OK passes through accept, which copies the
 * edits back and checks them; DoDataExchange serves both directions. Browse writes to an edit
 * only, so a chosen file reaches its member on OK.
 */
#include "configurator/ui/dialogs/DataItemAP.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/DataExchange.h"
#include "platform/ui/core/FileChooser.h"

namespace {

constexpr UINT kTemplateId = 24587;
constexpr int kMaxText = 255;

}  // namespace

CDataItemAP::CDataItemAP(QWidget* parent) : CDialog(kTemplateId, parent) {
  setWindowTitle(QStringLiteral("Data Item - Additional Properties"));
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  // Drives the whole grid: a row with a browse id of 0 gets no button, and its filter is never
  // used. A new field needs an entry here and one in DoDataExchange.
  const struct {
    int id;
    const char* label;
    int browse;  // 0: none
    const wchar_t* filter;
  } fields[] = {
      {kCloseLabel, "&Close label:", 0, nullptr},
      {kOpenLabel, "&Open label:", 0, nullptr},
      {kEUUnits, "&EU units:", 0, nullptr},
      {kDefDisplay, "&Default display:", kBrowseDefDisplay, L"Display files (*.*)"},
      {kBMPFile, "&BMP file:", kBrowseBMPFile, L"BMP files (*.bmp);;All files (*.*)"},
      {kHTMLFile, "&HTML file:", kBrowseHTMLFile, L"HTML files (*.htm);;All files (*.*)"},
      {kSoundFile, "&Sound file:", kBrowseSoundFile, L"Sound files (*.*)"},
      {kAVIFile, "&AVI file:", kBrowseAVIFile, L"AVI files (*.avi);;All files (*.*)"},
  };
  int row = 0;
  for (const auto& field : fields) {
    auto* edit = new QLineEdit(this);
    SetControlId(edit, field.id);
    auto* label = new QLabel(QString::fromUtf8(field.label), this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    if (field.browse != 0) {
      auto* browse = new QPushButton(QStringLiteral("..."), this);
      SetControlId(browse, field.browse);
      // Keeps Enter in an edit from pressing a browse button instead of OK.
      browse->setAutoDefault(false);
      grid->addWidget(browse, row, 2);
      // The id and filter are captured by value because the table is gone once the constructor
      // returns; the filter points to a string literal, which lives on.
      connect(browse, &QPushButton::clicked, this, [this, id = field.id, filter = field.filter] { Browse(id, filter); });
    }
    ++row;
  }
  AddOkCancelButtons(outer);
}

int CDataItemAP::DoModalWithMembers() {
  UpdateData(FALSE);
  return DoModal();
}

void CDataItemAP::accept() {
  // When the exchange fails the base accept is not called, so the dialog stays open for
  // correction. Cancel does not pass here and copies nothing back.
  if (UpdateData(TRUE)) CDialog::accept();
}

BOOL CDataItemAP::UpdateData(BOOL save) {
  return RunDataExchange(this, save, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
}

void CDataItemAP::DoDataExchange(CDataExchange* pDX) {
  // The entries hold references, so DDX_Text reads and writes the members themselves and not
  // copies.
  const struct {
    int id;
    std::wstring& value;
  } texts[] = {{kCloseLabel, m_closeLabel}, {kOpenLabel, m_openLabel}, {kEUUnits, m_euUnits},
               {kDefDisplay, m_defDisplay}, {kBMPFile, m_bmpFile},     {kHTMLFile, m_htmlFile},
               {kSoundFile, m_soundFile},   {kAVIFile, m_aviFile}};
  for (const auto& text : texts) {
    DDX_Text(pDX, text.id, text.value);
    // Follows the transfer of the same field, so on OK it checks the text just read.
    DDV_MaxChars(pDX, text.value, kMaxText);
  }
}

void CDataItemAP::Browse(int id, const wchar_t* filter) {
  CFileDialogRequest request;
  request.filter = filter;
  // Cancelling the file dialog leaves the edit as it was.
  if (!ChooseFile(request)) return;
  auto* edit = qobject_cast<QLineEdit*>(FindControl(this, id));
  if (edit == nullptr) return;
  const QString path = QString::fromStdWString(request.path);
  // Held whole: a longer path is refused on OK, never cut short.
  if (path.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(path.size()));
  edit->setText(path);
}
