/*
 * Builds the form of one slave device and carries its settings between widgets, members and the
 * database record. The constructor lays out the controls and gives the last part of the body to
 * m_templates, which joins both exchanges after the form's own fields. DoDataExchange also
 * translates between the chosen model button and the stored Type through kTypes. The parameters
 * combo is enabled for the custom model alone, and is refreshed after an exchange and on a click
 * on a model button.
 */
#include "configurator/ui/forms/DeviceView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"

namespace {

constexpr int kTemplateId = 134;

// The model buttons in tab order and the Type each stands for.
constexpr struct {
  int id;
  const char* text;
} kModels[] = {{1004, "Custom"}, {1006, "184"},      {1007, "384"},     {1008, "484"},
               {1009, "584"},    {1010, "584L"},     {1015, "884"},     {1018, "984"},
               {1011, "Micro 84"}, {1020, "Quantum"}, {1022, "ModCell"}, {1012, "Other (any)"}};
// Pairs a button's position in kModels with the stored Type. They differ from position 7 on: 984
// at 7 stores 9, Micro 84 at 8 stores 7, and Other at 11 stores 8. A new model needs an entry
// here, one in kModels and its id in the DDX_Radio list of DoDataExchange.
constexpr SRadioValue kTypes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},  {4, 4},   {5, 5},
                                  {6, 6}, {7, 9}, {8, 7}, {9, 10}, {10, 11}, {11, 8}};
constexpr int kTypeCount = static_cast<int>(std::size(kTypes));

}  // namespace

CDeviceView::CDeviceView() : CTagView(kTemplateId) {
  QGridLayout* body = GetBody();
  AddEdit(body, 0, kAddress, QStringLiteral("A&ddress:"));
  AddCheck(body, 1, kSimulate, QStringLiteral("&Simulate"));
  auto* models = new QGroupBox(QStringLiteral("T&ype"), this);
  auto* modelGrid = new QGridLayout(models);
  for (size_t i = 0; i < std::size(kModels); ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(kModels[i].text), models);
    radio->setObjectName(QString::number(kModels[i].id));
    // Fills column by column, four buttons deep: index 7 lands in row 3 of column 1.
    modelGrid->addWidget(radio, static_cast<int>(i % 4), static_cast<int>(i / 4));
    Watch(radio);
    // Qt emits clicked for the user's clicks but not for setChecked, so DoDataExchange has to call
    // UpdateParametersControl itself.
    connect(radio, &QRadioButton::clicked, this, [this] { UpdateParametersControl(); });
  }
  body->addWidget(models, 2, 0, 1, 2);
  m_pParameters = AddCombo(body, 3, kParameters, QStringLiteral("&Parameters:"));
  auto* timeouts = new QGroupBox(QStringLiteral("Timeouts (ms)"), this);
  auto* timeoutGrid = new QGridLayout(timeouts);
  AddEdit(timeoutGrid, 0, kReadTimeout, QStringLiteral("R&ead:"));
  AddEdit(timeoutGrid, 1, kWriteTimeout, QStringLiteral("&Write:"));
  body->addWidget(timeouts, 4, 0, 1, 2);
  AddEdit(body, 5, kTimeoutsToSuspend, QStringLiteral("&Timeouts to suspend:"));
  AddEdit(body, 6, kSuspendPeriod, QStringLiteral("S&uspend period:"));
  auto* merges = new QGroupBox(QStringLiteral("Optimizations"), this);
  auto* mergeGrid = new QGridLayout(merges);
  auto* note = new QLabel(QStringLiteral("The numbers below indicate how much unused data can be transferred in one "
                                         "message to merge together addresses that are close but not adjacent."),
                          merges);
  note->setWordWrap(true);
  mergeGrid->addWidget(note, 0, 0, 1, 2);
  AddEdit(mergeGrid, 1, kMaxMergeBits, QStringLiteral("B&its:"));
  AddEdit(mergeGrid, 2, kMaxMergeWords, QStringLiteral("W&ords:"));
  body->addWidget(merges, 7, 0, 1, 2);
  m_templates.Build(*this, body, 8);
}

void CDeviceView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Int(&dbx, "Address", m_address, TRUE);
  DBX_Int(&dbx, "Simulate", m_simulate, TRUE);
  DBX_Int(&dbx, "Type", m_type, TRUE);
  // Works on the combo directly: the choice has no member, takes no part in DoDataExchange, and is
  // exchanged whether or not the combo is enabled.
  DBX_LookupCombo(&dbx, "Parameters", m_pParameters);
  DBX_Int(&dbx, "ReadTimeout", m_readTimeout, TRUE);
  DBX_Int(&dbx, "WriteTimeout", m_writeTimeout, TRUE);
  DBX_Int(&dbx, "TimeoutsToSuspend", m_timeoutsToSuspend, TRUE);
  DBX_UInt(&dbx, "SuspendPeriod", m_suspendPeriod, TRUE);
  DBX_Int(&dbx, "MaxMergeBits", m_maxMergeBits, TRUE);
  DBX_Int(&dbx, "MaxMergeWords", m_maxMergeWords, TRUE);
  m_templates.DBExchange(dbx);
}

void CDeviceView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDX_Text(pDX, kAddress, m_address);
  // Modbus keeps address 0 for broadcasts and gives single slaves 1 to 247.
  DDV_MinMaxInt(pDX, m_address, 1, 247);
  DDX_Check(pDX, kSimulate, m_simulate);
  // m_type is converted in place, before the radio exchange when loading and after it when saving:
  // a stored 9 becomes index 7, and index 7 becomes 9 again. After a loading pass the member holds
  // an index, so DBExchange must write it only after a saving pass.
  if (!pDX->m_bSaveAndValidate) DBX_ValueToIndex(kTypes, kTypeCount, m_type);
  DDX_Radio(pDX,
            {kModels[0].id, kModels[1].id, kModels[2].id, kModels[3].id, kModels[4].id, kModels[5].id,
             kModels[6].id, kModels[7].id, kModels[8].id, kModels[9].id, kModels[10].id, kModels[11].id},
            m_type);
  if (pDX->m_bSaveAndValidate) DBX_IndexToValue(kTypes, kTypeCount, m_type);
  DDX_Text(pDX, kReadTimeout, m_readTimeout);
  DDV_MinMaxInt(pDX, m_readTimeout, 1, 60000);
  DDX_Text(pDX, kWriteTimeout, m_writeTimeout);
  DDV_MinMaxInt(pDX, m_writeTimeout, 1, 60000);
  DDX_Text(pDX, kTimeoutsToSuspend, m_timeoutsToSuspend);
  DDV_MinMaxInt(pDX, m_timeoutsToSuspend, 0, 100);
  DDX_Text(pDX, kSuspendPeriod, m_suspendPeriod);
  DDV_MinMaxUInt(pDX, m_suspendPeriod, 0, 3600000);
  DDX_Text(pDX, kMaxMergeBits, m_maxMergeBits);
  DDV_MinMaxInt(pDX, m_maxMergeBits, 0, 2040);
  DDX_Text(pDX, kMaxMergeWords, m_maxMergeWords);
  DDV_MinMaxInt(pDX, m_maxMergeWords, 0, 127);
  m_templates.DoDataExchange(pDX);
  UpdateParametersControl();
}

void CDeviceView::UpdateParametersControl() {
  // A missing control, or one that is not a button, yields null and counts as not checked, which
  // disables the combo.
  const auto* custom = qobject_cast<const QAbstractButton*>(Control(kCustom));
  m_pParameters->setEnabled(custom != nullptr && custom->isChecked());
}
