/*
 * Builds a form that edits how much data a device's read and write requests may carry and whether
 * words or bits are swapped. The constructor creates the controls under their ids, DoDataExchange
 * moves values between those controls and the members and checks the limits, and DBExchange moves
 * the same members to or from the database record. A typed value therefore reaches the record by
 * way of the members.
 */
#include "configurator/ui/forms/DeviceParametersView.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"

namespace {

constexpr int kTemplateId = 135;
// Bounds the limits that count single bits, which are coils and inputs; the limits that count
// 16-bit registers use kMaxRegisters instead.
constexpr int kMaxBits = 2040;
constexpr int kMaxRegisters = 127;

}  // namespace

CDeviceParametersView::CDeviceParametersView() : CTagView(kTemplateId) {
  QGridLayout* body = GetBody();
  auto* note = new QLabel(QStringLiteral("The numbers below are maximum amounts of data that can be transferred in one "
                                         "message. Specifying 0 (zero) instructs the server to use single read/writes "
                                         "only."),
                          this);
  note->setWordWrap(true);
  body->addWidget(note, 0, 0, 1, 2);
  auto* read = new QGroupBox(QStringLiteral("Read"), this);
  auto* readGrid = new QGridLayout(read);
  AddEdit(readGrid, 0, kReadCoils, QStringLiteral("&Coils:"));
  AddEdit(readGrid, 1, kReadInputs, QStringLiteral("&Inputs:"));
  AddEdit(readGrid, 2, kReadHoldingRegisters, QStringLiteral("&Holding registers:"));
  AddEdit(readGrid, 3, kReadInputRegisters, QStringLiteral("I&nput registers:"));
  body->addWidget(read, 1, 0, 1, 2);
  auto* write = new QGroupBox(QStringLiteral("Write"), this);
  auto* writeGrid = new QGridLayout(write);
  AddEdit(writeGrid, 0, kWriteCoils, QStringLiteral("&Coils:"));
  AddEdit(writeGrid, 1, kWriteRegisters, QStringLiteral("&Holding registers:"));
  body->addWidget(write, 2, 0, 1, 2);
  AddCheck(body, 3, kWordSwap, QStringLiteral("&Word swap"));
  AddCheck(body, 4, kSwapBits, QStringLiteral("&Swap bits"));
}

void CDeviceParametersView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Int(&dbx, "ReadCoilStatus_MaxCoils", m_readCoils, TRUE);
  DBX_Int(&dbx, "ReadInputStatus_MaxInputs", m_readInputs, TRUE);
  DBX_Int(&dbx, "ReadHoldingRegisters_MaxRegisters", m_readHoldingRegisters, TRUE);
  DBX_Int(&dbx, "ReadInputRegisters_MaxRegisters", m_readInputRegisters, TRUE);
  DBX_Int(&dbx, "ForceMultipleCoils_MaxCoils", m_writeCoils, TRUE);
  DBX_Int(&dbx, "LoadMultipleRegisters_MaxRegisters", m_writeRegisters, TRUE);
  DBX_Int(&dbx, "WordSwap", m_wordSwap, TRUE);
  DBX_Int(&dbx, "SwapBits", m_swapBits, TRUE);
}

void CDeviceParametersView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  // Ties each limit's edit to its member and upper bound. The value field is a reference, so
  // DDX_Text in the loop writes straight into the member; a plain int would leave the typed number
  // in this local table and DBExchange would store the old one.
  const struct {
    int id;
    int& value;
    int maximum;
  } limits[] = {{kReadCoils, m_readCoils, kMaxBits},
                {kReadInputs, m_readInputs, kMaxBits},
                {kReadHoldingRegisters, m_readHoldingRegisters, kMaxRegisters},
                {kReadInputRegisters, m_readInputRegisters, kMaxRegisters},
                {kWriteCoils, m_writeCoils, kMaxBits},
                {kWriteRegisters, m_writeRegisters, kMaxRegisters}};
  for (const auto& limit : limits) {
    DDX_Text(pDX, limit.id, limit.value);
    // The lower bound has to stay 0, because 0 is how the user asks for single reads and writes.
    // For a register limit 127 passes and 128 does not.
    DDV_MinMaxInt(pDX, limit.value, 0, limit.maximum);
  }
  DDX_Check(pDX, kWordSwap, m_wordSwap);
  DDX_Check(pDX, kSwapBits, m_swapBits);
}
