/*
 * Edits a data item whose fields depend on one another. DBExchange moves columns to and from the
 * members, and DoDataExchange moves members to and from the controls, translating the location and
 * type codes on the way. The Update methods then enable fields, and clear ticks that no longer
 * apply, from the current state of the buttons; clicks run the same methods. A location rule may
 * force a type, and a type rule in turn governs conversion, vector, bit field and alarms, so a
 * change runs down that chain.
 */
#include "configurator/ui/forms/DataItemView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QPushButton>
#include <climits>

#include "configurator/ui/forms/DBExchange.h"
#include "configurator/ui/dialogs/DataItemAP.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/core/framework.h"

namespace {

// The stored value is the leading digit of the button's label: 3xxxx is the third button, so index
// 2 stands for value 3.
constexpr SRadioValue kLocations[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}};
// Rows follow the order of the type buttons in DoDataExchange: UDINT is index 4 and stored as 8. A
// change there needs the same change here.
constexpr SRadioValue kTypes[] = {{0, 1}, {1, 3}, {2, 4}, {3, 7}, {4, 8}, {5, 10}, {6, 16}};

}  // namespace

// The address column, its label, its range and the template are all that a form with another
// SAddressField changes.
CDataItemView::CDataItemView() : CDataItemView({104, "StartingAddress", "Starting address:", 1, 65536}) {}

CDataItemView::CDataItemView(const SAddressField& address) : CTagView(address.templateId), m_addressField(address) {
  QGridLayout* body = GetBody();
  AddEdit(body, 0, kDescription, QStringLiteral("Description:"));
  AddCheck(body, 1, kSimulate, QStringLiteral("&Simulate"));
  // The location and the type side by side: the form is long enough without them one above the other.
  auto* kinds = new QHBoxLayout;
  kinds->addWidget(AddRadioGroup(QStringLiteral("&Location type"),
                                 {{kCoil, "0xxxx: Coil (bit, r/w)"},
                                  {kInput, "1xxxx: Input (bit, ro)"},
                                  {kInputRegister, "3xxxx: Input register (word, ro)"},
                                  {kHoldingRegister, "4xxxx: Holding register (word, r/w)"}}));
  kinds->addWidget(AddRadioGroup(QStringLiteral("M&odbus type"),
                                 {{kBool, "BOOL"},
                                  {kInt, "INT"},
                                  {kDint, "DINT"},
                                  {kUint, "UINT"},
                                  {kUdint, "UDINT"},
                                  {kReal, "REAL"},
                                  {kString, "STRING"}},
                                 4));
  body->addLayout(kinds, 2, 0, 1, 2);
  AddEdit(body, 3, kAddress, QString::fromUtf8(address.label));
  AddCheck(body, 4, kBitField, QStringLiteral("&Bit field"));
  AddEdit(body, 5, kBitNumber, QStringLiteral("Bit #:"));
  AddEdit(body, 6, kBitCount, QStringLiteral("Count:"));
  AddEdit(body, 8, kDataLength, QStringLiteral("Da&ta length (bytes):"));
  AddCheck(body, 9, kVector, QStringLiteral("&Vector"));
  AddEdit(body, 10, kVectorElements, QStringLiteral("&Number of elements:"));
  auto* simulation = new QGroupBox(QStringLiteral("Simulation "), this);
  auto* simulationGrid = new QGridLayout(simulation);
  m_pSignal = AddCombo(simulationGrid, 0, kSignal, QStringLiteral("S&ignal:"));
  AddCheck(simulationGrid, 1, kManual, QStringLiteral("&Manual"));
  AddEdit(simulationGrid, 2, kManualValue, QStringLiteral("Value:"));
  body->addWidget(simulation, 11, 0, 1, 2);
  AddCheck(body, 12, kUseConversion, QStringLiteral("&Use conversion"));
  m_pConversion = AddCombo(body, 13, kConversion, QStringLiteral("Name:"));
  AddCheck(body, 14, kGenerateAlarms, QStringLiteral("&Generate Alarms"));
  AddEdit(body, 15, kMessagePrefix, QStringLiteral("Mess. &prefix:"));
  m_pLimitAlarm = AddCombo(body, 16, kLimitAlarm, QStringLiteral("Limit Alarm:"));
  m_pDigitalAlarm = AddCombo(body, 17, kDigitalAlarm, QStringLiteral("Digital Alarm:"));
  auto* additional = new QPushButton(QStringLiteral("Additional properties..."), this);
  CDialog::SetControlId(additional, kAdditionalProperties);
  additional->setAutoDefault(false);
  body->addWidget(additional, 18, 0, 1, 2);
  connect(additional, &QPushButton::clicked, this, [this] { OnAdditionalProperties(); });

  OnClicks({kCoil, kInput, kInputRegister, kHoldingRegister}, [this] { UpdateLocationRules(); });
  OnClicks({kBool, kInt, kDint, kUint, kUdint, kReal, kString}, [this] { UpdateTypeRules(); });
  OnClicks({kManual}, [this] { UpdateManualValue(); });
  OnClicks({kUseConversion}, [this] { UpdateConversionCombo(); });
  OnClicks({kGenerateAlarms}, [this] { UpdateAlarmControls(); });
  OnClicks({kBitField}, [this] { OnBitFieldClicked(); });
  OnClicks({kVector}, [this] { OnVectorClicked(); });
}

