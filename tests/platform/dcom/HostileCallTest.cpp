// Whole requests on a live object endpoint: VARIANTs nested far deeper than a peer needs are
// refused in bounded memory and time (by the nesting bound, that call alone, or first by the call
// bound, which ends the connection), binds
// past the per-connection context bound leave the connection serving, and a big-endian client's
// call, made here by hand, is answered with the values it sent.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/NdrMarshal.h"
#include "platform/rpc/ExportTable.h"
#include "tests/platform/dcom/DcomWireClient.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/Eventually.h"

namespace platform::dcom {
namespace {

using rpc_test::ITestServer;
using test::CDcomWireClient;

constexpr WORD kEchoVariants = 4;  // ITestServer's second method, after IUnknown's three
const SSyntax kTestServerSyntax{uuidof<ITestServer>(), 0, 0};

// EchoVariants' answer: the echoed values (owned by the caller) and the HRESULT.
HRESULT ReadEchoed(const std::vector<BYTE>& answer, std::vector<VARIANT>* values) {
  CNdrReader reader(answer.data(), answer.size());
  bool present = false;
  VARIANT* read = nullptr;
  DWORD count = 0;
  HRESULT hr = E_UNEXPECTED;
  if (!reader.Skip(8) || !reader.GetPointer(present)) return E_UNEXPECTED;  // ORPCTHAT
  if (present)
    reader.Defer([&] { return ReadConformantArray(reader, read, count, NdrMinBytes<VARIANT>()); });
  const bool ok = reader.FlushDeferred() && reader.Get(hr) && reader.AtEnd();
  for (DWORD i = 0; i < count; ++i) values->push_back(read[i]);
  CoTaskMemFree(read);
  return ok ? hr : E_UNEXPECTED;
}

// EchoVariants' request: the count and the values.
std::vector<BYTE> EchoRequest(const std::vector<VARIANT>& values) {
  CNdrWriter in;
  in.Put<DWORD>(static_cast<DWORD>(values.size()));
  WriteConformantArray(in, values.data(), static_cast<DWORD>(values.size()));
  in.FlushDeferred();
  return test::OrpcStub(in.Bytes());
}

// An EchoVariants request of one VARIANT holding an array of one VARIANT holding ... depth times,
// with a VT_I4 innermost, made as it goes (a deep one does not fit in memory the test wants).
class CNestedVariants {
 public:
  explicit CNestedVariants(std::size_t depth) : depth_(depth) {
    CNdrWriter head;
    head.Put<DWORD>(1);
    head.Put<DWORD>(1);
    head.Put<DWORD>(0x00020000);
    head_ = test::OrpcStub(head.Bytes());
    head_.resize((head_.size() + 7) & ~std::size_t{7}, 0);
    CNdrWriter level;  // one wireVARIANT of VT_ARRAY | VT_VARIANT with its SAFEARRAY of one
    for (DWORD value : {9u, 0u}) level.Put<DWORD>(value);
    for (WORD value : {0x200C, 0, 0, 0}) level.Put<WORD>(value);
    for (DWORD value : {0x200Cu, 0x00020004u, 0x00020008u, 1u}) level.Put<DWORD>(value);
    for (WORD value : {1, 0x0880}) level.Put<WORD>(value);
    for (DWORD value : {16u, 0x000C0000u, 12u, 1u, 0x0002000Cu, 1u, 0u, 1u, 0x00020010u}) level.Put<DWORD>(value);
    level_ = level.Bytes();
    CNdrWriter tail;  // VT_I4 7
    for (DWORD value : {3u, 0u}) tail.Put<DWORD>(value);
    for (WORD value : {3, 0, 0, 0}) tail.Put<WORD>(value);
    for (DWORD value : {3u, 7u}) tail.Put<DWORD>(value);
    tail_ = tail.Bytes();
  }
  std::size_t Size() const { return head_.size() + depth_ * level_.size() + tail_.size(); }
  // The bytes from offset on, at most length of them.
  std::vector<BYTE> Bytes(std::size_t offset, std::size_t length) const {
    std::vector<BYTE> bytes;
    const std::size_t levels = depth_ * level_.size();
    for (std::size_t at = offset; at < std::min(Size(), offset + length);) {
      const std::size_t end = std::min(Size(), offset + length);
      const BYTE* from = nullptr;
      std::size_t count = 0;
      if (at < head_.size()) {
        from = head_.data() + at, count = head_.size() - at;
      } else if (at - head_.size() < levels) {
        const std::size_t in = (at - head_.size()) % level_.size();
        from = level_.data() + in, count = std::min(level_.size() - in, levels - (at - head_.size()));
      } else {
        from = tail_.data() + (at - head_.size() - levels), count = Size() - at;
      }
      count = std::min(count, end - at);
      bytes.insert(bytes.end(), from, from + count);
      at += count;
    }
    return bytes;
  }

