/*
 * Extends the multiply dialog with two address fields placed in a child widget that is handed to
 * the base class. Run brings the stored increment into the shared values object, lets the base run
 * the dialog and stores the increment again after OK. In between, DoDataExchange moves both
 * numbers between that object and the fields and checks their limits.
 */
#include "configurator/ui/dialogs/DataItemMultiplyDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include "configurator/document/DataItemMultiplyDlg.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/QuarnelConfiguratorOptions.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/framework.h"

namespace {

// Template 103: a child without caption holding the two address fields.
QWidget* MakeAddressChild() {
  // Made without a parent because it is an argument to the base constructor, when the dialog does
  // not exist yet.
  auto* child = new QWidget();
  child->setObjectName(QString::number(CDataItemMultiplyDlg::kChildDialogID));
  auto* layout = new QGridLayout(child);
  layout->setContentsMargins(0, 0, 0, 0);
  return child;
}

}  // namespace

CDataItemMultiplyDialog::CDataItemMultiplyDialog(CDataItemMultiplyDlg& values, QWidget* parent)
    : CMultiplyDialog(values, parent, MakeAddressChild()), m_values(values) {
  QWidget* child = GetChildDialog();
  // The cast is unchecked and relies on MakeAddressChild having installed a QGridLayout; another
  // layout type there has to be changed here as well.
  auto* layout = static_cast<QGridLayout*>(child->layout());
  // The limits are the same constants that DoDataExchange checks, so field and check agree on what
  // is valid.
  m_firstAddress = MakeNumberEdit(child, kFirstAddress, static_cast<int>(CDataItemMultiplyDlg::kMinimumAddress),
                                  static_cast<int>(CDataItemMultiplyDlg::kMaximumAddress));
  m_addressIncrement =
      MakeNumberEdit(child, kAddressIncrement, 0, static_cast<int>(CDataItemMultiplyDlg::kMaximumAddressIncrement));
  auto* address = new QLabel(QStringLiteral("First addr&ess:"), child);
  address->setBuddy(m_firstAddress);
  auto* increment = new QLabel(QStringLiteral("Add&ress increment:"), child);
  increment->setBuddy(m_addressIncrement);
  layout->addWidget(address, 0, 0);
  layout->addWidget(m_firstAddress, 0, 1);
  layout->addWidget(increment, 0, 2);
  layout->addWidget(m_addressIncrement, 0, 3);
}

int CDataItemMultiplyDialog::Run() {
  CQuarnelConfiguratorOptions& options = GetQuarnelConfiguratorOptions();
  // Has to come before the base Run, so that the values object already holds the stored increment
  // when the dialog is run.
  m_values.m_addressIncrement = static_cast<DWORD>(options.MultiplyDlg_AddrInc);
  const int result = CMultiplyDialog::Run();
  // After Cancel the option keeps its former value.
  if (result == IDOK) options.MultiplyDlg_AddrInc = static_cast<LONG>(m_values.m_addressIncrement);
  return result;
}

void CDataItemMultiplyDialog::DoDataExchange(CDataExchange* pDX) {
  // The base fields are exchanged first, then the two of the child.
  CMultiplyDialog::DoDataExchange(pDX);
  DDX_Text(pDX, kFirstAddress, m_values.m_firstAddress);
  DDV_MinMaxUInt(pDX, m_values.m_firstAddress, CDataItemMultiplyDlg::kMinimumAddress,
                 CDataItemMultiplyDlg::kMaximumAddress);
  DDX_Text(pDX, kAddressIncrement, m_values.m_addressIncrement);
  DDV_MinMaxUInt(pDX, m_values.m_addressIncrement, 0, CDataItemMultiplyDlg::kMaximumAddressIncrement);
}