void CDataItemView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Text(&dbx, "Description", m_description, TRUE);
  DBX_Int(&dbx, "Simulate", m_simulate, TRUE);
  DBX_Int(&dbx, "LocationType", m_locationType, TRUE);
  DBX_Int(&dbx, "ModbusType", m_modbusType, TRUE);
  DBX_Int(&dbx, "DataLength", m_dataLength, TRUE);
  DBX_Int(&dbx, "Vector", m_vector, TRUE);
  DBX_Int(&dbx, "VectorNumElements", m_vectorElements, TRUE);
  // Lookup combo boxes are exchanged directly with the control, so they have no member and do not
  // appear in DoDataExchange.
  DBX_LookupCombo(&dbx, "SimulationSignal", m_pSignal);
  DBX_Int(&dbx, "Manual", m_manual, TRUE);
  DBX_Text(&dbx, "ManualValue", m_manualValue, TRUE);
  DBX_Int(&dbx, m_addressField.column, m_address, TRUE);
  DBX_Int(&dbx, "BitField", m_bitField, TRUE);
  DBX_Int(&dbx, "BitNumber", m_bitNumber, TRUE);
  DBX_Int(&dbx, "BitCount", m_bitCount, TRUE);
  DBX_Int(&dbx, "UseConversion", m_useConversion, TRUE);
  DBX_LookupCombo(&dbx, "Conversion", m_pConversion);
  DBX_Int(&dbx, "GenerateAlarms", m_generateAlarms, TRUE);
  DBX_Text(&dbx, "MessagePrefix", m_messagePrefix, TRUE);
  DBX_LookupCombo(&dbx, "LimitAlarmDefinition", m_pLimitAlarm);
  DBX_LookupCombo(&dbx, "DigitalAlarmDefinition", m_pDigitalAlarm);
  // This text and the seven after it have no control on the form; OnAdditionalProperties edits
  // their members.
  DBX_Text(&dbx, "EUUnits", m_euUnits, TRUE);
  DBX_Text(&dbx, "CloseLabel", m_closeLabel, TRUE);
  DBX_Text(&dbx, "OpenLabel", m_openLabel, TRUE);
  DBX_Text(&dbx, "DefDisplay", m_defDisplay, TRUE);
  DBX_Text(&dbx, "BMPFile", m_bmpFile, TRUE);
  DBX_Text(&dbx, "HTMLFile", m_htmlFile, TRUE);
  DBX_Text(&dbx, "SoundFile", m_soundFile, TRUE);
  DBX_Text(&dbx, "AVIFile", m_aviFile, TRUE);
}

