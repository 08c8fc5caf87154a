/*
 * Lets a form embed a group of template controls and keep their state as two flags, two lookups
 * and a base number. Build must come first, since it stores the form and control pointers that the
 * other methods dereference. DoDataExchange turns the flags into a check box and a radio choice on
 * loading and back into flags on saving, then reapplies the enable rules, which the user's clicks
 * run as well.
 */
#include "configurator/ui/forms/TemplateControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "configurator/ui/forms/DBExchange.h"
#include "configurator/ui/forms/TagView.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

namespace {

constexpr UINT kNoTemplateSelected = 1116;
// Flags are compared with exactly -1, so a stored 1 would count as no.
constexpr short kYes = -1;

bool Checked(const CTagView* form, int id) {
  // The cast yields null for a missing control or one that is no button, and either then counts as
  // unchecked.
  const auto* button = qobject_cast<const QAbstractButton*>(form->Control(id));
  return button != nullptr && button->isChecked();
}

void Enable(const CTagView* form, int id, bool enabled) {
  if (QWidget* control = form->Control(id)) control->setEnabled(enabled);
}

}  // namespace

void CTemplateControls::Build(CTagView& form, QGridLayout* layout, int row) {
  m_pForm = &form;
  auto* group = new QGroupBox(QStringLiteral("Templates"), &form);
  auto* grid = new QGridLayout(group);
  m_pUse = new QCheckBox(QStringLiteral("Use Template"), group);
  CDialog::SetControlId(m_pUse, kUseTemplate);
  grid->addWidget(m_pUse, 0, 0, 1, 2);
  const auto radio = [&form, group, grid](int id, const char* text, int at) {
    auto* button = new QRadioButton(QString::fromUtf8(text), group);
    CDialog::SetControlId(button, id);
    grid->addWidget(button, at, 0);
    form.Watch(button);
    return button;
  };
  auto* simple = radio(kSimple, "Simple Template", 1);
  m_pSimpleCombo = new QComboBox(group);
  CDialog::SetControlId(m_pSimpleCombo, kSimpleCombo);
  grid->addWidget(m_pSimpleCombo, 1, 1);
  auto* parameterized = radio(kParameterized, "Parameterized Template", 2);
  m_pParameterizedCombo = new QComboBox(group);
  CDialog::SetControlId(m_pParameterizedCombo, kParameterizedCombo);
  grid->addWidget(m_pParameterizedCombo, 2, 1);
  auto* label = new QLabel(QStringLiteral("Starting Address Base:"), group);
  CDialog::SetControlId(label, kBaseLabel);
  auto* base = new QLineEdit(group);
  CDialog::SetControlId(base, kBaseEdit);
  label->setBuddy(base);
  grid->addWidget(label, 3, 0);
  grid->addWidget(base, 3, 1);
  for (QWidget* control : {static_cast<QWidget*>(m_pUse), static_cast<QWidget*>(m_pSimpleCombo),
                           static_cast<QWidget*>(m_pParameterizedCombo), static_cast<QWidget*>(base)})
    form.Watch(control);
  // The lambdas capture this object, so it must not move or die while the form can still raise
  // clicks; the form's destruction ends the connections.
  QObject::connect(m_pUse, &QCheckBox::clicked, &form, [this] { UpdateTemplateControls(); });
  for (QRadioButton* button : {simple, parameterized})
    QObject::connect(button, &QRadioButton::clicked, &form, [this] { UpdateTemplateKindControls(); });
  layout->addWidget(group, row, 0, 1, 2);
}

void CTemplateControls::DBExchange(CDBExchange& dbx) {
  DBX_Short(&dbx, "UseTemplateSimple", m_useSimple, TRUE);
  DBX_Short(&dbx, "UseTemplateParam", m_useParameterized, TRUE);
  DBX_LookupCombo(&dbx, "TemplateIDSimple", m_pSimpleCombo);
  DBX_LookupCombo(&dbx, "TemplateIDParam", m_pParameterizedCombo);
  DBX_Int(&dbx, "StartingAddressBase", m_startingAddressBase, TRUE);
}

void CTemplateControls::DoDataExchange(CDataExchange* pDX) {
  int use = 0;
  // Position in the radio list below: 0 simple, 1 parameterized, -1 neither.
  int kind = -1;
  if (!pDX->m_bSaveAndValidate) {
    use = m_useSimple == kYes || m_useParameterized == kYes ? 1 : 0;
    // The parameterized kind wins when both are set.
    kind = m_useParameterized == kYes ? 1 : (m_useSimple == kYes ? 0 : -1);
  }
  DDX_Check(pDX, kUseTemplate, use);
  DDX_Radio(pDX, {kSimple, kParameterized}, kind);
  DDX_Text(pDX, kBaseEdit, m_startingAddressBase);
  DDV_MinMaxInt(pDX, m_startingAddressBase, 0, 65535);
  if (pDX->m_bSaveAndValidate) {
    // Unchecking the box clears both flags; with it checked, kind 1 stores 0 and -1, so at most
    // one flag is ever set here.
    m_useSimple = use != 0 && kind == 0 ? kYes : 0;
    m_useParameterized = use != 0 && kind == 1 ? kYes : 0;
    // "<Not Assigned>" is refused wherever it sorts; a reference the list lacks (no selection) stays.
    QComboBox* combo = kind == 0 ? m_pSimpleCombo : (kind == 1 ? m_pParameterizedCombo : nullptr);
    // Index -1 means nothing is selected and passes; a selected entry whose data is 0, or does not
    // convert to a number, is refused.
    if (use != 0 && combo != nullptr && combo->currentIndex() >= 0 && combo->currentData().toInt() == 0) {
      pDX->PrepareCtrl(kind == 0 ? kSimpleCombo : kParameterizedCombo);
      pDX->Fail(kNoTemplateSelected);
    }
  }
  // Setting a button from code raises no clicked signal, so the enabling has to be brought in line
  // here.
  UpdateTemplateControls();
}

void CTemplateControls::UpdateTemplateControls() {
  const bool use = m_pUse->isChecked();
  // All six follow the box first and the kind rule then narrows them; the other order would leave
  // both combo boxes enabled.
  for (const int id : {kSimple, kParameterized, kSimpleCombo, kParameterizedCombo, kBaseLabel, kBaseEdit})
    Enable(m_pForm, id, use);
  if (use) UpdateTemplateKindControls();
}

void CTemplateControls::UpdateTemplateKindControls() {
  const bool simple = Checked(m_pForm, kSimple);
  Enable(m_pForm, kSimpleCombo, simple);
  for (const int id : {kParameterizedCombo, kBaseLabel, kBaseEdit}) Enable(m_pForm, id, !simple);
}
