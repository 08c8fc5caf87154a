#include "configurator/ui/MultiplyDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

#include "configurator/document/MultiplyDlg.h"
#include "configurator/ui/MultiplyDlgOpt.h"
#include "configurator/ui/OptionSections.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kTemplateId = 24596;

QSpinBox* MakeSpin(QWidget* parent, int id, int minimum, int maximum, int value) {
  auto* spin = new QSpinBox(parent);
  CDialog::SetControlId(spin, id);
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

}  // namespace

CMultiplyDialog::CMultiplyDialog(CMultiplyDlg& values, QWidget* parent) : CDialog(kTemplateId, parent), m_values(values) {
  setWindowTitle(QStringLiteral("Multiply Item"));
  const CMultiplyDlgOpt& options = GetMultiplyDlgOpt();
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  auto* itemName = new QLabel(QString::fromStdString(values.m_itemName), this);
  SetControlId(itemName, kItemName);
  form->addRow(QStringLiteral("Item:"), itemName);
  m_baseText = new QLineEdit(QString::fromStdString(values.m_baseText), this);
  SetControlId(m_baseText, kBaseText);
  m_baseText->setMaxLength(static_cast<int>(CMultiplyDlg::kMaximumBaseText));
  form->addRow(QStringLiteral("&Base text:"), m_baseText);
  m_firstNumber = MakeSpin(this, kFirstNumber, INT_MIN, INT_MAX, options.FirstNumber);
  form->addRow(QStringLiteral("&First number:"), m_firstNumber);
  m_count = MakeSpin(this, kCount, 1, CMultiplyDlg::kMaximumCount, options.NumberOfItems);
  form->addRow(QStringLiteral("&Number of items:"), m_count);
  m_places = MakeSpin(this, kPlaces, 1, CMultiplyDlg::kMaximumPlaces, options.NumberOfDecPlaces);
  form->addRow(QStringLiteral("Numeric &places:"), m_places);
  if (values.m_withAddress) {
    m_firstAddress = MakeSpin(this, kFirstAddress, INT_MIN, INT_MAX, values.m_firstAddress);
    form->addRow(QStringLiteral("First &address:"), m_firstAddress);
    m_addressIncrement = MakeSpin(this, kAddressIncrement, INT_MIN, INT_MAX, values.m_addressIncrement);
    form->addRow(QStringLiteral("Address &increment:"), m_addressIncrement);
  }
  layout->addLayout(form);
  m_withSubtree = new QCheckBox(QStringLiteral("Including &subtree"), this);
  SetControlId(m_withSubtree, kWithSubtree);
  m_withSubtree->setChecked(values.m_withSubtree);
  m_withSubtree->setVisible(!values.m_noLevel);
  layout->addWidget(m_withSubtree);
  AddOkCancelButtons(layout);
}

int CMultiplyDialog::DoModalRemembered() {
  const int result = DoModal();
  if (result == IDOK) Store();
  return result;
}

void CMultiplyDialog::Store() {
  m_values.m_baseText = m_baseText->text().toStdString();
  m_values.m_firstNumber = m_firstNumber->value();
  m_values.m_count = m_count->value();
  m_values.m_places = m_places->value();
  m_values.m_withSubtree = !m_values.m_noLevel && m_withSubtree->isChecked() ? TRUE : FALSE;
  if (m_firstAddress != nullptr) m_values.m_firstAddress = m_firstAddress->value();
  if (m_addressIncrement != nullptr) m_values.m_addressIncrement = m_addressIncrement->value();
  CMultiplyDlgOpt& options = GetMultiplyDlgOpt();
  options.FirstNumber = m_values.m_firstNumber;
  options.NumberOfItems = m_values.m_count;
  options.NumberOfDecPlaces = m_values.m_places;
}
