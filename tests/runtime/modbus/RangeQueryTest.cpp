// Range requests and answers: request bytes per register type and function code, write templates and
// value placement, answer validation codes, the quality of each outcome and value extraction.

#include <gtest/gtest.h>

#include "runtime/modbus/IQuarnelScanner.h"
#include "runtime/modbus/ITessalyParameterizedFolder.h"
#include "runtime/modbus/QuarnelRangeQuery.h"
#include "runtime/modbus/QuarnelRangeResponse.h"
#include "runtime/modbus/Transaction.h"
#include "tests/runtime/modbus/EngineTestSupport.h"

namespace quarnel::test {
namespace {

Bytes Content(const CMessageBuffer* buffer) { return Bytes(buffer->Data(), buffer->Data() + buffer->Size()); }

CMessageBuffer Buffer(const Bytes& bytes) {
  CMessageBuffer buffer(static_cast<DWORD>(bytes.size()), TRUE);
  for (BYTE b : bytes) buffer.WriteByte(b);
  return buffer;
}

class RangeQuery : public ::testing::Test {
 protected:
  RangeQuery() : nodes_("unused") {}

  std::unique_ptr<CQuarnelRangeQuery> Prepared(LONG kind, LONG type, WORD start, WORD count) {
    auto range = std::make_unique<CQuarnelRangeQuery>(kind, type, start, count);
    EXPECT_EQ(range->Prepare(nodes_.port, nodes_.device), S_OK);
    return range;
  }

