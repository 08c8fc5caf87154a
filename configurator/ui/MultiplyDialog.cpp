#include "configurator/ui/MultiplyDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <limits>

#include "configurator/document/MultiplyDlg.h"
#include "configurator/ui/MultiplyDlgOpt.h"
#include "configurator/ui/OptionSections.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

class CNumberEdit : public QSpinBox {
 public:
  CNumberEdit(QWidget* parent, int lower, int upper) : QSpinBox(parent), m_lower(lower), m_upper(upper) {
    // Any number of digits may be typed; the dialog checks the range on OK with its message.
    setRange(0, std::numeric_limits<int>::max());
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  }
  void stepBy(int steps) override {
    setValue(static_cast<int>(std::clamp<long long>(static_cast<long long>(value()) + steps, m_lower, m_upper)));
    selectAll();
  }

 protected:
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

QString TextOf(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) return line->text();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(edit)) return spin->text();
  return QString();
}

void SetTextOf(QWidget* edit, long long value) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->setText(QString::number(value));
  if (auto* spin = qobject_cast<QSpinBox*>(edit))
    spin->setValue(static_cast<int>(std::clamp<long long>(value, spin->minimum(), spin->maximum())));
}

// Takes the text into value when it is a number (white space around it allowed) within the
// limits; else answers the refusal (notNumber's text, or the range's) and leaves value alone.
template <class Number>
std::wstring TakeNumber(const QString& text, Number& value, UINT notNumber, Number minimum, Number maximum) {
  const std::string digits = text.trimmed().toStdString();
  Number parsed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return LoadResString(notNumber);
  if (parsed < minimum || parsed > maximum)
    return FormatResString(AFX_IDP_PARSE_INT_RANGE, {std::to_wstring(minimum), std::to_wstring(maximum)});
  value = parsed;
  return {};
}

}  // namespace

CMultiplyDialog::CMultiplyDialog(CMultiplyDlg& values, QWidget* parent, QWidget* child)
    : CDialog(kTemplateId, parent), m_values(values), m_child(child) {
  setWindowTitle(QStringLiteral("Multiply Item"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout();
  m_firstNumber = new QLineEdit(this);
  SetControlId(m_firstNumber, kFirstNumber);
  m_firstNumber->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), this));
  m_numericPlaces = MakeNumberEdit(this, kNumericPlaces, 1, CMultiplyDlg::kMaximumNumericPlaces);
  m_numberOfItems = MakeNumberEdit(this, kNumberOfItems, 1, CMultiplyDlg::kMaximumNumberOfItems);
  m_includingSubtree = new QCheckBox(QStringLiteral("&Including subtree"), this);
  SetControlId(m_includingSubtree, kIncludingSubtree);
  m_baseText = new QLineEdit(this);
  SetControlId(m_baseText, kBaseText);
  const auto label = [this](const char* text, QWidget* buddy) {
    auto* shown = new QLabel(QString::fromUtf8(text), this);
    shown->setBuddy(buddy);
    return shown;
  };
  fields->addWidget(label("&First number:", m_firstNumber), 0, 0);
  fields->addWidget(m_firstNumber, 0, 1);
  fields->addWidget(label("Numeric &places:", m_numericPlaces), 0, 2);
  fields->addWidget(m_numericPlaces, 0, 3);
  fields->addWidget(label("&Number of items:", m_numberOfItems), 1, 0);
  fields->addWidget(m_numberOfItems, 1, 1);
  fields->addWidget(m_includingSubtree, 1, 2, 1, 2);
  fields->addWidget(label("&Base text:", m_baseText), 2, 0);
  fields->addWidget(m_baseText, 2, 1, 1, 3);
  layout->addLayout(fields);
  m_placeholder = new QFrame(this);
  SetControlId(m_placeholder, kPlaceholder);
  m_placeholder->setFrameShape(QFrame::HLine);
  m_placeholder->hide();
  layout->addWidget(m_placeholder);
  m_itemLabel = new QLabel(QStringLiteral("Item name:"), this);
  SetControlId(m_itemLabel, kItemLabel);
  layout->addWidget(m_itemLabel);
  m_itemText = new QPlainTextEdit(this);
  SetControlId(m_itemText, kItemText);
  m_itemText->setReadOnly(true);
  m_itemText->setFixedHeight(m_itemText->fontMetrics().lineSpacing() * 3 + 12);
  layout->addWidget(m_itemText);
  if (m_child != nullptr) PlaceChild(layout);
  AddOkCancelButtons(layout);
}

