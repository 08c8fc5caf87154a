/*
 * Builds the form of an alarm with four limits and drives it from the kLimits table. An index into
 * kLimits selects a limit's control ids and column prefix, and the same index into m_limits
 * selects its values, so the two arrays must keep the same order. DBExchange and DoDataExchange
 * walk both arrays together. Each limit's check box enables its own row, while the
 * return-to-normal controls depend on all four boxes, so a click on a limit updates both.
 */
#include "configurator/ui/forms/LimitAlarmView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "configurator/ui/forms/AlarmDefinitionLimits.h"
#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

namespace {

constexpr int kTemplateId = 24589;

}  // namespace

CLimitAlarmView::CLimitAlarmView() : CTagView(kTemplateId) {
  QGridLayout* body = GetBody();
  AddEdit(body, 0, kUpdateRate, QStringLiteral("&Update rate:"));
  body->addWidget(new QLabel(QStringLiteral("ms"), this), 0, 2);
  AddEdit(body, 1, kDeadBand, QStringLiteral("&Deadband:"));
  auto* group = new QGroupBox(QStringLiteral("Limit alarm definition"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("Req. Ack."), group), 0, 4);
  int row = 1;
  // Adds one limit as a grid row: check box, value, message, severity and acknowledgement in
  // columns 0 to 4. The controls are made by hand here, so each needs its id, its cell and its
  // Watch call set explicitly. The row counter is captured by reference and moves on with each
  // call.
  const auto addLimit = [&](size_t limit, const char* text) {
    const SLimitIds& ids = kLimits[limit];
    auto* enable = new QCheckBox(QString::fromUtf8(text), group);
    CDialog::SetControlId(enable, ids.enable);
    grid->addWidget(enable, row, 0);
    for (const int id : {ids.value, ids.message, ids.severity}) {
      auto* edit = new QLineEdit(group);
      CDialog::SetControlId(edit, id);
      grid->addWidget(edit, row, id == ids.value ? 1 : id == ids.message ? 2 : 3);
      Watch(edit);
    }
    auto* ack = new QCheckBox(group);
    CDialog::SetControlId(ack, ids.ack);
    grid->addWidget(ack, row, 4);
    Watch(enable);
    Watch(ack);
    // The handler runs long after the constructor has returned, so it captures the limit's index
    // by value; a reference to a local would dangle. The box must already have its id, because
    // OnClicks is given the id and not the widget.
    OnClicks({ids.enable}, [this, limit] {
      UpdateLimitRow(limit);
      UpdateReturnToNormal();
    });
    ++row;
  };
  addLimit(0, "&HiHi");
  addLimit(1, "H&i");
  auto* returnToNormal = new QCheckBox(QStringLiteral("&Return to normal"), group);
  CDialog::SetControlId(returnToNormal, kReturnToNormal);
  grid->addWidget(returnToNormal, row, 0);
  auto* returnMessage = new QLineEdit(group);
  CDialog::SetControlId(returnMessage, kReturnToNormalMessage);
  // Takes row 3, between Hi in row 2 and Lo in row 4, and steps the counter so that the next
  // addLimit call does not land on the same row.
  grid->addWidget(returnMessage, row++, 2);
  Watch(returnToNormal);
  Watch(returnMessage);
  OnClicks({kReturnToNormal}, [this] { UpdateReturnToNormal(); });
  addLimit(2, "L&o");
  addLimit(3, "&LoLo");
  body->addWidget(group, 2, 0, 1, 3);
}

void CLimitAlarmView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_UInt(&dbx, "UpdateRate", m_updateRate, FALSE);
  DBX_Double(&dbx, "DeadBand", m_deadBand, TRUE);
  DBX_Int(&dbx, "ReturnToNormalEnable", m_returnToNormal, TRUE);
  DBX_Text(&dbx, "ReturnToNormalMessageBody", m_returnToNormalMessage, TRUE);
  for (size_t i = 0; i < kLimits.size(); ++i) {
    // Column names are the limit's prefix plus a fixed suffix, for example HiHi and Enable give
    // HiHiEnable. Each joined name is a temporary that lives until its statement ends, so its
    // c_str() is valid for that call alone.
    const std::string prefix = kLimits[i].column;
    SLimit& limit = m_limits[i];
    DBX_Int(&dbx, (prefix + "Enable").c_str(), limit.enable, TRUE);
    DBX_Double(&dbx, (prefix + "Value").c_str(), limit.value, TRUE);
    DBX_Text(&dbx, (prefix + "MessageBody").c_str(), limit.message, TRUE);
    DBX_UInt(&dbx, (prefix + "Severity").c_str(), limit.severity, TRUE);
    DBX_Int(&dbx, (prefix + "AckRequired").c_str(), limit.ack, TRUE);
  }
}

void CLimitAlarmView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDV_MaxChars(pDX, m_name, 50);
  DDX_UpdateRate(pDX, kUpdateRate, m_updateRate);
  DDX_Text(pDX, kDeadBand, m_deadBand);
  for (size_t i = 0; i < kLimits.size(); ++i) {
    const SLimitIds& ids = kLimits[i];
    SLimit& limit = m_limits[i];
    DDX_Check(pDX, ids.enable, limit.enable);
    DDX_Text(pDX, ids.value, limit.value);
    DDX_MessageBody(pDX, ids.message, limit.message);
    DDX_Severity(pDX, ids.severity, limit.severity);
    DDX_Check(pDX, ids.ack, limit.ack);
  }
  DDX_Check(pDX, kReturnToNormal, m_returnToNormal);
  DDX_MessageBody(pDX, kReturnToNormalMessage, m_returnToNormalMessage);
  // Also after an Apply, which may have enabled a refused control for its correction.
  if (!pDX->m_bSaveAndValidate) {
    // Reads the check boxes filled by the loop above, so it cannot move ahead of the exchange.
    for (size_t i = 0; i < kLimits.size(); ++i) UpdateLimitRow(i);
    UpdateReturnToNormal();
  }
}

void CLimitAlarmView::UpdateLimitRow(size_t limit) {
  const SLimitIds& ids = kLimits[limit];
  const bool enabled = IsChecked(ids.enable);
  // The limit's own check box is left out of the list; otherwise a cleared limit could not be
  // ticked again.
  for (const int id : {ids.value, ids.message, ids.severity, ids.ack}) EnableControl(id, enabled);
}

void CLimitAlarmView::UpdateReturnToNormal() {
  // One return-to-normal message serves all four limits, so a single ticked limit is enough: with
  // only Lo ticked the box is enabled, and its message follows once the box is ticked too.
  bool anyLimit = false;
  for (const SLimitIds& ids : kLimits) anyLimit = anyLimit || IsChecked(ids.enable);
  EnableControl(kReturnToNormal, anyLimit);
  EnableControl(kReturnToNormalMessage, anyLimit && IsChecked(kReturnToNormal));
}
