/*
 * Runs the CSV file dialog by moving nine options along a chain: from the caller's SCsvOptions
 * into members, from the members into widgets, and back again. DoFileDialog applies the request
 * and calls DoModal, which loads the members, fills the controls through DoDataExchange and starts
 * the event loop. OK leads to accept, where the same DoDataExchange runs in the saving direction
 * and may refuse a value. The stored options are written after exec reports acceptance, so a
 * cancel leaves them as they were.
 */
#include "configurator/exchange/OPCCsvFileDialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <cerrno>

#include "configurator/exchange/ExchangeFileDialog.h"
#include "configurator/exchange/FileException.h"
#include "platform/kernel/text.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FileDialogChooser.h"
#include "platform/ui/core/FileChooser.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

// Make turns these numbers into object names and FindControl looks widgets up by them, so two
// controls of one dialog must not share a number.
constexpr int kCreateNewItems = 1184;
constexpr int kInsertMissingParents = 1205;
constexpr int kUpdateExistingItems = 1173;
constexpr int kDisplayErrors = 1170;
constexpr int kTab = 1181;
constexpr int kComma = 1180;
constexpr int kOther = 1182;
constexpr int kDelimiter = 1183;
constexpr int kInsertInvalidRecords = 1171;
constexpr int kErrorFile = 1179;
constexpr int kBrowse = 1172;
constexpr int kLineBreaks = 1206;
// From here on the numbers name texts fetched with LoadResString or FormatResString, not widgets.
constexpr UINT kNoOptionChosen = 50050;
constexpr UINT kNoDelimiter = 50051;
constexpr UINT kCantOpenErrorFile = 50318;
constexpr UINT kErrorFileIsInput = 50319;
constexpr UINT kCsvFilter = 40314;
constexpr UINT kCsvExtension = 40316;

// A line edit is made without text: it starts empty and DoDataExchange fills it, while the other
// controls get their label at once.
template <typename Control>
Control* Make(QWidget* parent, int id, const char* text = nullptr) {
  auto* control = new Control(parent);
  control->setObjectName(QString::number(id));
  if constexpr (!std::is_same_v<Control, QLineEdit>) control->setText(QString::fromUtf8(text));
  return control;
}

// A control that was not built counts as unchecked, so a caller gets FALSE rather than a crash
// when it asks about a control the panel lacks.
BOOL IsChecked(const QWidget* dialog, int id) {
  const auto* button = qobject_cast<const QAbstractButton*>(FindControl(dialog, id));
  return button != nullptr && button->isChecked();
}

void Enable(const QWidget* dialog, int id, bool enable) {
  if (QWidget* control = FindControl(dialog, id)) control->setEnabled(enable);
}

// Nothing here shows a control again, so a dialog object that has hidden one keeps it hidden in
// later runs.
void Hide(const QWidget* dialog, int id) {
  if (QWidget* control = FindControl(dialog, id)) control->setVisible(false);
}

}  // namespace

COPCCsvFileDialog::COPCCsvFileDialog(BOOL open, SCsvOptions& options, QWidget* parent)
    : QFileDialog(parent), m_open(open), m_stored(options) {
  // Set before anything else touches the dialog: BuildPanel adds its panel to the layout of Qt's
  // own dialog, and the desktop's dialog would not show it.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The overwrite question makes sense for an export alone, so it is switched off for opening and
  // left to Qt for saving.
  setOption(QFileDialog::DontConfirmOverwrite, open != FALSE);
  BuildPanel();
}

