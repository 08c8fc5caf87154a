#include "platform/ui/Dialog.h"

#include "platform/ui/core/framework.h"

CDialog::CDialog(UINT templateId, QWidget* parent) : QDialog(parent) { setObjectName(QString::number(templateId)); }

int CDialog::DoModal() {
  const int result = exec();
  return result == QDialog::Rejected ? IDCANCEL : result;
}

void CDialog::SetControlId(QWidget* control, int id) { control->setObjectName(QString::number(id)); }