void CDataItemView::DoDataExchange(CDataExchange* pDX) {
  const BOOL save = pDX->m_bSaveAndValidate;
  DDX_Text(pDX, kNameControl, m_name);
  DDX_Text(pDX, kDescription, m_description);
  DDX_Check(pDX, kSimulate, m_simulate);
  // The codes become button positions before the radio exchange needs them. The members then hold
  // positions, so DBExchange must refill them before another load: location 3 becomes 2, and
  // translating that 2 again would give -1.
  if (!save) {
    DBX_ValueToIndex(kLocations, static_cast<int>(std::size(kLocations)), m_locationType);
    DBX_ValueToIndex(kTypes, static_cast<int>(std::size(kTypes)), m_modbusType);
  }
  DDX_Radio(pDX, {kCoil, kInput, kInputRegister, kHoldingRegister}, m_locationType);
  DDX_Radio(pDX, {kBool, kInt, kDint, kUint, kUdint, kReal, kString}, m_modbusType);
  DDX_Text(pDX, kDataLength, m_dataLength);
  DDV_MinMaxInt(pDX, m_dataLength, 1, 254);
  DDX_Check(pDX, kVector, m_vector);
  DDX_Text(pDX, kVectorElements, m_vectorElements);
  // INT_MAX leaves the lower limit of one element as the only real bound.
  DDV_MinMaxInt(pDX, m_vectorElements, 1, INT_MAX);
  DDX_Check(pDX, kManual, m_manual);
  DDX_Text(pDX, kManualValue, m_manualValue);
  DDX_Text(pDX, kAddress, m_address);
  DDV_MinMaxInt(pDX, m_address, m_addressField.minimum, m_addressField.maximum);
  DDX_Check(pDX, kBitField, m_bitField);
  DDX_Text(pDX, kBitNumber, m_bitNumber);
  DDV_MinMaxInt(pDX, m_bitNumber, 0, 15);
  DDX_Text(pDX, kBitCount, m_bitCount);
  DDV_MinMaxInt(pDX, m_bitCount, 1, 16);
  DDX_Check(pDX, kUseConversion, m_useConversion);
  DDX_Check(pDX, kGenerateAlarms, m_generateAlarms);
  DDX_Text(pDX, kMessagePrefix, m_messagePrefix);
  // The radio exchange has left positions in the members; they become codes again so that
  // DBExchange can store them. The return skips the rules below, which serve a load.
  if (save) {
    DBX_IndexToValue(kLocations, static_cast<int>(std::size(kLocations)), m_locationType);
    DBX_IndexToValue(kTypes, static_cast<int>(std::size(kTypes)), m_modbusType);
    return;
  }
  // Loading fills the controls without clicks, so the rules are run here by hand.
  UpdateBitFieldEdits();
  UpdateLocationRules();
  UpdateManualValue();
  UpdateTypeRules();
  UpdateConversionCombo();
  UpdateVectorCount();
}

void CDataItemView::Refresh() {
  CTagView::Refresh();
  // The alarm fields depend on the alarm tick and the BOOL button, so they are set once the base
  // refresh is done.
  UpdateAlarmControls();
}

// Reads the buttons, not m_modbusType, which does not follow a click until the next save. BOOL and
// STRING do not count as numeric.
bool CDataItemView::IsNumericType() const {
  return IsChecked(kInt) || IsChecked(kDint) || IsChecked(kUint) || IsChecked(kUdint) || IsChecked(kReal);
}

// A bit field needs a register location and one of UINT, UDINT or BOOL. When that no longer holds,
// the tick is cleared as well as disabled, so that it cannot be saved unseen.
void CDataItemView::UpdateBitFieldCheck() {
  const bool allowed = (IsChecked(kInputRegister) || IsChecked(kHoldingRegister)) &&
                       (IsChecked(kUint) || IsChecked(kUdint) || IsChecked(kBool));
  if (!allowed) {
    SetChecked(kBitField, false);
    UpdateBitFieldEdits();
  }
  EnableControl(kBitField, allowed);
}

void CDataItemView::UpdateBitFieldEdits() {
  const bool bitField = IsChecked(kBitField);
  EnableControl(kBitNumber, bitField);
  EnableControl(kBitCount, bitField);
}