// Runs once, from the constructor. Widgets descend from the dialog as soon as they are made, which
// lets FindControl(this, ...) reach them before the panel is placed in a layout.
void COPCCsvFileDialog::BuildPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(m_open ? "24598" : "24599");
  auto* rows = new QGridLayout(panel);
  if (m_open) {
    auto* settings = new QGroupBox(QStringLiteral("Import settings"), panel);
    auto* settingsRows = new QGridLayout(settings);
    settingsRows->addWidget(Make<QCheckBox>(settings, kCreateNewItems, "&Create new items"), 0, 0);
    settingsRows->addWidget(Make<QCheckBox>(settings, kInsertMissingParents, "Insert Missing Parent\nItems"), 1, 0);
    settingsRows->addWidget(Make<QCheckBox>(settings, kUpdateExistingItems, "&Update existing items"), 0, 1);
    settingsRows->addWidget(Make<QCheckBox>(settings, kDisplayErrors, "&Display errors"), 1, 1);
    rows->addWidget(settings, 0, 0);
  }
  auto* delimiters = new QGroupBox(QStringLiteral("Delimiters"), panel);
  auto* delimiterRow = new QHBoxLayout(delimiters);
  delimiterRow->addWidget(Make<QRadioButton>(delimiters, kTab, "&Tab"));
  delimiterRow->addWidget(Make<QRadioButton>(delimiters, kComma, "&Comma"));
  delimiterRow->addWidget(Make<QRadioButton>(delimiters, kOther, "&Other:"));
  auto* delimiter = Make<QLineEdit>(delimiters, kDelimiter);
  delimiter->setMaxLength(1);
  // The delimiter is one byte of the file: a character beyond ASCII is not taken.
  const QRegularExpression ascii(QStringLiteral("[\\x{20}-\\x{7e}]?"));
  // The pattern also takes an empty field, which is fine while Tab or Comma is chosen;
  // DoDataExchange refuses it for Other.
  delimiter->setValidator(new QRegularExpressionValidator(ascii, delimiter));
  delimiterRow->addWidget(delimiter);
  rows->addWidget(delimiters, 0, 1);
  if (m_open) {
    auto* errorRow = new QHBoxLayout;
    auto* insertInvalid = Make<QCheckBox>(panel, kInsertInvalidRecords, "I&nsert all invalid records into file:");
    auto* browse = Make<QPushButton>(panel, kBrowse, "...");
    errorRow->addWidget(insertInvalid);
    errorRow->addWidget(Make<QLineEdit>(panel, kErrorFile), 1);
    errorRow->addWidget(browse);
    rows->addLayout(errorRow, 1, 0, 1, 2);
    connect(insertInvalid, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(browse, &QPushButton::clicked, this, [this] { BrowseErrorFile(); });
    // The lookup result is used unchecked, so this has to stay inside the import branch and after
    // the line that makes kCreateNewItems.
    connect(static_cast<QCheckBox*>(FindControl(this, kCreateNewItems)), &QCheckBox::toggled, this,
            [this] { UpdateEnabling(); });
  }
  rows->addWidget(Make<QCheckBox>(panel, kLineBreaks, "LF cell line breaks"), 2, 0, 1, 2);
  // Going from Tab to Comma toggles two buttons and so runs UpdateEnabling twice; it works from
  // the present state, so the repeat does no harm.
  for (int id : {kTab, kComma, kOther})
    connect(static_cast<QRadioButton*>(FindControl(this, id)), &QRadioButton::toggled, this,
            [this] { UpdateEnabling(); });
  // Below the file dialog's own controls.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(panel, grid->rowCount(), 0, 1, -1);
}

// Derives the enabled states afresh from the check marks, so it can be called at any time. DoModal
// calls it once itself, because setting a button to the state it already has emits no toggled
// signal.
void COPCCsvFileDialog::UpdateEnabling() {
  Enable(this, kDelimiter, IsChecked(this, kOther));
  if (!m_open) return;
  const bool invalidToFile = IsChecked(this, kInsertInvalidRecords);
  Enable(this, kBrowse, invalidToFile);
  Enable(this, kErrorFile, invalidToFile);
  // Parents are inserted only along with new items, so this box follows the other one. Greying it
  // out does not clear its mark.
  Enable(this, kInsertMissingParents, IsChecked(this, kCreateNewItems));
}

