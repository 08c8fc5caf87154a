/*
 * Asks which database to compact or repair and keeps the answers between runs, except for the
 * password. DoModalRemembered is the way through: it copies the stored settings into the controls,
 * runs the dialog and, after OK, writes the controls back through the database UI services. The
 * controls are the only store of the answers, so the accessors read them directly and stay usable
 * after the dialog has closed. UpdateControls derives which fields are enabled and has to run
 * after each change of a choice, whether made by the user or by code.
 */
#include "configurator/ui/dialogs/CompactRepairDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"

namespace {

constexpr UINT kTemplateId = 24608;

// Widget must have a constructor taking text and parent, as buttons and labels do. The line edits
// are built by hand instead, since their text is content and not a caption.
template <class Widget>
Widget* Make(QWidget* parent, int id, const QString& text = QString()) {
  auto* widget = new Widget(text, parent);
  CDialog::SetControlId(widget, id);
  return widget;
}

// The file filter of string 50356: pairs of description and pattern separated by line ends.
std::vector<std::pair<std::string, std::string>> FilterOf(const std::string& text) {
  // Only text closed by a line end becomes a part; anything after the last one is not taken. For
  // "A\n*.a\nB\n*.b\n\n" the parts are A, *.a, B, *.b and an empty one, which give two pairs.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  std::vector<std::pair<std::string, std::string>> filters;
  // An empty description ends the list, and the test on i + 1 keeps a description without a
  // pattern from reading past the end.
  for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) filters.emplace_back(parts[i], parts[i + 1]);
  return filters;
}

}  // namespace