// Coils and inputs are single bits, so they force BOOL and disable the other types. Going from a
// holding register with UINT to a coil thus selects BOOL, and the type rules clear conversion and
// vector. Register locations keep the chosen type.
void CDataItemView::UpdateLocationRules() {
  const bool registers = IsChecked(kInputRegister) || IsChecked(kHoldingRegister);
  if (IsChecked(kCoil) || IsChecked(kInput)) {
    SetChecked(kBool, true);
    UpdateTypeRules();
  }
  for (const int id : {kInt, kDint, kUint, kUdint, kReal, kString}) EnableControl(id, registers);
  // Needed for the register locations too, where the type rules above have not run.
  UpdateBitFieldCheck();
}

void CDataItemView::UpdateManualValue() { EnableControl(kManualValue, IsChecked(kManual)); }

// Applies what the type allows: a data length for STRING alone, conversion and vector for numeric
// types alone. A tick is cleared before the fields that depend on it are updated, because those
// updates read the tick.
void CDataItemView::UpdateTypeRules() {
  EnableControl(kDataLength, IsChecked(kString));
  const bool numeric = IsNumericType();
  if (!numeric) {
    SetChecked(kUseConversion, false);
    UpdateConversionCombo();
    SetChecked(kVector, false);
    UpdateVectorCount();
  }
  EnableControl(kUseConversion, numeric);
  EnableControl(kVector, numeric);
  UpdateBitFieldCheck();
  UpdateStringAlarmRule();
}

void CDataItemView::UpdateConversionCombo() { EnableControl(kConversion, IsChecked(kUseConversion)); }

void CDataItemView::UpdateVectorCount() { EnableControl(kVectorElements, IsChecked(kVector)); }

// A STRING item cannot generate alarms. The tick goes first, since UpdateAlarmControls reads it to
// disable the prefix and both definitions.
void CDataItemView::UpdateStringAlarmRule() {
  const bool text = IsChecked(kString);
  if (text) SetChecked(kGenerateAlarms, false);
  UpdateAlarmControls();
  EnableControl(kGenerateAlarms, !text);
}

void CDataItemView::UpdateAlarmControls() {
  const bool alarms = IsChecked(kGenerateAlarms);
  EnableControl(kMessagePrefix, alarms);
  // At most one of the two definitions is enabled: the digital one for BOOL, the limit one for
  // other types.
  EnableControl(kLimitAlarm, alarms && !IsChecked(kBool));
  EnableControl(kDigitalAlarm, alarms && IsChecked(kBool));
}

// Bit field and vector exclude each other, and the box clicked last wins: ticking this one clears
// the vector. OnVectorClicked does the reverse.
void CDataItemView::OnBitFieldClicked() {
  if (IsChecked(kBitField) && IsChecked(kVector)) {
    SetChecked(kVector, false);
    UpdateVectorCount();
  }
  UpdateBitFieldEdits();
}

void CDataItemView::OnVectorClicked() {
  if (IsChecked(kBitField) && IsChecked(kVector)) {
    SetChecked(kBitField, false);
    UpdateBitFieldEdits();
  }
  UpdateVectorCount();
}

void CDataItemView::OnAdditionalProperties() {
  CDataItemAP dialog(this);
  // The two arrays run in parallel, so a new text must take the same position in both or it would
  // land in the wrong field.
  std::wstring* const members[] = {&m_euUnits, &m_closeLabel, &m_openLabel, &m_defDisplay,
                                   &m_bmpFile, &m_htmlFile,   &m_soundFile, &m_aviFile};
  std::wstring* const fields[] = {&dialog.m_euUnits, &dialog.m_closeLabel, &dialog.m_openLabel, &dialog.m_defDisplay,
                                  &dialog.m_bmpFile, &dialog.m_htmlFile,   &dialog.m_soundFile, &dialog.m_aviFile};
  for (size_t i = 0; i < std::size(members); ++i) *fields[i] = *members[i];
  // Leaving by anything but OK keeps the members as they were.
  if (dialog.DoModalWithMembers() != IDOK) return;
  for (size_t i = 0; i < std::size(members); ++i) *members[i] = *fields[i];
  // No control of this form has changed, so the edit is announced by hand; the texts reach the
  // item when DBExchange next saves.
  OnControlChanged();
}
