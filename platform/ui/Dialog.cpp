/*
 * Runs modal dialogs and names their controls by number, so that they can be found by id. DoModal
 * gives the dialog to the installed presenter, or else runs Qt's own modal loop and turns its
 * result into an id.
 */
#include "platform/ui/Dialog.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <atomic>

#include "platform/ui/core/framework.h"

namespace {

std::atomic<IDialogPresenter*> g_presenter{nullptr};

}  // namespace

// The presenter is not owned here: the caller keeps it alive while it is installed.
IDialogPresenter* SetDialogPresenter(IDialogPresenter* presenter) { return g_presenter.exchange(presenter); }

CDialog::CDialog(UINT templateId, QWidget* parent) : QDialog(parent) { setObjectName(QString::number(templateId)); }

int CDialog::DoModal() {
  if (IDialogPresenter* presenter = g_presenter.load(); presenter != nullptr) return presenter->Run(*this);
  const int result = exec();
  // Other results pass unchanged, so OK relies on IDOK having the value of QDialog::Accepted.
  return result == QDialog::Rejected ? IDCANCEL : result;
}

void CDialog::SetControlId(QWidget* control, int id) { control->setObjectName(QString::number(id)); }

void CDialog::SetNumberOnly(QLineEdit* edit) {
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

void CDialog::AddOkCancelButtons(QLayout* layout) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetControlId(buttons->button(QDialogButtonBox::Ok), IDOK);
  SetControlId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}