 private:
  const std::size_t depth_;
  std::vector<BYTE> head_;
  std::vector<BYTE> level_;
  std::vector<BYTE> tail_;
};

class HostileCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::RegisterTestInterfaces();
    services_ = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
    std::string error;
    ASSERT_EQ(server_.Start("127.0.0.1", 0, services_, {{}, true}, &error), S_OK) << error;
    CComObject<rpc_test::CTestServer>* object = nullptr;
    ASSERT_EQ(CComObject<rpc_test::CTestServer>::CreateInstance(&object), S_OK);
    object_ = static_cast<ITestServer*>(object);
    SStdObjRef std;
    ASSERT_EQ(services_->ExportFor("@127.0.0.1", object_, uuidof<ITestServer>(), &std), S_OK);
    ipid_ = std.ipid;
  }
  void TearDown() override {
    server_.Stop();
    rpc::CExportTable::Instance().Disconnect(object_);
  }

  // A client bound to the test server's interface; it waits for an answer at most the back-stop.
  bool Open(CDcomWireClient& client, bool bind = true) {
    if (!client.Connect(server_.Port())) return false;
    timeval limit{quarnel::test::kBackstopMs / 1000, 0};
    setsockopt(client.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return !bind || client.Bind(kTestServerSyntax);
  }
  // A new connection's call is answered.
  bool Serves() {
    CDcomWireClient client;
    VARIANT value{};
    value.vt = VT_I4;
    value.lVal = 5;
    std::vector<BYTE> answer;
    std::vector<VARIANT> echoed;
    return Open(client) && client.Call(kEchoVariants, &ipid_, EchoRequest({value}), &answer) &&
           ReadEchoed(answer, &echoed) == S_OK && echoed.size() == 1 && echoed[0].lVal == 5;
  }

  std::shared_ptr<CDcomObjectServices> services_;
  CDcomServer server_;
  CComPtr<ITestServer> object_;
  GUID ipid_{};
};

TEST_F(HostileCallTest, DeeplyNestedVariantsAreRefusedWithinTheBounds) {
  struct Case {
    std::size_t depth;
    const char* expected;  // the answer: "S_OK", "bad stub data" (the connection serves on), "closed"
  } cases[] = {
      {5, "S_OK"},
      {100000, "bad stub data"},
      {1000000, "closed"},  // 72 MB: the call bound of 64 MiB ends it before any decoding
  };
  for (const Case& c : cases) {
    CDcomWireClient client;
    ASSERT_TRUE(Open(client));
    const CNestedVariants request(c.depth);
    const DWORD callId = client.NextCallId();
    const std::size_t room = client.FragmentRoom(true);
    bool sent = true;
    for (std::size_t offset = 0; sent && offset < request.Size(); offset += room) {
      const std::vector<BYTE> chunk = request.Bytes(offset, room);
      BYTE flags = offset == 0 ? kPfcFirstFragment : 0;
      if (offset + chunk.size() == request.Size()) flags |= kPfcLastFragment;
      sent = client.Send(client.RequestFragment(callId, kEchoVariants, &ipid_, chunk.data(), chunk.size(),
                                                request.Size() - offset, flags));
    }
    SPduHeader header;
    std::vector<BYTE> pdu;
    std::string answer = "closed";
    if (client.ReadPdu(&header, &pdu)) {
      DWORD status = 0;
      CNdrReader reader(pdu.data(), pdu.size());
      if (header.type == EPduType::kFault && reader.Skip(24) && reader.Get(status) && status == kFaultBadStubData)
        answer = "bad stub data";
      else if (header.type == EPduType::kResponse)
        answer = "S_OK";
      else
        answer = "PDU type " + std::to_string(static_cast<int>(header.type));
    }
    EXPECT_EQ(answer, c.expected) << c.depth << " deep";
    if (answer == "closed") {
      BYTE rest = 0;
      EXPECT_EQ(recv(client.Fd(), &rest, 1, 0), 0) << c.depth << " deep: the connection ends";
    } else {
      std::vector<BYTE> echo;
      std::vector<VARIANT> echoed;
      VARIANT value{};
      value.vt = VT_I4;
      value.lVal = 3;
      EXPECT_TRUE(client.Call(kEchoVariants, &ipid_, EchoRequest({value}), &echo) &&
                  ReadEchoed(echo, &echoed) == S_OK)
          << c.depth << " deep: the connection serves on";
    }
    EXPECT_TRUE(Serves()) << "after " << c.depth << " deep";
  }
}

// 255 contexts in the bind (its most), then alter_contexts of as many as a fragment holds: past
// 1,024 they are refused for the local limit, and the contexts accepted still serve.
TEST_F(HostileCallTest, ContextsPastTheBoundAreRefusedAndTheConnectionServes) {
  CDcomWireClient client;
  ASSERT_TRUE(Open(client, false));
  std::size_t accepted = 0;
  std::size_t refused = 0;
  WORD offered = 0;
  for (WORD round = 0; round < 8; ++round) {
    SBindBody bind{5840, 5840, 0, {}};
    const WORD count = round == 0 ? 255 : 120;
    for (WORD i = 0; i < count; ++i) bind.contexts.push_back({offered++, kTestServerSyntax, {kNdr20}});
    CNdrWriter pdu;
    pdu.PutRaw(std::vector<BYTE>(kPduHeaderBytes, 0).data(), kPduHeaderBytes);
    WriteBindBody(pdu, bind);
    std::vector<BYTE>& bytes = pdu.Bytes();
    EncodePduHeader({round == 0 ? EPduType::kBind : EPduType::kAlterContext, kPfcFirstFragment | kPfcLastFragment,
                     false, static_cast<WORD>(bytes.size()), 0, client.NextCallId()},
                    bytes.data());
    ASSERT_TRUE(client.Send(bytes));
    SPduHeader header;
    std::vector<BYTE> answer;
    ASSERT_TRUE(client.ReadPdu(&header, &answer)) << "round " << round;
    CNdrReader reader(answer.data() + kPduHeaderBytes, answer.size() - kPduHeaderBytes);
    SBindAckBody ack;
    ASSERT_TRUE(ReadBindAckBody(reader, &ack));
    ASSERT_EQ(ack.results.size(), count);
    for (const SContextResult& result : ack.results) {
      if (result.result == kAcceptance) ++accepted;
      if (result.result == kProviderRejection && result.reason == kLocalLimitExceeded) ++refused;
    }
  }
  EXPECT_EQ(accepted, CDcomConnection::kMaxContexts);
  EXPECT_EQ(refused, offered - CDcomConnection::kMaxContexts);
  VARIANT value{};
  value.vt = VT_I4;
  value.lVal = 6;
  std::vector<BYTE> answer;
  std::vector<VARIANT> echoed;
  ASSERT_TRUE(client.Call(kEchoVariants, &ipid_, EchoRequest({value}), &answer));
  EXPECT_EQ(ReadEchoed(answer, &echoed), S_OK);
}

// Big-endian NDR by hand: integers, GUIDs and doubles with their most significant byte first.
class CBigEndian {
 public:
  void U8(BYTE value) { bytes.push_back(value); }
  void U16(WORD value) { Put(value, 2); }
  void U32(DWORD value) { Put(value, 4); }
  void U64(ULONGLONG value) { Put(value, 8); }
  void Guid(const GUID& guid) {
    U32(guid.Data1);
    U16(guid.Data2);
    U16(guid.Data3);
    bytes.insert(bytes.end(), guid.Data4, guid.Data4 + 8);
  }
  void Align(std::size_t alignment) { bytes.resize((bytes.size() + alignment - 1) / alignment * alignment, 0); }
  std::vector<BYTE> bytes;