void COPCCsvFileDialog::BrowseErrorFile() {
  auto* edit = static_cast<QLineEdit*>(FindControl(this, kErrorFile));
  CFileDialogRequest request;
  request.save = TRUE;
  request.confirmOverwrite = TRUE;
  request.filter = platform::text::ToWide(ExchangeQtFilter(platform::text::ToUtf8(LoadResString(kCsvFilter))));
  request.defaultExtension = LoadResString(kCsvExtension);
  request.path = edit->text().toStdWString();
  // The hook comes after the defaults so that it can replace them, and before the dialog so that
  // its changes count. A cancelled browse leaves the edit's text alone.
  CustomizeErrorFileDialog(request);
  if (::ChooseFile(request)) edit->setText(QString::fromStdWString(request.path));
}

// Works on a copy of the request, so the hooks can change it without touching the caller's. They
// run first because all the settings below are read from the changed copy. On a cancel, path keeps
// its old value.
BOOL COPCCsvFileDialog::DoFileDialog(const SExchangeFileRequest& asked, std::string& path) {
  SExchangeFileRequest request = asked;
  if (m_open)
    CustomizeOpenDialog(request);
  else
    CustomizeSaveDialog(request);
  // Both flags must be set before DoModal, which reads them when it hides import controls.
  m_hideErrorFileControls = request.errorFileControls ? FALSE : TRUE;
  m_hideMissingParents = request.missingParentsControl ? FALSE : TRUE;
  if (!request.title.empty()) setWindowTitle(QString::fromStdString(request.title));
  SetFileDialogFilters(*this, platform::text::ToWide(ExchangeQtFilter(request.filter)));
  if (!request.defaultExtension.empty()) setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  if (!path.empty()) selectFile(QString::fromStdString(path));
  if (DoModal() != QDialog::Accepted || selectedFiles().isEmpty()) return FALSE;
  path = selectedFiles().front().toStdString();
  return TRUE;
}

