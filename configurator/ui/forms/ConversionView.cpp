/*
 * Lays out and runs the form of a conversion. Values take two steps through the members:
 * DBExchange moves them between the item and the members, DoDataExchange between the members and
 * the controls. A load therefore needs DBExchange first, and a save needs it last.
 * UpdateConversionControls derives the enabled fields from the radio buttons, both after an
 * exchange and on a click.
 */
#include "configurator/ui/forms/ConversionView.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"

namespace {

constexpr int kTemplateId = 24588;
constexpr UINT kLowNotBelowHigh = 50414;

}  // namespace

CConversionView::CConversionView() : CTagView(kTemplateId) {
  QGridLayout* body = GetBody();
  QGroupBox* types = AddRadioGroup(QStringLiteral("&Type of conversion"),
                                   {{kTypeNone, "No (make float)"}, {kTypeLinear, "Linear"}, {kTypeSquareRoot, "Square root"}});
  body->addWidget(types, 0, 0, 1, 2);
  AddEdit(body, 1, kLowEU, QStringLiteral("&Low EU:"));
  AddEdit(body, 2, kHighEU, QStringLiteral("&High EU:"));
  AddEdit(body, 3, kLowIR, QStringLiteral("L&ow IR:"));
  AddEdit(body, 4, kHighIR, QStringLiteral("H&igh IR:"));
  QGroupBox* clamping = AddRadioGroup(QStringLiteral("&Clamping"), {{kClampNone, "None"},
                                                                     {kClampOnEU, "Clamp on EU"},
                                                                     {kClampAsSpecified, "As specified"}});
  body->addWidget(clamping, 5, 0, 1, 2);
  AddEdit(body, 6, kLowClamp, QStringLiteral("Lo&w clamp:"));
  AddEdit(body, 7, kHighClamp, QStringLiteral("Hi&gh clamp:"));
  auto* note = new QLabel(QStringLiteral("Note: Engineering units (EU) can be specified even with no conversion."), this);
  note->setWordWrap(true);
  body->addWidget(note, 8, 0, 1, 2);
  OnClicks({kTypeNone, kTypeLinear, kTypeSquareRoot, kClampNone, kClampOnEU, kClampAsSpecified},
           [this] { UpdateConversionControls(); });
}

void CConversionView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Int(&dbx, "Type", m_type, TRUE);
  DBX_Double(&dbx, "LowEU", m_lowEU, TRUE);
  DBX_Double(&dbx, "HighEU", m_highEU, TRUE);
  DBX_Double(&dbx, "LowIR", m_lowIR, TRUE);
  DBX_Double(&dbx, "HighIR", m_highIR, TRUE);
  DBX_Int(&dbx, "Clamping", m_clamping, TRUE);
  DBX_Double(&dbx, "LowClamp", m_lowClamp, TRUE);
  DBX_Double(&dbx, "HighClamp", m_highClamp, TRUE);
}

void CConversionView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDV_MaxChars(pDX, m_name, 50);
  // The member is the position of the button in this list and is stored unchanged: 0 for no
  // conversion, 1 for linear, 2 for square root. Reordering the list would change the meaning of
  // stored items.
  DDX_Radio(pDX, {kTypeNone, kTypeLinear, kTypeSquareRoot}, m_type);
  DDX_Text(pDX, kLowEU, m_lowEU);
  DDX_Text(pDX, kHighEU, m_highEU);
  DDX_Text(pDX, kLowIR, m_lowIR);
  DDX_Text(pDX, kHighIR, m_highIR);
  DDX_Radio(pDX, {kClampNone, kClampOnEU, kClampAsSpecified}, m_clamping);
  DDX_Text(pDX, kLowClamp, m_lowClamp);
  DDX_Text(pDX, kHighClamp, m_highClamp);
  // Checked on saving alone, so an item with a bad range can still be shown. The negated
  // comparison also refuses equal limits: 0 and 0 fail, 0 and 100 pass. PrepareEditCtrl goes first
  // to tie the failure to the High EU field.
  if (pDX->m_bSaveAndValidate && !(m_highEU > m_lowEU)) {
    pDX->PrepareEditCtrl(kHighEU);
    pDX->Fail(kLowNotBelowHigh);
  }
  UpdateConversionControls();
}

void CConversionView::UpdateConversionControls() {
  // The engineering limits stay enabled for all types, since they may be given without a
  // conversion; the raw limits matter only to the two scaled types.
  const bool scaled = IsChecked(kTypeLinear) || IsChecked(kTypeSquareRoot);
  EnableControl(kLowIR, scaled);
  EnableControl(kHighIR, scaled);
  const bool clamped = IsChecked(kClampAsSpecified);
  EnableControl(kLowClamp, clamped);
  EnableControl(kHighClamp, clamped);
}