 private:
  void Put(ULONGLONG value, int size) {
    Align(static_cast<std::size_t>(size));
    for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
  }
};

// A PDU's common header in big-endian (drep 00 00 00 00) before its body.
std::vector<BYTE> BigEndianPdu(EPduType type, BYTE flags, DWORD callId, const std::vector<BYTE>& body) {
  CBigEndian pdu;
  for (BYTE value : {BYTE{5}, BYTE{0}, static_cast<BYTE>(type), flags, BYTE{0}, BYTE{0}, BYTE{0}, BYTE{0}})
    pdu.U8(value);
  pdu.U16(static_cast<WORD>(kPduHeaderBytes + body.size()));
  pdu.U16(0);
  pdu.U32(callId);
  pdu.bytes.insert(pdu.bytes.end(), body.begin(), body.end());
  return pdu.bytes;
}

TEST_F(HostileCallTest, ABigEndianClientsCallIsAnswered) {
  CDcomWireClient client;
  ASSERT_TRUE(Open(client, false));
  CBigEndian bind;
  bind.U16(5840);
  bind.U16(5840);
  bind.U32(0);
  bind.U8(1);
  bind.Align(4);
  bind.U16(0);
  bind.U8(1);
  bind.U8(0);
  for (const SSyntax& syntax : {kTestServerSyntax, kNdr20}) {
    bind.Guid(syntax.uuid);
    bind.U16(syntax.major);
    bind.U16(syntax.minor);
  }
  ASSERT_TRUE(client.Send(BigEndianPdu(EPduType::kBind, kPfcFirstFragment | kPfcLastFragment, 1, bind.bytes)));
  SPduHeader header;
  std::vector<BYTE> ack;
  ASSERT_TRUE(client.ReadPdu(&header, &ack));
  ASSERT_EQ(header.type, EPduType::kBindAck);

  CBigEndian stub;  // ORPCTHIS, then 3 VARIANTs: VT_R8 1.5, VT_BSTR "Big", VT_I4 -2
  stub.U16(5);
  stub.U16(7);
  stub.U32(0);
  stub.U32(0);
  stub.Guid({0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}});
  stub.U32(0);
  stub.U32(3);
  stub.U32(3);
  for (DWORD referent : {0x00020000u, 0x00020004u, 0x00020008u}) stub.U32(referent);
  auto body = [&stub](VARTYPE vt, DWORD size) {
    stub.Align(8);
    stub.U32(size);
    stub.U32(0);
    stub.U16(vt);
    stub.U16(0);
    stub.U16(0);
    stub.U16(0);
    stub.U32(vt);
  };
  double half = 1.5;
  ULONGLONG bits = 0;
  std::memcpy(&bits, &half, sizeof(bits));
  body(VT_R8, 4);
  stub.U64(bits);
  body(VT_BSTR, 3);
  stub.U32(0x0002000C);
  stub.U32(3);
  stub.U32(6);
  stub.U32(3);
  for (wchar_t c : std::wstring(L"Big")) stub.U16(static_cast<WORD>(c));
  body(VT_I4, 3);
  stub.U32(static_cast<DWORD>(-2));