// The members are working copies between m_stored and the widgets. They are reloaded on each run,
// so values left from a cancelled run do not show up in the next one.
int COPCCsvFileDialog::DoModal() {
  m_insertMissingParentItems = m_stored.InsertMissingParentItems;
  m_insertNewItems = m_stored.InsertNewItems;
  m_updateExistingItems = m_stored.UpdateExistingItems;
  m_displayErrors = m_stored.DisplayErrors;
  m_insertInvalidRecords = m_stored.InsertInvalidRecords;
  m_errorFileName = platform::text::ToWide(m_stored.ErrorFileName);
  m_delimiterType = static_cast<int>(m_stored.DelimiterType);
  m_delimiter = platform::text::ToWide(m_stored.Delimiter);
  m_lineBreaks = m_stored.ExcelCompatibleLineBreaks ? 1 : 0;
  if (m_open) {
    if (m_hideErrorFileControls) {
      for (int id : {kBrowse, kInsertInvalidRecords, kErrorFile}) Hide(this, id);
    }
    if (m_hideMissingParents) Hide(this, kInsertMissingParents);
  }
  // FALSE means from members to controls. It has to follow the loading above and come before exec,
  // or the user would see old values.
  RunDataExchange(this, FALSE, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
  UpdateEnabling();
  const int result = exec();
  if (result != QDialog::Accepted) return result;
  // By now accept has run the exchange in the saving direction, so the members hold validated
  // values and not those loaded above.
  m_stored.InsertMissingParentItems = m_insertMissingParentItems;
  m_stored.InsertNewItems = m_insertNewItems;
  m_stored.UpdateExistingItems = m_updateExistingItems;
  m_stored.DisplayErrors = m_displayErrors;
  m_stored.InsertInvalidRecords = m_insertInvalidRecords;
  m_stored.ErrorFileName = platform::text::ToUtf8(m_errorFileName);
  m_stored.DelimiterType = m_delimiterType;
  m_stored.Delimiter = platform::text::ToUtf8(m_delimiter);
  m_stored.ExcelCompatibleLineBreaks = m_lineBreaks;
  return result;
}

// When the exchange refuses a value the base accept is not called, so exec goes on running and the
// user can correct the entry.
void COPCCsvFileDialog::accept() {
  if (MayAcceptExchangeFileDialog(*this, [this](CDataExchange* pDX) { DoDataExchange(pDX); })) QFileDialog::accept();
}

// One routine serves both directions, so a control added here is loaded and saved alike. Checks
// that show a message are guarded by saving, or they would appear while the dialog is being
// filled.
void COPCCsvFileDialog::DoDataExchange(CDataExchange* pDX) {
  const BOOL saving = pDX->m_bSaveAndValidate;
  if (m_open) {
    DDX_Check(pDX, kUpdateExistingItems, m_updateExistingItems);
    DDX_Check(pDX, kDisplayErrors, m_displayErrors);
    DDX_Check(pDX, kInsertInvalidRecords, m_insertInvalidRecords);
    DDX_Text(pDX, kErrorFile, m_errorFileName);
    // Hidden controls exchange their values too: the error file is checked whenever it is used.
    if (saving && m_insertInvalidRecords) CheckErrorFile(pDX, m_errorFileName);
    DDX_Check(pDX, kCreateNewItems, m_insertNewItems);
    DDX_Check(pDX, kInsertMissingParents, m_insertMissingParentItems);
    // An import that neither creates nor updates would have nothing to do, so at least one of the
    // two must be marked.
    if (saving && !m_updateExistingItems && !m_insertNewItems) {
      AfxMessageBox(LoadResString(kNoOptionChosen), MB_ICONWARNING);
      pDX->PrepareCtrl(kCreateNewItems);
      pDX->Fail();
    }
  }
  // The member is the button's place in this list: Tab 0, Comma 1, Other 2. The test against 2
  // below depends on that order.
  DDX_Radio(pDX, {kTab, kComma, kOther}, m_delimiterType);
  DDX_Text(pDX, kDelimiter, m_delimiter);
  DDV_MaxChars(pDX, m_delimiter, 1);
  DDX_Check(pDX, kLineBreaks, m_lineBreaks);
  if (saving && m_delimiterType == 2 && m_delimiter.empty()) {
    AfxMessageBox(LoadResString(kNoDelimiter), MB_ICONWARNING);
    pDX->PrepareEditCtrl(kDelimiter);
    pDX->Fail();
  }
}

// Compares device and inode rather than names, so the input is recognised under another path or
// through a link. If the error file does not exist yet, its stat fails and the check moves on to
// opening it.
void COPCCsvFileDialog::CheckErrorFile(CDataExchange* pDX, const std::wstring& errorFile) {
  const std::string path = platform::text::ToUtf8(errorFile);
  std::string failure;
  struct stat chosen = {};
  struct stat error = {};
  const QStringList files = selectedFiles();
  // Records refused while reading a file must not be written over it.
  if (m_open && !files.isEmpty() && stat(files.front().toUtf8().constData(), &chosen) == 0 &&
      stat(path.c_str(), &error) == 0 && chosen.st_dev == error.st_dev && chosen.st_ino == error.st_ino) {
    failure = platform::text::ToUtf8(FormatResString(kErrorFileIsInput, {errorFile}));
  } else {
    // Opened without O_CREAT or O_TRUNC, so an existing file passes with its contents untouched.
    int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file >= 0) {
      ::close(file);
      return;
    }
    // Kept because the second open overwrites errno. For a write-protected file the first open
    // gives EACCES and the second EEXIST, and EACCES is what the user is told. For a missing
    // folder, or an empty name, the second open's own ENOENT is reported.
    const int openError = errno;
    // A file that can be made is made and removed again: the import makes it when it needs it.
    file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file >= 0) {
      ::close(file);
      unlink(path.c_str());
      return;
    }
    // Made exclusively so that nothing is emptied: a file already there failed for the open's reason.
    failure = CFileException(errno == EEXIST ? openError : errno, path).GetErrorMessage();
  }
  AfxMessageBox(LoadResString(kCantOpenErrorFile) + platform::text::ToWide(failure.substr(0, 1024)), MB_ICONERROR);
  pDX->PrepareEditCtrl(kErrorFile);
  pDX->Fail();
}