  TestNodes nodes_;
};

TEST(ProductInterfaces, HaveDistinctFixedIdentifiers) {
  const GUID ids[] = {IID_IQuarnelPort,    IID_IQuarnelDevice,      IID_ITessalyParameterizedFolder,
                      IID_IQuarnelScanner, IID_IQuarnelDeviceState, IID_ISerialIO};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    for (std::size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
  }
  EXPECT_EQ(IID_IQuarnelDevice.Data1, 0xEB068700u);
  TestNodes nodes("unused");
  CComPtr<IQuarnelDevice> device;
  ASSERT_EQ(nodes.device->QueryInterface(&device), S_OK);
  CComPtr<IQuarnelPort> port;
  ASSERT_EQ(device->GetPort(&port), S_OK);
  EXPECT_EQ(port.p, static_cast<IQuarnelPort*>(nodes.port.p));
}

TEST_F(RangeQuery, ReadRequestsPerRegisterTypeInBothFramings) {
  struct Case {
    LONG type;
    WORD start;
    WORD count;
    Bytes pdu;
  };
  const Case cases[] = {
      {kRegisterHoldingRegisters, 1, 10, {0x11, 0x03, 0x00, 0x00, 0x00, 0x0A}},
      {kRegisterInputRegisters, 1, 10, {0x11, 0x04, 0x00, 0x00, 0x00, 0x0A}},
      {kRegisterDiscreteInputs, 101, 16, {0x11, 0x02, 0x00, 0x64, 0x00, 0x10}},
      {kRegisterCoils, 65535, 1, {0x11, 0x01, 0xFF, 0xFE, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    nodes_.port->mode = kTransmissionModeRtu;
    auto range = Prepared(kRangeRead, c.type, c.start, c.count);
    EXPECT_EQ(Content(range->GetPdu()), c.pdu) << c.type;
    Bytes frame = Content(range->GetFrame());
    ASSERT_EQ(frame.size(), 8u);
    EXPECT_EQ(ModbusCrc16(8, frame.data()), 0) << "the CRC closes the frame";
    nodes_.port->mode = kTransmissionModeAscii;
    range = Prepared(kRangeRead, c.type, c.start, c.count);
    EXPECT_EQ(range->GetFrame()->Size(), 17u);
  }
  nodes_.device->slave = 1;
  nodes_.port->mode = kTransmissionModeRtu;
  EXPECT_EQ(Content(Prepared(kRangeRead, kRegisterHoldingRegisters, 1, 10)->GetFrame()),
            (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
  nodes_.device->slave = 17;
  nodes_.port->mode = kTransmissionModeAscii;
  const Bytes ascii = Content(Prepared(kRangeRead, kRegisterHoldingRegisters, 1, 10)->GetFrame());
  EXPECT_EQ(std::string(ascii.begin(), ascii.end()), ":11030000000AE2\r\n");
}

TEST_F(RangeQuery, PreparationFailures) {
  CQuarnelRangeQuery type2(kRangeRead, 2, 1, 1);
  EXPECT_EQ(type2.Prepare(nodes_.port, nodes_.device), E_FAIL);
  CQuarnelRangeQuery inputWrite(kRangeWrite, kRegisterInputRegisters, 1, 1);
  EXPECT_EQ(inputWrite.Prepare(nodes_.port, nodes_.device), E_INVALIDARG);
  CQuarnelRangeQuery otherKind(7, kRegisterHoldingRegisters, 1, 1);
  EXPECT_EQ(otherKind.Prepare(nodes_.port, nodes_.device), E_INVALIDARG);
  nodes_.device->slaveResult = E_ACCESSDENIED;
  CQuarnelRangeQuery noSlave(kRangeRead, kRegisterHoldingRegisters, 1, 1);
  EXPECT_EQ(noSlave.Prepare(nodes_.port, nodes_.device), E_ACCESSDENIED);
  nodes_.device->slaveResult = S_OK;
  nodes_.port->modeResult = E_UNEXPECTED;
  CQuarnelRangeQuery noMode(kRangeRead, kRegisterHoldingRegisters, 1, 1);
  EXPECT_EQ(noMode.Prepare(nodes_.port, nodes_.device), E_UNEXPECTED);
}

TEST_F(RangeQuery, WriteTemplatesAndPlacedValues) {
  nodes_.device->slave = 1;
  auto coil = Prepared(kRangeWrite, kRegisterCoils, 20, 1);
  EXPECT_EQ(Content(coil->GetPdu()), (Bytes{0x01, 0x05, 0x00, 0x13, 0xAA}));
  LONG on = 7;
  LONG off = 0;
  EXPECT_EQ(coil->SetCoils(20, 1, &on), S_OK);
  EXPECT_EQ(Content(coil->GetPdu()), (Bytes{0x01, 0x05, 0x00, 0x13, 0xFF, 0x00}));
  EXPECT_EQ(coil->SetCoils(20, 1, &off), S_OK);
  EXPECT_EQ(Content(coil->GetPdu()), (Bytes{0x01, 0x05, 0x00, 0x13, 0x00, 0x00}));

  auto coils = Prepared(kRangeWrite, kRegisterCoils, 20, 3);
  const LONG three[] = {1, 0, 1};
  EXPECT_EQ(coils->SetCoils(20, 3, three), S_OK);
  EXPECT_EQ(Content(coils->GetPdu()), (Bytes{0x01, 0x0F, 0x00, 0x13, 0x00, 0x03, 0x01, 0xAD}));

  auto ten = Prepared(kRangeWrite, kRegisterCoils, 9, 10);
  const LONG ones[] = {1, 1};
  EXPECT_EQ(ten->SetCoils(16, 2, ones), S_OK);
  EXPECT_EQ(Content(ten->GetPdu()), (Bytes{0x01, 0x0F, 0x00, 0x08, 0x00, 0x0A, 0x02, 0xAA | 0x80, 0xAA | 0x01}));
  EXPECT_FALSE(ten->IsFilled());

  auto registers = Prepared(kRangeWrite, kRegisterHoldingRegisters, 100, 2);
  EXPECT_EQ(Content(registers->GetPdu()), (Bytes{0x01, 0x10, 0x00, 0x63, 0x00, 0x02, 0x04, 0xEF, 0xAB, 0xEF, 0xAB}));
  const WORD values[] = {0x1234, 0xBEEF};
  EXPECT_EQ(registers->SetRegisters(101, 1, values + 1), S_OK);
  EXPECT_FALSE(registers->IsFilled());
  EXPECT_EQ(registers->SetRegisters(100, 1, values), S_OK);
  EXPECT_TRUE(registers->IsFilled());
  EXPECT_EQ(Content(registers->GetPdu()), (Bytes{0x01, 0x10, 0x00, 0x63, 0x00, 0x02, 0x04, 0x12, 0x34, 0xBE, 0xEF}));

  auto single = Prepared(kRangeWrite, kRegisterHoldingRegisters, 7, 1);
  EXPECT_EQ(single->SetRegisters(7, 1, values), S_OK);
  EXPECT_EQ(Content(single->GetPdu()), (Bytes{0x01, 0x06, 0x00, 0x06, 0x12, 0x34}));
}

TEST_F(RangeQuery, PlacementNeverLeavesTheRange) {
  auto registers = Prepared(kRangeWrite, kRegisterHoldingRegisters, 100, 2);
  const WORD values[] = {1, 2, 3};
  EXPECT_EQ(registers->SetRegisters(99, 1, values), E_FAIL);
  EXPECT_EQ(registers->SetRegisters(102, 1, values), E_FAIL);
  EXPECT_EQ(registers->SetRegisters(101, 2, values), E_FAIL) << "the second value would pass the range";
  EXPECT_EQ(registers->SetRegisters(100, 0, values), S_OK);
  EXPECT_EQ(registers->GetPdu()->Size(), 11u);
  const LONG bits[] = {1, 1};
  EXPECT_EQ(registers->SetCoils(100, 1, bits), E_FAIL) << "coils into a register template";
  auto read = Prepared(kRangeRead, kRegisterHoldingRegisters, 100, 2);
  EXPECT_EQ(read->SetRegisters(100, 1, values), E_FAIL);
  auto coils = Prepared(kRangeWrite, kRegisterCoils, 1, 9);
  EXPECT_EQ(coils->SetCoils(9, 2, bits), E_FAIL);
}

TEST_F(RangeQuery, UnfilledPlacesSplitTheWriteIntoFilledRuns) {
  nodes_.device->slave = 1;
  auto registers = Prepared(kRangeWrite, kRegisterHoldingRegisters, 10, 5);
  const WORD values[] = {0x0A, 0x0B, 0x0D};
  registers->SetRegisters(10, 2, values);
  registers->SetRegisters(13, 1, values + 2);
  std::vector<std::unique_ptr<CQuarnelRangeQuery>> parts;
  ASSERT_EQ(registers->SplitAtUnfilled(nodes_.port, nodes_.device, parts), S_OK);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Content(parts[0]->GetPdu()), (Bytes{0x01, 0x10, 0x00, 0x09, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x00, 0x0B}));
  EXPECT_EQ(Content(parts[1]->GetPdu()), (Bytes{0x01, 0x06, 0x00, 0x0C, 0x00, 0x0D}));

  auto coils = Prepared(kRangeWrite, kRegisterCoils, 1, 10);
  const LONG bits[] = {1, 0, 1};
  coils->SetCoils(8, 3, bits);
  ASSERT_EQ(coils->SplitAtUnfilled(nodes_.port, nodes_.device, parts), S_OK);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(Content(parts[0]->GetPdu()), (Bytes{0x01, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x01, 0xAD}));

  auto empty = Prepared(kRangeWrite, kRegisterCoils, 1, 4);
  ASSERT_EQ(empty->SplitAtUnfilled(nodes_.port, nodes_.device, parts), S_OK);
  EXPECT_TRUE(parts.empty());
}

TEST(ValidateResponse, CodesOfEveryCheck) {
  struct Case {
    Bytes request;
    Bytes answer;
    LONG result;
    LONG code;
  };
  const Bytes read10 = {0x11, 0x03, 0x00, 0x00, 0x00, 0x0A};
  Bytes good = {0x11, 0x03, 20};
  good.resize(23, 0x00);
  Bytes short1 = good;
  short1.pop_back();
  Bytes wrongCount = good;
  wrongCount[2] = 18;
  const Case cases[] = {
      {read10, good, 0, kAnswerMatches},
      {read10, {}, 1, kAnswerWrongLength},
      {read10, {0x12, 0x03, 20}, 1, kAnswerWrongSlave},
      {read10, {0x11}, 1, kAnswerWrongLength},
      {read10, {0x11, 0x04, 20}, 1, kAnswerWrongFunction},
      {read10, {0x11, 0x83, 0x02}, 0, kAnswerMatches},
      {read10, {0x11, 0x83, 0x02, 0x00}, 1, kAnswerWrongLength},
      {read10, {0x11, 0x03}, 1, kAnswerWrongLength},
      {read10, wrongCount, 1, kAnswerWrongByteCount},
      {read10, short1, 1, kAnswerWrongLength},
      {{0x11, 0x01, 0x00, 0x00, 0x00, 0x0A}, {0x11, 0x01, 0x02, 0xFF, 0x03}, 0, kAnswerMatches},
      {{0x11, 0x06, 0x00, 0x01, 0x12, 0x34}, {0x11, 0x06, 0x00, 0x01, 0x12, 0x34}, 0, kAnswerMatches},
      {{0x11, 0x06, 0x00, 0x01, 0x12, 0x34}, {0x11, 0x06, 0x00, 0x01, 0x12, 0x35}, 1, kAnswerWrongEcho},
      {{0x11, 0x10, 0x00, 0x01, 0x00, 0x02}, {0x11, 0x10, 0x00, 0x01, 0x00, 0x02, 0x00}, 1, kAnswerWrongLength},
      {{0x11, 0x08, 0x00, 0x00}, {0x11, 0x08}, 0, kAnswerMatches},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    LONG code = 99;
    EXPECT_EQ(ValidateResponse(Buffer(cases[i].request), Buffer(cases[i].answer), code), cases[i].result) << i;
    EXPECT_EQ(code, cases[i].code) << i;
  }
}

// A response whose frame held the RTU framing of answer.
std::unique_ptr<CQuarnelRangeResponse> AnswerOf(IQuarnelPort* port, LONG type, WORD start, WORD count,
                                                const Bytes& answer, const Bytes& request) {
  auto response = std::make_unique<CQuarnelRangeResponse>(kRangeRead, type, start, count);
  response->SetExpectedSlave(0x11);
  response->SetTimeStamp(FILETIME{1234, 5});
  CMessageBuffer body = Buffer(answer);
  auto frame = NewMessageBuffer(kMaxRtuFrame);
  LONG code = 0;
  EncodeFrame(body, kTransmissionModeRtu, *frame, code);
  response->SetFrame(std::move(frame));
  EXPECT_EQ(response->Decode(port), S_OK);
  EXPECT_EQ(response->Validate(Buffer(request)), S_OK);
  return response;
}

TEST_F(RangeQuery, QualityOfEveryOutcome) {
  const Bytes request = {0x11, 0x03, 0x00, 0x00, 0x00, 0x02};
  struct Case {
    const char* name;
    std::function<void(CQuarnelRangeResponse&)> change;
    RangeResponseState state;
    WORD quality;
    LONG usable;
  };
  const Case cases[] = {
      {"answered", [](CQuarnelRangeResponse&) {}, Answered, 0xC0, 0},
      {"not polled", [](CQuarnelRangeResponse& r) { r.SetNotPolled(); }, NotPolled, 0x18, 1},
      {"port error", [](CQuarnelRangeResponse& r) { r.SetIoError(5); }, IoError, 0x18, 1},
  };
  for (const Case& c : cases) {
    auto response = AnswerOf(nodes_.port, kRegisterHoldingRegisters, 1, 2, {0x11, 0x03, 4, 0, 1, 0, 2}, request);
    c.change(*response);
    FILETIME stamp = {};
    WORD quality = 0xFFFF;
    EXPECT_EQ(response->GetState(), c.state) << c.name;
    EXPECT_EQ(response->GetStatus(&stamp, &quality), c.usable) << c.name;
    EXPECT_EQ(quality, c.quality) << c.name;
    EXPECT_EQ(stamp.dwLowDateTime, 1234u);
  }
  auto failedPort = AnswerOf(nodes_.port, kRegisterHoldingRegisters, 1, 2, {0x11, 0x03, 4, 0, 1, 0, 2}, request);
  failedPort->SetIoError(ERROR_GEN_FAILURE);
  EXPECT_EQ(failedPort->GetIoErrorCode(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  auto exception = AnswerOf(nodes_.port, kRegisterHoldingRegisters, 1, 2, {0x11, 0x83, 0x02}, request);
  FILETIME stamp = {};
  WORD quality = 0xFFFF;
  EXPECT_EQ(exception->GetState(), Answered) << "an exception answer matches";
  EXPECT_EQ(exception->GetStatus(&stamp, &quality), 1);
  EXPECT_EQ(quality, 0x00);
  auto other = AnswerOf(nodes_.port, kRegisterHoldingRegisters, 1, 2, {0x12, 0x03, 4, 0, 1, 0, 2}, request);
  EXPECT_EQ(other->GetState(), Mismatch);
  EXPECT_EQ(other->GetValidationCode(), kAnswerWrongSlave);
  EXPECT_EQ(other->GetQuality(), 0x00);

  CQuarnelRangeResponse silent(kRangeRead, kRegisterHoldingRegisters, 1, 2);
  silent.SetFrame(NewMessageBuffer(kAnswerCapacity));
  EXPECT_EQ(silent.Decode(nodes_.port), S_FALSE);
  EXPECT_EQ(silent.GetState(), FrameError);
  EXPECT_EQ(silent.GetFrameErrorCode(), kFrameTooShort);
  EXPECT_EQ(silent.GetQuality(), 0x00);

  auto garbled = std::make_unique<CQuarnelRangeResponse>(kRangeRead, kRegisterHoldingRegisters, 1, 2);
  auto frame = NewMessageBuffer(8);
  for (BYTE b : Bytes{0x11, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00}) frame->WriteByte(b);
  garbled->SetFrame(std::move(frame));
  EXPECT_EQ(garbled->Decode(nodes_.port), S_OK);
  EXPECT_EQ(garbled->GetFrameErrorCode(), kFrameBadCrc);
  EXPECT_EQ(garbled->GetQuality(), 0x00);
}

TEST_F(RangeQuery, RegistersAndBitsOutOfTheAnswer) {
  auto registers = AnswerOf(nodes_.port, kRegisterHoldingRegisters, 10, 3,
                            {0x11, 0x03, 6, 0x00, 0x01, 0x12, 0x34, 0x80, 0x00}, {0x11, 0x03, 0x00, 0x09, 0x00, 0x03});
  FILETIME stamp = {};
  WORD quality = 0;
  WORD values[3] = {};
  ASSERT_EQ(registers->GetRegisters(10, 3, FALSE, &stamp, &quality, values), S_OK);
  EXPECT_EQ(quality, 0xC0);
  EXPECT_EQ(values[1], 0x1234);
  ASSERT_EQ(registers->GetRegisters(10, 1, TRUE, &stamp, &quality, values), S_OK);
  EXPECT_EQ(values[0], 0x8000) << "bit reversal";
  ASSERT_EQ(registers->GetRegisters(12, 1, TRUE, &stamp, &quality, values), S_OK);
  EXPECT_EQ(values[0], 0x0001);
  EXPECT_EQ(registers->GetRegisters(9, 1, FALSE, &stamp, &quality, values), E_FAIL);
  EXPECT_EQ(registers->GetRegisters(13, 1, FALSE, &stamp, &quality, values), E_FAIL);
  EXPECT_EQ(registers->GetRegisters(12, 2, FALSE, &stamp, &quality, values), E_FAIL);

  auto bits = AnswerOf(nodes_.port, kRegisterDiscreteInputs, 5, 10, {0x11, 0x02, 2, 0b10000101, 0b00000010},
                       {0x11, 0x02, 0x00, 0x04, 0x00, 0x0A});
  LONG flags[10] = {};
  ASSERT_EQ(bits->GetBits(5, 10, &stamp, &quality, flags), S_OK);
  const LONG expected[10] = {1, 0, 1, 0, 0, 0, 0, 1, 0, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(flags[i], expected[i]) << i;
  EXPECT_EQ(bits->GetBits(15, 1, &stamp, &quality, flags), E_FAIL);

  auto exception =
      AnswerOf(nodes_.port, kRegisterHoldingRegisters, 10, 3, {0x11, 0x83, 0x02}, {0x11, 0x03, 0x00, 0x09, 0x00, 0x03});
  values[0] = 0x5555;
  EXPECT_EQ(exception->GetRegisters(10, 1, FALSE, &stamp, &quality, values), S_OK);
  EXPECT_EQ(quality, 0x00);
  EXPECT_EQ(values[0], 0x5555) << "no data is taken from an exception answer";
}

}  // namespace
}  // namespace quarnel::test
