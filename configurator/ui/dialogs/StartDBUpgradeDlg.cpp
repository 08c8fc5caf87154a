/*
 * Asks the user to confirm a database upgrade and holds OK back until the proceed box is ticked.
 * The constructor places the controls at fixed template positions and sets the first state of OK;
 * after that the toggled signal of the box keeps it current through UpdateOk. ShowPrompt writes
 * the data source name into the prompt before it runs the dialog, and leaves the box as it finds
 * it.
 */
#include "configurator/ui/dialogs/StartDBUpgradeDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"

namespace {

constexpr UINT kTemplateId = 24610;

// Dialog units of the template to pixels (a font of 8 points).
QRect Units(int x, int y, int width, int height) { return QRect(x * 3 / 2, y * 13 / 8, width * 3 / 2, height * 13 / 8); }

template <class Widget>
Widget* Place(QWidget* parent, int id, QRect geometry) {
  // The parent owns the widget and deletes it, so callers keep plain pointers.
  auto* widget = new Widget(parent);
  if (id != 0) CDialog::SetControlId(widget, id);
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

CStartDBUpgradeDlg::CStartDBUpgradeDlg(QWidget* parent) : CDialog(kTemplateId, parent) {
  // The integer division drops fractions: 305 by 89 units become 305 * 3 / 2 = 457 by 89 * 13 / 8
  // = 144 pixels.
  setFixedSize(Units(0, 0, 305, 89).size());
  m_icon = Place<QLabel>(this, 1009, Units(7, 7, 21, 20));
  m_prompt = Place<QPlainTextEdit>(this, 1059, Units(38, 7, 260, 30));
  m_prompt->setReadOnly(true);
  m_prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* note = Place<QLabel>(this, 0, Units(38, 45, 260, 17));
  note->setWordWrap(true);
  note->setText(QStringLiteral("Note: Updating the database structure CAN NOT BE UNDONE. Please make sure the current "
                               "database is backed up."));
  m_proceed = Place<QCheckBox>(this, 1058, Units(38, 70, 125, 10));
  m_proceed->setText(QStringLiteral("Proceed with database upgrade"));
  m_ok = Place<QPushButton>(this, 1, Units(194, 69, 50, 14));
  m_ok->setText(QStringLiteral("OK"));
  m_ok->setDefault(true);
  auto* cancel = Place<QPushButton>(this, 2, Units(248, 69, 50, 14));
  cancel->setText(QStringLiteral("Cancel"));
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_proceed, &QCheckBox::toggled, this, [this] { UpdateOk(); });

  IDatabaseUIServices* services = GetDatabaseUIServices();
  setWindowTitle(services != nullptr ? QString::fromStdString(services->GetApplicationName()) : QString());
  m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(m_icon->size()));
  // The toggled signal reports changes, not the starting state, so the unticked box has to disable
  // OK here.
  UpdateOk();
}

bool CStartDBUpgradeDlg::ShowPrompt(const std::string& dataSourceName) {
  m_prompt->setPlainText(QString::fromStdString(FormatDatabaseString(50415, {dataSourceName})));
  return DoModal() == IDOK;
}

bool CStartDBUpgradeDlg::Proceed() const { return m_proceed->isChecked(); }

void CStartDBUpgradeDlg::UpdateOk() { m_ok->setEnabled(m_proceed->isChecked()); }
