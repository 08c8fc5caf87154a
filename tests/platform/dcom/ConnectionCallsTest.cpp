// Calls on one connection: the reader runs a call itself, and a call that waits for a later call
// of the same client does not hold that one up: both are answered.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>
#include <string>

#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomServer.h"
#include "platform/rpc/ExportTable.h"
#include "tests/platform/dcom/DcomWireClient.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/Eventually.h"

namespace platform::dcom {
namespace {

using rpc_test::ITestServer;

constexpr WORD kEcho = 3;

// Echo(1) answers only once Echo(2) has run.
class CWaitingServer : public rpc_test::CTestServer {
 public:
  STDMETHOD(Echo)(LONG value, LONG* echoed) override {
    if (value == 1 && !second_.Wait()) return E_FAIL;
    if (value == 2) second_.Set();
    return rpc_test::CTestServer::Echo(value, echoed);
  }

 private:
  rpc_test::Signal second_;
};

TEST(ConnectionCallsTest, ACallThatWaitsForALaterOneDoesNotHoldItUp) {
  rpc_test::RegisterTestInterfaces();
  auto services = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
  CDcomServer server;
  std::string error;
  ASSERT_EQ(server.Start("127.0.0.1", 0, services, {{}, true}, &error), S_OK) << error;
  CComObject<CWaitingServer>* made = nullptr;
  ASSERT_EQ(CComObject<CWaitingServer>::CreateInstance(&made), S_OK);
  CComPtr<ITestServer> object(static_cast<ITestServer*>(made));
  SStdObjRef std;
  ASSERT_EQ(services->ExportFor("@127.0.0.1", object, uuidof<ITestServer>(), &std), S_OK);

  test::CDcomWireClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  timeval limit{quarnel::test::kBackstopMs / 1000, 0};
  setsockopt(client.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ASSERT_TRUE(client.Bind({uuidof<ITestServer>(), 0, 0}));
  std::map<DWORD, LONG> sent;
  for (LONG value : {1, 2}) {
    CNdrWriter in;
    in.Put<LONG>(value);
    const std::vector<BYTE> stub = test::OrpcStub(in.Bytes());
    const DWORD callId = client.NextCallId();
    sent[callId] = value;
    ASSERT_TRUE(client.Send(client.RequestFragment(callId, kEcho, &std.ipid, stub.data(), stub.size(), stub.size(),
                                                   kPfcFirstFragment | kPfcLastFragment)));
  }
  for (int i = 0; i < 2; ++i) {
    SPduHeader header;
    std::vector<BYTE> pdu;
    ASSERT_TRUE(client.ReadPdu(&header, &pdu)) << "answer " << i;
    ASSERT_EQ(header.type, EPduType::kResponse);
    CNdrReader reader(pdu.data() + 24, pdu.size() - 24);
    LONG echoed = 0;
    HRESULT hr = E_FAIL;
    ASSERT_TRUE(reader.Skip(8) && reader.Get(echoed) && reader.Get(hr));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(echoed, sent[header.callId]);
    sent.erase(header.callId);
  }
  EXPECT_TRUE(sent.empty());
  server.Stop();
  rpc::CExportTable::Instance().Disconnect(object);
}

}  // namespace
}  // namespace platform::dcom
