/*
 * Builds a question from an icon, a wrapped text and a row of buttons taken from a list of labels
 * and ids. The public constructor passes its three buttons to the protected one, through which a
 * derived question can bring its own template and buttons. A click ends the dialog with the id of
 * its button, and the ShowYesToAllMessageBox function hands the outcome of the modal run back to
 * its caller.
 */
#include "configurator/ui/dialogs/YesToAllMsgBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "configurator/database/DatabaseStrings.h"
#include "platform/ui/core/framework.h"

CYesToAllMsgBox::CYesToAllMsgBox(const std::string& caption, const std::string& message, QWidget* parent)
    : CYesToAllMsgBox(kTemplateId, caption, message, {{"&Yes", IDYES}, {"Yes to &All", 4}, {"&No", IDNO}}, parent) {}

CYesToAllMsgBox::CYesToAllMsgBox(UINT templateId, const std::string& caption, const std::string& message,
                                 const Buttons& buttons, QWidget* parent)
    : CDialog(templateId, parent) {
  setWindowTitle(QString::fromStdString(caption));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  SetControlId(icon, kIconId);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  auto* text = new QLabel(QString::fromStdString(message), this);
  SetControlId(text, kMessageId);
  text->setWordWrap(true);
  top->addWidget(icon);
  top->addWidget(text, 1);
  layout->addLayout(top);
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (const auto& [label, id] : buttons) {
    auto* button = new QPushButton(label, this);
    SetControlId(button, id);
    // The click comes long after this loop has ended, so the handler captures its own copy of the
    // id.
    const int result = id;
    QObject::connect(button, &QPushButton::clicked, this, [this, result] { EndDialog(result); });
    row->addWidget(button);
  }
  layout->addLayout(row);
}

int ShowYesToAllMessageBox(UINT captionId, UINT messageId, QWidget* parent) {
  CYesToAllMsgBox box(DatabaseString(captionId), DatabaseString(messageId), parent);
  return box.DoModal();
}
