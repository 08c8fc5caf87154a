/*
 * Builds the form of an alarm raised by one of two values and keeps its controls in step with two
 * check boxes. DBExchange moves the members to or from the database record and DoDataExchange
 * moves them to or from the controls. Enable governs the definition's controls, and the
 * return-to-normal message also needs its own box ticked. Those rules are applied on clicks and
 * again after the controls are loaded.
 */
#include "configurator/ui/forms/DigitalAlarmView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "configurator/ui/forms/AlarmDefinitionLimits.h"
#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/core/StringTable.h"

namespace {

constexpr int kTemplateId = 24590;
// The document's texts of the two alarm values.
constexpr UINT kFalseText = 50341;
constexpr UINT kTrueText = 50340;

}  // namespace

CDigitalAlarmView::CDigitalAlarmView() : CTagView(kTemplateId) {
  QGridLayout* body = GetBody();
  AddEdit(body, 0, kUpdateRate, QStringLiteral("&Update rate:"));
  body->addWidget(new QLabel(QStringLiteral("ms"), this), 0, 2);
  auto* group = new QGroupBox(QStringLiteral("Digital alarm definition"), this);
  auto* grid = new QGridLayout(group);
  AddCheck(grid, 0, kEnable, QStringLiteral("&Enable"));
  QComboBox* value = AddCombo(grid, 1, kAlarmValue, QStringLiteral("&Value:"));
  // These texts are also the exchanged value: DDX_CBStringExact works with m_alarmValue as a
  // string, not with an index. The order of the two items therefore matters for display alone,
  // while a changed text would stop matching stored values.
  value->addItem(QString::fromStdWString(LoadResString(kFalseText)));
  value->addItem(QString::fromStdWString(LoadResString(kTrueText)));
  AddEdit(grid, 2, kMessageBody, QStringLiteral("&Message Body:"));
  CDialog::SetNumberOnly(AddEdit(grid, 3, kSeverity, QStringLiteral("&Severity:")));
  AddCheck(grid, 4, kAckRequired, QStringLiteral("Req. Ack."));
  AddCheck(grid, 5, kReturnToNormal, QStringLiteral("&Return to normal"));
  AddEdit(grid, 6, kReturnToNormalMessage, QString());
  // Spans three columns because the ms label beside the update rate takes column 2.
  body->addWidget(group, 1, 0, 1, 3);
  // Return to normal depends on this box as well, and UpdateDigitalControls leaves its two
  // controls out, so both updates have to run.
  OnClicks({kEnable}, [this] {
    UpdateDigitalControls();
    UpdateDigitalReturnToNormal();
  });
  OnClicks({kReturnToNormal}, [this] { UpdateDigitalReturnToNormal(); });
}

void CDigitalAlarmView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_UInt(&dbx, "UpdateRate", m_updateRate, FALSE);
  DBX_Int(&dbx, "Enable", m_enable, TRUE);
  DBX_Text(&dbx, "AlarmValue", m_alarmValue, FALSE);
  DBX_Text(&dbx, "MessageBody", m_messageBody, TRUE);
  DBX_UInt(&dbx, "Severity", m_severity, TRUE);
  DBX_Int(&dbx, "AckRequired", m_ackRequired, TRUE);
  DBX_Int(&dbx, "ReturnToNormalEnable", m_returnToNormal, TRUE);
  DBX_Text(&dbx, "ReturnToNormalMessageBody", m_returnToNormalMessage, TRUE);
}

void CDigitalAlarmView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDV_MaxChars(pDX, m_name, 50);
  // No scaling is done in this class, so the change between shown milliseconds and stored seconds
  // rests with this call.
  DDX_UpdateRate(pDX, kUpdateRate, m_updateRate);
  DDX_Check(pDX, kEnable, m_enable);
  DDX_CBStringExact(pDX, kAlarmValue, m_alarmValue);
  DDX_MessageBody(pDX, kMessageBody, m_messageBody);
  DDX_Severity(pDX, kSeverity, m_severity);
  DDX_Check(pDX, kAckRequired, m_ackRequired);
  DDX_Check(pDX, kReturnToNormal, m_returnToNormal);
  DDX_MessageBody(pDX, kReturnToNormalMessage, m_returnToNormalMessage);
  // Also after an Apply, which may have enabled a refused control for its correction.
  if (!pDX->m_bSaveAndValidate) {
    // Both updates read the check boxes, not the members, so they have to come after the DDX_Check
    // calls that fill the boxes.
    UpdateDigitalControls();
    UpdateDigitalReturnToNormal();
  }
}

void CDigitalAlarmView::UpdateDigitalControls() {
  const bool enabled = IsChecked(kEnable);
  for (const int id : {kAlarmValue, kMessageBody, kSeverity, kAckRequired}) EnableControl(id, enabled);
}

void CDigitalAlarmView::UpdateDigitalReturnToNormal() {
  EnableControl(kReturnToNormal, IsChecked(kEnable));
  // With Enable cleared and Return to normal still ticked, the message is disabled; it needs both.
  EnableControl(kReturnToNormalMessage, IsChecked(kEnable) && IsChecked(kReturnToNormal));
}
