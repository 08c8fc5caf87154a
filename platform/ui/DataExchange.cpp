/*
 * Moves values between form controls and variables, in the direction m_bSaveAndValidate gives.
 * RunDataExchange runs the caller's function over one exchange object; each DDX call finds its
 * control and leaves it there as the last control, which the DDV call after it uses, so a check
 * belongs directly after its own DDX call. A refused value leaves through Fail, whose exception
 * skips the remaining calls and becomes FALSE in RunDataExchange. Variables saved before the
 * refusal keep their new values.
 */
#include "platform/ui/DataExchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextCursor>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/UserException.h"
#include "platform/ui/core/framework.h"

QWidget* FindControl(const QWidget* parent, int id) {
  return parent != nullptr ? parent->findChild<QWidget*>(QString::number(id)) : nullptr;
}

QWidget* CDataExchange::PrepareCtrl(int id) {
  m_pLast = FindControl(m_pDlgWnd, id);
  m_lastIsEdit = false;
  return m_pLast;
}

// Answers null for a multi-line or number edit, yet the control is remembered. EditText and
// SetEditText therefore ignore the result and go on from GetLastControl.
QLineEdit* CDataExchange::PrepareEditCtrl(int id) {
  PrepareCtrl(id);
  // Must follow PrepareCtrl, which clears the flag.
  m_lastIsEdit = true;
  return qobject_cast<QLineEdit*>(m_pLast);
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_pLast != nullptr) {
    // A disabled control could neither take the focus nor be corrected.
    m_pLast->setEnabled(true);
    m_pLast->setFocus(Qt::OtherFocusReason);
    if (m_lastIsEdit) {
      if (auto* edit = qobject_cast<QLineEdit*>(m_pLast)) edit->selectAll();
      if (auto* spin = qobject_cast<QAbstractSpinBox*>(m_pLast)) spin->selectAll();
    }
  }
  throw CUserException();
}

void CDataExchange::Fail(UINT messageId, std::initializer_list<std::wstring_view> inserts) {
  AfxMessageBox(FormatResString(messageId, inserts), MB_ICONEXCLAMATION);
  Fail();
}

BOOL RunDataExchange(QWidget* form, BOOL save, const std::function<void(CDataExchange*)>& exchange) {
  CDataExchange dx(form, save);
  try {
    exchange(&dx);
    return TRUE;
  } catch (const CUserException&) {
    // Only a refused value ends here; other exceptions pass on to the caller.
    return FALSE;
  }
}

namespace {

// An edit is a line edit, a multi-line edit, or a number edit with its up-down arrows.
std::wstring EditText(CDataExchange* pDX, int id) {
  pDX->PrepareEditCtrl(id);
  QWidget* control = pDX->GetLastControl();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdWString();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) return plain->toPlainText().toStdWString();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) return spin->text().toStdWString();
  // Without a matching control the text is empty: a string is then saved empty, and a number is
  // refused by its parser.
  return {};
}

// A multi-line edit has no length limit of its own: the one DDV_MaxChars gives is kept here and
// what is typed or pasted past it is taken back at once.
constexpr char kPlainTextLimit[] = "maxChars";

// With a limit of 10, a paste of 5 into 8 characters makes 13, so the 3 characters before the
// cursor go. The removal fires textChanged and runs this again, which ends as nothing is over the
// limit any more.
void TrimTypedText(QPlainTextEdit* plain) {
  const QVariant limit = plain->property(kPlainTextLimit);
  if (!limit.isValid()) return;
  const int excess = static_cast<int>(plain->toPlainText().size()) - limit.toInt();
  if (excess <= 0) return;
  // What went over the limit is what was just put in before the cursor.
  QTextCursor cursor = plain->textCursor();
  cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, excess);
  cursor.removeSelectedText();
}

void LimitPlainText(QPlainTextEdit* plain, int count) {
  // A valid property also marks that the signal is connected, so loading the form again does not
  // connect it twice.
  if (!plain->property(kPlainTextLimit).isValid())
    QObject::connect(plain, &QPlainTextEdit::textChanged, plain, [plain] { TrimTypedText(plain); });
  // Never below the present length: a count of 10 with 14 characters stored gives 14, or the first
  // key typed would cut the stored text.
  plain->setProperty(kPlainTextLimit, std::max(count, static_cast<int>(plain->toPlainText().size())));
}

void SetEditText(CDataExchange* pDX, int id, const std::wstring& value) {
  const QString text = QString::fromStdWString(value);
  pDX->PrepareEditCtrl(id);
  QWidget* control = pDX->GetLastControl();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    // The program's own text is never cut: the limit is set again for it.
    if (plain->property(kPlainTextLimit).isValid()) plain->setProperty(kPlainTextLimit, INT_MAX);
    plain->setPlainText(text);
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    // Text that is no number converts to 0. The value is then brought into the control's range:
    // 250 in a box of 0 to 100 shows as 100.
    spin->setValue(static_cast<int>(std::clamp<qlonglong>(text.toLongLong(), spin->minimum(), spin->maximum())));
  }
}

