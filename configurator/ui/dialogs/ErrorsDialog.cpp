/*
 * Shows a message with an expandable part that gives source, description and GUID for a list of
 * OLE DB errors. The constructor builds the controls, applies the stored details setting and
 * selects the first record; from then on a change of row in the source list leads to ShowRecord.
 * The details button flips the setting and has ApplyDetailsState relabel the button and resize the
 * window. List rows and m_records run in the same order, so a row number is also the record's
 * index.
 */
#include "configurator/ui/dialogs/ErrorsDialog.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/com/guid.h"
#include "platform/kernel/text.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/framework.h"

namespace {

QString Text(UINT id) { return QString::fromStdString(DatabaseString(id)); }

}  // namespace

// The records are taken by value and moved in, so the dialog owns them and does not depend on the
// caller's list.
CErrorsDialog::CErrorsDialog(const std::string& message, std::vector<COleDBErrorInfo> records, QWidget* parent)
    : CDialog(kTemplateId, parent), m_records(std::move(records)) {
  setWindowTitle("OLE DB Errors Dialog");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  // The icon static carries no control id: it is found by its icon's id.
  auto* icon = new QLabel(this);
  icon->setObjectName(QString::number(kIconId));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* text = new QLabel(QString::fromStdString(message), this);
  text->setWordWrap(true);
  SetControlId(text, kMessageId);
  auto* ok = new QPushButton("OK", this);
  SetControlId(ok, IDOK);
  ok->setDefault(true);
  m_detailsButton = new QPushButton(this);
  SetControlId(m_detailsButton, kDetailsId);
  top->addWidget(icon, 0, 0, 2, 1);
  top->addWidget(text, 0, 1, 2, 1);
  top->setColumnStretch(1, 1);
  top->addWidget(ok, 0, 2);
  top->addWidget(m_detailsButton, 1, 2);
  layout->addLayout(top);

  m_details = new QWidget(this);
  auto* details = new QGridLayout(m_details);
  details->setContentsMargins(0, 0, 0, 0);
  m_source = new QListWidget(m_details);
  SetControlId(m_source, kSourceId);
  m_description = new QLineEdit(m_details);
  SetControlId(m_description, kDescriptionId);
  m_guid = new QLineEdit(m_details);
  SetControlId(m_guid, kGuidId);
  for (QLineEdit* edit : {m_description, m_guid}) edit->setReadOnly(true);
  // Each caption names its field's key: with the field as its buddy it shows the key, not "&".
  int row = 0;
  // Each pass uses two grid rows, caption above field: rows 0 and 1 for the source, 2 and 3 for
  // the description, 4 and 5 for the GUID.
  for (const auto& [caption, field] : {std::pair<const char*, QWidget*>{"&Source", m_source},
                                       {"D&escription", m_description},
                                       {"&GUID", m_guid}}) {
    auto* label = new QLabel(caption, m_details);
    label->setBuddy(field);
    details->addWidget(label, row++, 0);
    details->addWidget(field, row++, 0);
  }
  layout->addWidget(m_details);

  QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(m_detailsButton, &QPushButton::clicked, this, [this] { OnDetails(); });
  QObject::connect(m_source, &QListWidget::currentRowChanged, this, [this](int row) { ShowRecord(row); });

  // The window is not visible yet, so moving is FALSE and no position is corrected.
  ApplyDetailsState(GetSettingsOpt().DispDetailsErr, FALSE);
  if (!m_records.empty()) {
    if (CWinApp* app = AfxGetApp(); app != nullptr) setWindowTitle(QString::fromStdWString(app->GetAppName()));
    for (const COleDBErrorInfo& record : m_records) m_source->addItem(QString::fromStdString(record.source));
  } else {
    // Gives the empty case one placeholder row. It has no record behind it, which ShowRecord
    // allows for.
    m_source->addItem(Text(50010));
  }
  m_source->setCurrentRow(0);
  // Fills the fields explicitly, so they do not depend on setCurrentRow having caused a change
  // signal.
  ShowRecord(0);
}

void CErrorsDialog::ShowRecord(int index) {
  // The list reports -1 when no row is current, which clears both fields. With no records at all,
  // any index shows the general text 50000 instead.
  if (m_records.empty() || index < 0 || static_cast<size_t>(index) >= m_records.size()) {
    m_description->setText(m_records.empty() ? Text(50000) : QString());
    m_guid->clear();
    return;
  }
  const COleDBErrorInfo& record = m_records[static_cast<size_t>(index)];
  m_description->setText(QString::fromStdString(record.description));
  // A GUID in text form has 32 hex digits, 4 hyphens and 2 braces, 38 characters, plus the closing
  // null.
  OLECHAR guid[39] = {};
  StringFromGUID2(record.guid, guid, 39);
  m_guid->setText(QString::fromStdString(platform::text::ToUtf8(guid)));
}

void CErrorsDialog::OnDetails() {
  CSettingsOpt& options = GetSettingsOpt();
  // The state lives in the shared setting and not in the dialog, so the next error dialog opens
  // the way this one was left.
  options.DispDetailsErr = !options.DispDetailsErr;
  ApplyDetailsState(options.DispDetailsErr, TRUE);
}

void CErrorsDialog::ApplyDetailsState(BOOL shown, BOOL moving) {
  m_detailsButton->setText(Text(shown ? 50201 : 50202));
  m_details->setVisible(shown != FALSE);
  // The height follows the details; an open dialog keeps its width.
  const int width = this->width();
  const bool keepWidth = isVisible();
  adjustSize();
  if (keepWidth) resize(width, height());
  if (!moving || !isVisible()) return;
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->geometry();
  const QRect frame = frameGeometry();
  // QRect's bottom is top + height - 1, hence the + 1. On a screen from 0 to 1079, a frame 400
  // high that reaches 1199 moves to 1079 - 400 + 1 = 680 and ends at 1079. One 1200 high would get
  // -120, so the maximum keeps its top, with the title bar, at 0.
  if (frame.bottom() > desktop.bottom()) move(frame.left(), std::max(desktop.top(), desktop.bottom() - frame.height() + 1));
}
