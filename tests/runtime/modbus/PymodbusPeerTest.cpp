// Our RTU and ASCII frames against an independent Modbus slave: pymodbus on one end of a socat
// pseudo-terminal pair, CSerialIO on the other. Skipped where socat or pymodbus is missing, except
// under CI (tests/support/RequiredTools.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/SerialIO.h"
#include "tests/support/Eventually.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"

namespace {

using Bytes = std::vector<BYTE>;
using quarnel::test::PymodbusSlave;

constexpr BYTE kSlave = PymodbusSlave::kSlaveAddress;
// Each byte of an answer is waited for this long: a back-stop only, a byte that comes ends the wait.
constexpr DWORD kAnswerMs = 30000;

class PymodbusPeer : public ::testing::TestWithParam<LONG> {
 protected:
  void SetUp() override {
    QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
    const std::string failed = peer_.Start(GetParam() == kTransmissionModeRtu ? "rtu" : "ascii");
    ASSERT_TRUE(failed.empty()) << failed;

    ASSERT_EQ(CSerialIO::Create(&port_), S_OK);
    const std::string path = peer_.MasterPath();
    ASSERT_EQ(port_->Open(std::wstring(path.begin(), path.end()).c_str()), S_OK);
    SetReadTimeout(kAnswerMs);
  }

  void SetReadTimeout(DWORD ms) {
    ASSERT_EQ(port_->BeginTimeoutsUpdate(), S_OK);
    port_->SetReadIntervalTimeout(0);
    port_->SetReadTotalTimeoutMultiplier(0);
    port_->SetReadTotalTimeoutConstant(ms);
    port_->SetWriteTotalTimeoutConstant(1000);
    ASSERT_EQ(port_->EndTimeoutsUpdate(), S_OK);
  }

  // Reads one more byte of the answer into frame; false when none came.
  bool ReadByte(CMessageBuffer& frame) {
    BYTE byte = 0;
    DWORD read = 0;
    if (FAILED(port_->Read(&byte, 1, &read)) || read == 0) return false;
    frame.WriteByte(byte);
    return true;
  }

  // Sends the body framed for the mode and answers the decoded answer body (empty when nothing came).
  Bytes Exchange(const Bytes& request) {
    const LONG mode = GetParam();
    CMessageBuffer pdu(static_cast<DWORD>(request.size()), TRUE);
    for (BYTE b : request) pdu.WriteByte(b);
    CMessageBuffer frame(2 * static_cast<DWORD>(request.size()) + 5, TRUE);
    LONG code = -1;
    EXPECT_EQ(EncodeFrame(pdu, mode, frame, code), S_OK);
    DWORD written = 0;
    EXPECT_EQ(port_->Purge(PURGE_RXCLEAR), S_OK);
    EXPECT_EQ(port_->Write(frame.Size(), frame.Data(), &written), S_OK);
    EXPECT_EQ(written, frame.Size());

    CMessageBuffer answer(kMaxAsciiFrame, TRUE);
    if (mode == kTransmissionModeAscii) {
      while (answer.Size() < kMaxAsciiFrame && ReadByte(answer) && answer.PeekByte(answer.GetPosition() - 1) != '\n') {
      }
    } else {
      while (answer.Size() < 3 && ReadByte(answer)) {
      }
      if (answer.Size() == 3) {
        const BYTE function = answer.PeekByte(1);
        const DWORD rest = (function & 0x80) != 0 ? 2 : answer.PeekByte(2) + 2u;
        for (DWORD i = 0; i < rest && ReadByte(answer); ++i) {
        }
      }
    }
    if (answer.Size() == 0) return {};
    CMessageBuffer body(kMaxModbusBody, TRUE);
    EXPECT_EQ(DecodeFrame(answer, mode, body, code), S_OK) << "frame error " << code;
    return Bytes(body.Data(), body.Data() + body.Size());
  }

  static Bytes Registers(BYTE function, WORD first, WORD count) {
    Bytes answer = {kSlave, function, static_cast<BYTE>(2 * count)};
    for (WORD i = 0; i < count; ++i) {
      answer.push_back(HIBYTE(0x1000 + first + i));
      answer.push_back(LOBYTE(0x1000 + first + i));
    }
    return answer;
  }

  PymodbusSlave peer_;
  CComPtr<ISerialIO> port_;
};

TEST_P(PymodbusPeer, ReadsHoldingAndInputRegisters) {
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0x00, 0x00, 0x0A}), Registers(0x03, 0, 10));
  EXPECT_EQ(Exchange({kSlave, 0x04, 0x00, 0x64, 0x00, 0x03}), Registers(0x04, 100, 3));
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0x00, 0x00, 0x7D}), Registers(0x03, 0, 125));
}

TEST_P(PymodbusPeer, ExceptionAnswerAndSilenceForAnotherSlave) {
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0xC3, 0x00, 0x0A}), (Bytes{kSlave, 0x83, 0x02}));
  SetReadTimeout(300);
  EXPECT_EQ(Exchange({5, 0x03, 0x00, 0x00, 0x00, 0x01}), Bytes{});
  SetReadTimeout(kAnswerMs);
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0x05, 0x00, 0x01}), Registers(0x03, 5, 1));
}

INSTANTIATE_TEST_SUITE_P(Modes, PymodbusPeer, ::testing::Values(kTransmissionModeRtu, kTransmissionModeAscii),
                         [](const ::testing::TestParamInfo<LONG>& info) {
                           return info.param == kTransmissionModeRtu ? std::string("Rtu") : std::string("Ascii");
                         });

}  // namespace