void CMultiplyDialog::PlaceChild(QVBoxLayout* layout) {
  // Below the fields, where the placeholder lies, so that the item name moves down by its height.
  m_child->setParent(this);
  layout->insertWidget(layout->indexOf(m_placeholder) + 1, m_child);
  m_child->show();
}

void CMultiplyDialog::ChainChildTabOrder() {
  // The child's controls follow the base text.
  QWidget* previous = m_baseText;
  for (QWidget* control : m_child->findChildren<QWidget*>()) {
    // A number edit's own line edit goes with it.
    if ((control->focusPolicy() & Qt::TabFocus) == 0 || qobject_cast<QAbstractSpinBox*>(control->parentWidget()))
      continue;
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
  m_values.m_firstNumber = options.FirstNumber;
  m_values.m_numericPlaces = options.NumberOfDecPlaces;
  m_values.m_numberOfItems = options.NumberOfItems;
  DoDataExchange(false);
  m_includingSubtree->setVisible(!m_values.m_hideSubtree);
  if (m_child != nullptr) ChainChildTabOrder();
}

bool CMultiplyDialog::DoDataExchange(bool save) {
  if (!ExchangeText(save, m_baseText, m_values.m_baseText, CMultiplyDlg::kMaximumBaseText) ||
      !ExchangeInt(save, m_firstNumber, m_values.m_firstNumber) ||
      !ExchangeInt(save, m_numberOfItems, m_values.m_numberOfItems, 1, CMultiplyDlg::kMaximumNumberOfItems) ||
      !ExchangeInt(save, m_numericPlaces, m_values.m_numericPlaces, 1, CMultiplyDlg::kMaximumNumericPlaces))
    return false;
  if (save) {
    m_values.m_includingSubtree = m_includingSubtree->isChecked() ? TRUE : FALSE;
  } else {
    m_itemText->setPlainText(QString::fromStdString(m_values.m_itemText));
    m_includingSubtree->setChecked(m_values.m_includingSubtree != FALSE);
  }
  return true;
}

void CMultiplyDialog::accept() {
  const bool valid = DoDataExchange(true);
  // What was taken before a refusal is remembered too.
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

bool CMultiplyDialog::Refuse(QWidget* control, const std::wstring& text) {
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  control->setFocus(Qt::OtherFocusReason);
  if (auto* line = qobject_cast<QLineEdit*>(control)) line->selectAll();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) spin->selectAll();
  return false;
}

bool CMultiplyDialog::ExchangeText(bool save, QLineEdit* edit, std::string& value, size_t maximum) {
  if (!save) {
    edit->setText(QString::fromStdString(value));
    return true;
  }
  const std::string text = edit->text().toStdString();
  if (CMultiplyDlg::Characters(text) > maximum)
    return Refuse(edit, FormatResString(AFX_IDP_PARSE_STRING_SIZE, {std::to_wstring(maximum)}));
  value = text;
  return true;
}

template <class Number>
bool CMultiplyDialog::ExchangeNumber(bool save, QWidget* edit, Number& value, UINT notNumber, Number minimum,
                                     Number maximum) {
  if (!save) {
    SetTextOf(edit, value);
    return true;
  }
  const std::wstring refusal = TakeNumber(TextOf(edit), value, notNumber, minimum, maximum);
  return refusal.empty() || Refuse(edit, refusal);
}

bool CMultiplyDialog::ExchangeInt(bool save, QWidget* edit, LONG& value) {
  return ExchangeInt(save, edit, value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max());
}

bool CMultiplyDialog::ExchangeInt(bool save, QWidget* edit, LONG& value, LONG minimum, LONG maximum) {
  return ExchangeNumber(save, edit, value, AFX_IDP_PARSE_INT, minimum, maximum);
}

bool CMultiplyDialog::ExchangeUInt(bool save, QWidget* edit, DWORD& value, DWORD minimum, DWORD maximum) {
  return ExchangeNumber(save, edit, value, AFX_IDP_PARSE_UINT, minimum, maximum);
}