// Blanks after a number must go, because the parsers stop before them and would take them for
// unread text.
std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The whole text as a number in [minimum, maximum]; otherwise the parse message.
long long ParseInteger(CDataExchange* pDX, int id, long long minimum, long long maximum, UINT message) {
  const std::wstring text = Trimmed(EditText(pDX, id));
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  // The parse must use up the whole text: "12a" stops after 12 and is refused. ERANGE catches
  // numbers beyond long long, which wcstoll answers as its nearest limit; errno is cleared first
  // because success does not reset it.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || value < minimum || value > maximum)
    pDX->Fail(message);
  return value;
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int id, short& value) {
  if (pDX->m_bSaveAndValidate) {
    // The cast loses nothing, as ParseInteger has refused what a short cannot hold, such as 40000.
    value = static_cast<short>(ParseInteger(pDX, id, SHRT_MIN, SHRT_MAX, AFX_IDP_PARSE_INT));
  } else {
    SetEditText(pDX, id, std::to_wstring(value));
  }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(ParseInteger(pDX, id, INT_MIN, INT_MAX, AFX_IDP_PARSE_INT));
  } else {
    SetEditText(pDX, id, std::to_wstring(value));
  }
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
  if (pDX->m_bSaveAndValidate) {
    // Parsed as long long, "-1" stays below the minimum and is refused instead of wrapping to a
    // large unsigned value.
    value = static_cast<UINT>(ParseInteger(pDX, id, 0, UINT_MAX, AFX_IDP_PARSE_UINT));
  } else {
    SetEditText(pDX, id, std::to_wstring(value));
  }
}

void DDX_Text(CDataExchange* pDX, int id, double& value) {
  if (pDX->m_bSaveAndValidate) {
    const std::wstring text = Trimmed(EditText(pDX, id));
    wchar_t* end = nullptr;
    const double parsed = std::wcstod(text.c_str(), &end);
    // The finite check refuses "inf" and "nan", which wcstod accepts, and a number too large for a
    // double, such as 1e999.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(parsed)) pDX->Fail(AFX_IDP_PARSE_REAL);
    value = parsed;
  } else {
    // 15 significant digits: what a double holds for sure, without a tail of noise.
    wchar_t buffer[64];
    // The sum of 0.1 and 0.2 appears as 0.3. Saving the unchanged text then stores the rounded
    // value, not the original one.
    std::swprintf(buffer, 64, L"%.15g", value);
    SetEditText(pDX, id, buffer);
  }
}

void DDX_Text(CDataExchange* pDX, int id, std::wstring& value) {
  if (pDX->m_bSaveAndValidate) {
    value = EditText(pDX, id);
  } else {
    SetEditText(pDX, id, value);
  }
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
  auto* button = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(id));
  // A missing control leaves value as it was, in both directions.
  if (button == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    value = button->isChecked() ? 1 : 0;
  } else {
    button->setChecked(value != 0);
  }
}

// With the ids 101, 102 and 103, a checked 102 saves 1, and loading -1 clears all three. An id
// without a button still uses up its index, so the others keep their numbers.
void DDX_Radio(CDataExchange* pDX, std::initializer_list<int> ids, int& value) {
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (const int id : ids) {
    auto* button = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(id));
    if (button != nullptr) {
      if (pDX->m_bSaveAndValidate) {
        if (button->isChecked()) value = index;
      } else {
        // An exclusive button cannot be cleared by itself: no choice is a state of the group too.
        const bool exclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(index == value);
        button->setAutoExclusive(exclusive);
      }
    }
    ++index;
  }
  // The loop ends on the last button; a later failure is to point at the first one of the group.
  if (ids.size() != 0) pDX->PrepareCtrl(*ids.begin());
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
  auto* combo = qobject_cast<QComboBox*>(pDX->PrepareCtrl(id));
  if (combo == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    index = combo->currentIndex();
  } else {
    combo->setCurrentIndex(index);
  }
}

void DDX_CBStringExact(CDataExchange* pDX, int id, std::wstring& text) {
  auto* combo = qobject_cast<QComboBox*>(pDX->PrepareCtrl(id));
  if (combo == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    if (combo->currentIndex() >= 0) text = combo->currentText().toStdWString();
  } else {
    // findText answers -1 for an unknown text, and that index clears the selection.
    combo->setCurrentIndex(combo->findText(QString::fromStdWString(text), Qt::MatchFixedString));
  }
}

void DDV_MinMaxShort(CDataExchange* pDX, short value, short minimum, short maximum) {
  DDV_MinMaxInt(pDX, value, minimum, maximum);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum) {
  if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
    pDX->Fail(AFX_IDP_PARSE_INT_RANGE, {std::to_wstring(minimum), std::to_wstring(maximum)});
}

// Compared as unsigned: through DDV_MinMaxInt a value above INT_MAX would turn negative.
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minimum, UINT maximum) {
  if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
    pDX->Fail(AFX_IDP_PARSE_INT_RANGE, {std::to_wstring(minimum), std::to_wstring(maximum)});
}

void DDV_MaxChars(CDataExchange* pDX, const std::wstring& value, int count) {
  if (pDX->m_bSaveAndValidate) {
    if (static_cast<int>(value.size()) > count) pDX->Fail(AFX_IDP_PARSE_STRING_SIZE, {std::to_wstring(count)});
  } else if (auto* edit = qobject_cast<QLineEdit*>(pDX->GetLastControl()); edit != nullptr) {
    // A limit only stops typing: a longer stored text stays whole, to be refused on save.
    edit->setMaxLength(std::max(count, static_cast<int>(edit->text().size())));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(pDX->GetLastControl()); plain != nullptr) {
    LimitPlainText(plain, count);
  }
}
