/*
 * Builds the form of a serial port and translates between what the user sees and what the database
 * record holds. A port number stands for a full COM device name, a list entry for a baud rate, and
 * radio positions for stored codes. DoDataExchange does these translations through
 * ExchangeFileName, ExchangeBaudRate and the tables below, and DBExchange then stores the
 * resulting members. Names and rates the form cannot show are kept unless the user changes them.
 * The byte size has no control and follows from the transmission mode.
 */
#include "configurator/ui/forms/PortView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>

#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr int kTemplateId = 132;
constexpr const char* kRates[] = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
                                  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
constexpr SRadioValue kModes[] = {{0, 0}, {1, 1}};
constexpr SRadioValue kRts[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr SRadioValue kStops[] = {{0, 0}, {1, 1}, {2, 2}};
// Pairs a button's position with the stored code. The buttons run No, Even, Odd, while the codes
// follow Windows, where odd is 1 and even is 2, so Even at position 1 stores 2 and Odd at position
// 2 stores 1.
constexpr SRadioValue kParities[] = {{0, 0}, {1, 2}, {2, 1}};
constexpr int kAsciiByteSize = 7;
constexpr int kRtuByteSize = 8;

// Deduces the table's length from its type, so the count passed to the conversions follows the
// table when an entry is added.
template <size_t N>
constexpr int Count(const SRadioValue (&)[N]) {
  return static_cast<int>(N);
}

// The n of "\\.\COMn" or "COMn"; empty for anything else.
QString PortNumber(const QString& fileName) {
  // Anchored at both ends and blind to case: "\\.\COM12" gives 12 and "com3" gives 3, while
  // "COM3:" and "COM" give nothing.
  static const QRegularExpression pattern(QStringLiteral(R"(^(?:\\\\\.\\)?COM(\d+)$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(fileName);
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

CPortView::CPortView() : CTagView(kTemplateId) {
  QGridLayout* body = GetBody();
  AddCheck(body, 0, kSimulate, QStringLiteral("&Simulate"));
  auto* fileLabel = new QLabel(QStringLiteral("&File name:"), this);
  body->addWidget(fileLabel, 1, 0);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(QStringLiteral("COM"), this));
  auto* file = new QLineEdit(this);
  // The decimal id as object name is what links this hand-made edit to kFileName, under which
  // ExchangeFileName asks for it.
  file->setObjectName(QString::number(kFileName));
  fileLabel->setBuddy(file);
  fileRow->addWidget(file);
  body->addLayout(fileRow, 1, 1);
  Watch(file);
  QComboBox* rates = AddCombo(body, 2, kBaudRate, QStringLiteral("&Baud rate:"));
  for (const char* rate : kRates) rates->addItem(QString::fromLatin1(rate));
  AddCheck(body, 3, kParityChecking, QStringLiteral("&Parity checking enabled"));
  AddCheck(body, 4, kOutxCtsFlow, QStringLiteral("&Monitor CTS for output flow control"));
  // Two by two: side by side the four groups are wider than the form's usual pane.
  auto* groups = new QGridLayout;
  groups->addWidget(AddRadioGroup(QStringLiteral("&Transmission mode"), {{kAscii, "ASCII"}, {kRtu, "RTU"}}), 0, 0);
  groups->addWidget(AddRadioGroup(QStringLiteral("RTS flow &control"), {{kRtsDisable, "Disable"},
                                                                         {kRtsEnable, "Enable"},
                                                                         {kRtsHandshake, "Handshake"},
                                                                         {kRtsToggle, "Toggle"}}),
                    0, 1);
  groups->addWidget(
      AddRadioGroup(QStringLiteral("St&op bits"), {{kStopBits1, "1"}, {kStopBits15, "1,5"}, {kStopBits2, "2"}}), 1, 0);
  groups->addWidget(AddRadioGroup(QStringLiteral("Parit&y scheme"),
                                  {{kParityNo, "No"}, {kParityEven, "Even"}, {kParityOdd, "Odd"}}),
                    1, 1);
  body->addLayout(groups, 5, 0, 1, 2);
  // Has to follow the AddRadioGroup calls, because the buttons are looked up by id and exist only
  // from then on.
  for (const int id : {kParityNo, kParityEven, kParityOdd})
    connect(static_cast<QRadioButton*>(Control(id)), &QRadioButton::clicked, this, [this] { UpdateParityControls(); });
}

void CPortView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Int(&dbx, "Simulate", m_simulate, TRUE);
  DBX_Text(&dbx, "FileName", m_fileName, TRUE);
  // When saving without a chosen list entry, the column is left out, so a stored rate missing from
  // kRates, say 31250, survives an edit of other fields.
  if (!dbx.m_bSave || m_baudRateChosen) DBX_Int(&dbx, "BaudRate", m_baudRate, TRUE);
  DBX_Int(&dbx, "ParityChecking", m_parityChecking, TRUE);
  DBX_Int(&dbx, "OutxCtsFlow", m_outxCtsFlow, TRUE);
  DBX_Int(&dbx, "TransmissionMode", m_transmissionMode, TRUE);
  DBX_Int(&dbx, "RtsControl", m_rtsControl, TRUE);
  DBX_Int(&dbx, "StopBits", m_stopBits, TRUE);
  DBX_Int(&dbx, "ParityScheme", m_parityScheme, TRUE);
  // Written but never read back, since DoDataExchange derives it from the transmission mode on
  // each saving pass.
  if (dbx.m_bSave) DBX_Int(&dbx, "ByteSize", m_byteSize, TRUE);
}

// Shows a COM name as its bare number and a path starting with a slash unchanged; on saving it
// turns the text back into a full name. m_shownFileName remembers what was put on screen so that
// saving can tell an edit from untouched text.
void CPortView::ExchangeFileName(CDataExchange* pDX) {
  QLineEdit* edit = pDX->PrepareEditCtrl(kFileName);
  if (edit == nullptr) return;
  if (!pDX->m_bSaveAndValidate) {
    const QString stored = QString::fromStdWString(m_fileName);
    QString shown = PortNumber(stored);
    // A name that is neither a COM name nor a path starting with a slash, an empty one included,
    // is shown as 1.
    if (shown.isEmpty()) shown = stored.startsWith(QLatin1Char('/')) ? stored : QStringLiteral("1");
    m_shownFileName = shown.toStdWString();
    edit->setText(shown);
    return;
  }
  const std::wstring text = edit->text().trimmed().toStdWString();
  // Untouched text leaves m_fileName alone. Without this return, a stored name that could only be
  // shown as 1 would be replaced by COM1 on any save.
  if (text == m_shownFileName) return;
  if (!text.empty() && text.front() == L'/') {
    std::wstring path = text;
    // The length check works on a copy, and m_fileName is assigned after it.
    DDV_MaxChars(pDX, path, 50);
    m_fileName = path;
    return;
  }
  // At most four digits are accepted, which keeps std::stoi from overflowing. Empty, longer or
  // non-digit text counts as 0 and so fails the range check below, as does 1000. "0012" becomes 12
  // and is stored as "\\.\COM12", a form Windows needs for port numbers above 9.
  bool digits = !text.empty() && text.size() <= 4;
  for (const wchar_t c : text) digits = digits && c >= L'0' && c <= L'9';
  const int number = digits ? std::stoi(text) : 0;
  DDV_MinMaxInt(pDX, digits ? number : 0, 1, 999);
  m_fileName = L"\\\\.\\COM" + std::to_wstring(number);
}

void CPortView::ExchangeBaudRate(CDataExchange* pDX) {
  // Stays -1 when the stored rate is not in kRates, which leaves the combo without a selection; on
  // saving, -1 in turn means that nothing was chosen and m_baudRate keeps its value.
  int index = -1;
  if (!pDX->m_bSaveAndValidate) {
    const QString stored = QString::number(m_baudRate);
    for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i)
      if (stored == QLatin1String(kRates[i])) index = i;
  }
  DDX_CBIndex(pDX, kBaudRate, index);
  if (pDX->m_bSaveAndValidate) {
    m_baudRateChosen = index >= 0;
    if (m_baudRateChosen) m_baudRate = std::atoi(kRates[index]);
  }
}

void CPortView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDV_MaxChars(pDX, m_name, 50);
  DDX_Check(pDX, kSimulate, m_simulate);
  ExchangeFileName(pDX);
  ExchangeBaudRate(pDX);
  DDX_Check(pDX, kParityChecking, m_parityChecking);
  DDX_Check(pDX, kOutxCtsFlow, m_outxCtsFlow);
  // The four members are converted in place, to button positions before the radio exchange and
  // back to stored codes after it. After a loading pass they hold positions, so DBExchange must
  // save them only after a saving pass.
  if (!pDX->m_bSaveAndValidate) {
    DBX_ValueToIndex(kModes, Count(kModes), m_transmissionMode);
    DBX_ValueToIndex(kRts, Count(kRts), m_rtsControl);
    DBX_ValueToIndex(kStops, Count(kStops), m_stopBits);
    DBX_ValueToIndex(kParities, Count(kParities), m_parityScheme);
  }
  DDX_Radio(pDX, {kAscii, kRtu}, m_transmissionMode);
  DDX_Radio(pDX, {kRtsDisable, kRtsEnable, kRtsHandshake, kRtsToggle}, m_rtsControl);
  DDX_Radio(pDX, {kStopBits1, kStopBits15, kStopBits2}, m_stopBits);
  DDX_Radio(pDX, {kParityNo, kParityEven, kParityOdd}, m_parityScheme);
  if (pDX->m_bSaveAndValidate) {
    DBX_IndexToValue(kModes, Count(kModes), m_transmissionMode);
    DBX_IndexToValue(kRts, Count(kRts), m_rtsControl);
    DBX_IndexToValue(kStops, Count(kStops), m_stopBits);
    DBX_IndexToValue(kParities, Count(kParities), m_parityScheme);
    // Needs the stored code, so it comes after the conversion back. Modbus ASCII frames use 7 data
    // bits and RTU frames 8.
    m_byteSize = m_transmissionMode == 0 ? kAsciiByteSize : kRtuByteSize;
  }
  UpdateParityControls();
}

void CPortView::UpdateParityControls() {
  const auto checked = [this](int id) {
    const auto* button = qobject_cast<const QAbstractButton*>(Control(id));
    return button != nullptr && button->isChecked();
  };
  // Parity checking makes sense only with a parity bit, so the box is disabled for No, and also
  // when no parity button is checked.
  if (QWidget* check = Control(kParityChecking)) check->setEnabled(checked(kParityEven) || checked(kParityOdd));
}
