/*
 * Runs a modal dialog over a values object that belongs to the caller and is held by reference, so
 * it must outlive the dialog. Run first overwrites the three numbers with the remembered options,
 * then fills the controls and enters the modal loop. On OK the exchange runs the other way, the
 * numbers go back to the options, and the dialog closes only if every field was accepted. An
 * optional child widget is placed in the layout at construction and joins the tab order just
 * before the dialog is shown.
 */
#include "configurator/ui/dialogs/MultiplyDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "configurator/document/MultiplyDlg.h"
#include "configurator/ui/app/MultiplyDlgOpt.h"
#include "configurator/ui/app/OptionSections.h"
#include "platform/kernel/text.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/framework.h"

namespace {

// Keeps the permitted limits apart from the spin box's own range, which is wider: the limits bind
// the arrows, while typing may go beyond them.
class CNumberEdit : public QSpinBox {
 public:
  CNumberEdit(QWidget* parent, int lower, int upper) : QSpinBox(parent), m_lower(lower), m_upper(upper) {
    // Any number of digits may be typed; the dialog checks the range on OK with its message.
    setRange(0, std::numeric_limits<int>::max());
    // Text that is no valid number when editing ends, such as an emptied box, goes back to the
    // last valid value.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  }
  void stepBy(int steps) override {
    // The sum is formed in long long because a typed value may lie near the int maximum. With
    // limits 1..10 and 500 typed, one step down gives 499, which is clamped to 10.
    setValue(static_cast<int>(std::clamp<long long>(static_cast<long long>(value()) + steps, m_lower, m_upper)));
    selectAll();
  }

 protected:
  // A typed value outside the limits leaves only the arrow that leads back: with limits 1..10, a 0
  // can only step up and a 500 only down.
  StepEnabled stepEnabled() const override {
    StepEnabled enabled = StepNone;
    if (value() > m_lower) enabled |= StepDownEnabled;
    if (value() < m_upper) enabled |= StepUpEnabled;
    return enabled;
  }

 private:
  int m_lower;
  int m_upper;
};

}  // namespace

CMultiplyDialog::CMultiplyDialog(CMultiplyDlg& values, QWidget* parent, QWidget* child)
    : CDialog(kTemplateId, parent), m_values(values), m_child(child) {
  setWindowTitle(QStringLiteral("Multiply Item"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout();
  auto* firstNumber = new QLineEdit(this);
  SetControlId(firstNumber, kFirstNumber);
  SetNumberOnly(firstNumber);
  // The limits here and in DoDataExchange must stay the same, or the arrows could reach a number
  // that OK refuses.
  QSpinBox* numericPlaces = MakeNumberEdit(this, kNumericPlaces, 1, CMultiplyDlg::kMaximumNumericPlaces);
  QSpinBox* numberOfItems = MakeNumberEdit(this, kNumberOfItems, 1, CMultiplyDlg::kMaximumNumberOfItems);
  m_includingSubtree = new QCheckBox(QStringLiteral("&Including subtree"), this);
  SetControlId(m_includingSubtree, kIncludingSubtree);
  m_baseText = new QLineEdit(this);
  SetControlId(m_baseText, kBaseText);
  const auto label = [this](const char* text, QWidget* buddy) {
    auto* shown = new QLabel(QString::fromUtf8(text), this);
    shown->setBuddy(buddy);
    return shown;
  };
  fields->addWidget(label("&First number:", firstNumber), 0, 0);
  fields->addWidget(firstNumber, 0, 1);
  fields->addWidget(label("Numeric &places:", numericPlaces), 0, 2);
  fields->addWidget(numericPlaces, 0, 3);
  fields->addWidget(label("&Number of items:", numberOfItems), 1, 0);
  fields->addWidget(numberOfItems, 1, 1);
  fields->addWidget(m_includingSubtree, 1, 2, 1, 2);
  fields->addWidget(label("&Base text:", m_baseText), 2, 0);
  fields->addWidget(m_baseText, 2, 1, 1, 3);
  layout->addLayout(fields);
  m_placeholder = new QFrame(this);
  SetControlId(m_placeholder, kPlaceholder);
  m_placeholder->setFrameShape(QFrame::HLine);
  // Hidden, it takes no space but keeps its index in the layout, which PlaceChild uses to find the
  // position.
  m_placeholder->hide();
  layout->addWidget(m_placeholder);
  m_itemLabel = new QLabel(QStringLiteral("Item name:"), this);
  SetControlId(m_itemLabel, kItemLabel);
  layout->addWidget(m_itemLabel);
  auto* itemText = new QPlainTextEdit(this);
  SetControlId(itemText, kItemText);
  itemText->setReadOnly(true);
  itemText->setFixedHeight(itemText->fontMetrics().lineSpacing() * 3 + 12);
  layout->addWidget(itemText);
  // Has to come after the placeholder was added; otherwise its index would be -1 and the child
  // would land at the top of the dialog.
  if (m_child != nullptr) PlaceChild(layout);
  AddOkCancelButtons(layout);
}

void CMultiplyDialog::PlaceChild(QVBoxLayout* layout) {
  // Below the fields, where the placeholder lies, so that the item name moves down by its height.
  m_child->setParent(this);
  layout->insertWidget(layout->indexOf(m_placeholder) + 1, m_child);
  // Changing the parent hides a widget in Qt, so it must be shown again.
  m_child->show();
}

void CMultiplyDialog::ChainChildTabOrder() {
  // The child's controls follow the base text.
  QWidget* previous = m_baseText;
  for (QWidget* control : m_child->findChildren<QWidget*>()) {
    // A number edit's own line edit goes with it.
    if ((control->focusPolicy() & Qt::TabFocus) == 0 || qobject_cast<QAbstractSpinBox*>(control->parentWidget()))
      continue;
    // Each control is linked behind the one before it: base text to first control, first to
    // second, and so on. A child without controls that take the tab focus leaves the order as it
    // was.
    setTabOrder(previous, control);
    previous = control;
  }
}

int CMultiplyDialog::Run() {
  OnInitDialog();
  return DoModal();
}

void CMultiplyDialog::OnInitDialog() {
  const CMultiplyDlgOpt& options = GetMultiplyDlgOpt();
  // Whatever the caller put into these three numbers is replaced here; the base text, item text
  // and subtree choice are taken as the caller set them.
  m_values.m_firstNumber = options.FirstNumber;
  m_values.m_numericPlaces = options.NumberOfDecPlaces;
  m_values.m_numberOfItems = options.NumberOfItems;
  UpdateData(FALSE);
  // Hiding the box does not take it out of the exchange, so its value still goes to the control
  // and back.
  m_includingSubtree->setVisible(!m_values.m_hideSubtree);
  if (m_child != nullptr) ChainChildTabOrder();
}

BOOL CMultiplyDialog::UpdateData(BOOL save) {
  return RunDataExchange(this, save, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
}

void CMultiplyDialog::DoDataExchange(CDataExchange* pDX) {
  std::wstring baseText = platform::text::ToWide(m_values.m_baseText);
  DDX_Text(pDX, kBaseText, baseText);
  // Stored before the length check, so a text that is refused as too long is already in the
  // values. The check itself works on the wide text, not on the UTF-8 bytes.
  if (pDX->m_bSaveAndValidate) m_values.m_baseText = platform::text::ToUtf8(baseText);
  DDV_MaxChars(pDX, baseText, static_cast<int>(CMultiplyDlg::kMaximumBaseText));
  DDX_Text(pDX, kFirstNumber, m_values.m_firstNumber);
  DDX_Text(pDX, kNumberOfItems, m_values.m_numberOfItems);
  DDV_MinMaxInt(pDX, m_values.m_numberOfItems, 1, CMultiplyDlg::kMaximumNumberOfItems);
  DDX_Text(pDX, kNumericPlaces, m_values.m_numericPlaces);
  DDV_MinMaxInt(pDX, m_values.m_numericPlaces, 1, CMultiplyDlg::kMaximumNumericPlaces);
  std::wstring itemText = platform::text::ToWide(m_values.m_itemText);
  DDX_Text(pDX, kItemText, itemText);  // shown only
  // Comes last, so when an earlier field is refused the subtree choice in the values keeps its
  // former state.
  DDX_Check(pDX, kIncludingSubtree, m_values.m_includingSubtree);
}

// A refusal leaves the dialog open for another try. If the number of items is refused, the numeric
// places have not been read yet, so the options receive the places the values held before this OK.
void CMultiplyDialog::accept() {
  const BOOL valid = UpdateData(TRUE);
  // What the exchange took before a refusal is remembered too.
  CMultiplyDlgOpt& options = GetMultiplyDlgOpt();
  options.FirstNumber = m_values.m_firstNumber;
  options.NumberOfDecPlaces = m_values.m_numericPlaces;
  options.NumberOfItems = m_values.m_numberOfItems;
  if (valid) done(IDOK);
}

QSpinBox* CMultiplyDialog::MakeNumberEdit(QWidget* parent, int id, int lower, int upper) {
  auto* edit = new CNumberEdit(parent, lower, upper);
  SetControlId(edit, id);
  return edit;
}