CCompactRepairDlg::CCompactRepairDlg(QWidget* parent) : CDialog(kTemplateId, parent) {
  setWindowTitle(QString::fromStdString(DatabaseString(50357)));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Compact/Repair"), this);
  auto* grid = new QGridLayout(group);
  // Both radio buttons have the group box as parent, which makes them exclusive: checking one
  // unchecks the other.
  m_connectedChoice = Make<QRadioButton>(group, 1210, QStringLiteral("&Connected Configuration Database"));
  m_otherChoice = Make<QRadioButton>(group, 1211, QStringLiteral("&Other Database"));
  m_path = new QLineEdit(group);
  SetControlId(m_path, 1212);
  m_browse = Make<QPushButton>(group, 1213, QStringLiteral("&..."));
  m_userNameLabel = Make<QLabel>(group, 1215, QStringLiteral("User &name:"));
  m_userName = new QLineEdit(group);
  SetControlId(m_userName, 1214);
  m_userNameLabel->setBuddy(m_userName);
  m_passwordLabel = Make<QLabel>(group, 1217, QStringLiteral("&Password:"));
  m_password = new QLineEdit(group);
  SetControlId(m_password, 1216);
  m_password->setEchoMode(QLineEdit::Password);
  m_passwordLabel->setBuddy(m_password);
  m_blankPassword = Make<QCheckBox>(group, 1218, QStringLiteral("&Use blank password"));
  grid->addWidget(m_connectedChoice, 0, 0, 1, 3);
  grid->addWidget(m_otherChoice, 1, 0, 1, 3);
  grid->addWidget(m_path, 2, 0, 1, 2);
  grid->addWidget(m_browse, 2, 2);
  grid->addWidget(m_userNameLabel, 3, 0);
  grid->addWidget(m_userName, 3, 1, 1, 2);
  grid->addWidget(m_passwordLabel, 4, 0);
  grid->addWidget(m_password, 4, 1, 1, 2);
  grid->addWidget(m_blankPassword, 5, 1, 1, 2);
  layout->addWidget(group);
  m_backup = Make<QCheckBox>(this, 1219, QStringLiteral("Backup original database before compacting starts (recommended)"));
  layout->addWidget(m_backup);
  auto* warning = new QHBoxLayout();
  m_picture = new QLabel(this);
  SetControlId(m_picture, 1220);
  m_picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  warning->addWidget(m_picture);
  auto* note = new QLabel(QStringLiteral("Make sure that all users are disconnected from the database before the "
                                         "compacting/repairing procedure starts."),
                          this);
  note->setWordWrap(true);
  warning->addWidget(note, 1);
  layout->addLayout(warning);
  AddOkCancelButtons(layout);
  // The clicked signal comes from user action and not from setChecked, so code that sets these
  // buttons must call UpdateControls itself, as LoadRemembered does.
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(m_connectedChoice),
                                  static_cast<QAbstractButton*>(m_otherChoice),
                                  static_cast<QAbstractButton*>(m_blankPassword)})
    connect(button, &QAbstractButton::clicked, this, [this] { UpdateControls(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { Browse(); });
}

// m_connected must be set before this runs, as it decides the choice and whether the connected
// database can be picked at all. Without the services, default settings fill the controls.
void CCompactRepairDlg::LoadRemembered() {
  IDatabaseUIServices* services = GetDatabaseUIServices();
  const SCompactSettings settings = services != nullptr ? services->GetCompactSettings() : SCompactSettings();
  // Mode 1 means the other database. With mode 0 and nothing connected, other still becomes true,
  // so the dialog never opens on a choice that is disabled.
  const bool other = settings.mode == 1 || !m_connected;
  m_otherChoice->setChecked(other);
  m_connectedChoice->setChecked(!other);
  m_connectedChoice->setEnabled(m_connected);
  m_path->setText(QString::fromStdString(settings.database));
  m_userName->setText(QString::fromStdString(settings.userName));
  // The settings carry no password, so text left from an earlier run is wiped rather than shown
  // again.
  m_password->clear();
  m_blankPassword->setChecked(settings.useBlankPassword);
  m_backup->setChecked(settings.compactOriginal);
  UpdateControls();
}

int CCompactRepairDlg::DoModalRemembered() {
  LoadRemembered();
  const int result = DoModal();
  IDatabaseUIServices* services = GetDatabaseUIServices();
  // Cancel leaves the stored settings untouched. The values are passed by position, so a change to
  // the order of fields in SCompactSettings must be repeated here.
  if (result == IDOK && services != nullptr)
    services->SetCompactSettings(SCompactSettings{Choice(), OtherPath(), UserName(), BlankPassword(), Backup()});
  return result;
}

void CCompactRepairDlg::UpdateControls() {
  const bool other = m_otherChoice->isChecked();
  for (QWidget* widget : {static_cast<QWidget*>(m_path), static_cast<QWidget*>(m_browse),
                          static_cast<QWidget*>(m_userNameLabel), static_cast<QWidget*>(m_userName),
                          static_cast<QWidget*>(m_blankPassword)})
    widget->setEnabled(other);
  // The password needs both conditions: with the other database chosen and the blank password
  // ticked, the user name stays enabled but the password does not. Disabling a field keeps its
  // text.
  const bool password = other && !m_blankPassword->isChecked();
  m_passwordLabel->setEnabled(password);
  m_password->setEnabled(password);
}

void CCompactRepairDlg::Browse() {
  SFileDialogRequest request;
  request.mustExist = true;
  request.title = DatabaseString(50357);
  request.filters = FilterOf(DatabaseString(50356));
  // The path edit changes only when a file was chosen; cancelling keeps what was typed.
  if (DatabaseChooseFile(request) == IDOK) m_path->setText(QString::fromStdString(request.path));
}

// The same coding as the stored mode: 1 for the other database, 0 for the connected one. The path
// and user name are returned whatever the choice is, so a caller has to look at this first.
int CCompactRepairDlg::Choice() const { return m_otherChoice->isChecked() ? 1 : 0; }
std::string CCompactRepairDlg::OtherPath() const { return m_path->text().toStdString(); }
std::string CCompactRepairDlg::UserName() const { return m_userName->text().toStdString(); }
std::string CCompactRepairDlg::Password() const {
  // The tick wins over typed text, which may still sit in the disabled field.
  return m_blankPassword->isChecked() ? std::string() : m_password->text().toStdString();
}
bool CCompactRepairDlg::BlankPassword() const { return m_blankPassword->isChecked(); }
bool CCompactRepairDlg::Backup() const { return m_backup->isChecked(); }