  CBigEndian request;
  request.U32(static_cast<DWORD>(stub.bytes.size()));
  request.U16(0);
  request.U16(kEchoVariants);
  request.Guid(ipid_);
  request.bytes.insert(request.bytes.end(), stub.bytes.begin(), stub.bytes.end());
  ASSERT_TRUE(client.Send(
      BigEndianPdu(EPduType::kRequest, kPfcFirstFragment | kPfcLastFragment | kPfcObjectUuid, 2, request.bytes)));
  std::vector<BYTE> response;
  ASSERT_TRUE(client.ReadPdu(&header, &response));
  ASSERT_EQ(header.type, EPduType::kResponse);
  EXPECT_EQ(header.callId, 2u);
  EXPECT_FALSE(header.bigEndian);  // answered in this side's own byte order, which it names
  std::vector<VARIANT> echoed;
  ASSERT_EQ(ReadEchoed(std::vector<BYTE>(response.begin() + 24, response.end()), &echoed), S_OK);
  ASSERT_EQ(echoed.size(), 3u);
  EXPECT_EQ(echoed[0].vt, VT_R8);
  EXPECT_EQ(echoed[0].dblVal, 1.5);
  EXPECT_EQ(echoed[1].vt, VT_BSTR);
  EXPECT_STREQ(echoed[1].bstrVal, L"Big");
  EXPECT_EQ(echoed[2].vt, VT_I4);
  EXPECT_EQ(echoed[2].lVal, -2);
  for (VARIANT& value : echoed) VariantClear(&value);
}

}  // namespace
}  // namespace platform::dcom
