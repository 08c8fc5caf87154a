// What the exporter hands the resolver for a remote client is an object of this process: while the
// process has registered its classes but not yet resumed them (it is starting), the exporter waits
// for them, rather than reaching the class through this process's own socket as a local client
// would. On such a proxy every call of the remote client would be judged as the server's own user.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ClassObjectWait.h"
#include "platform/com/objbase.h"
#include "platform/dcom/DcomExporter.h"
#include "platform/rpc/ExportTable.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/Eventually.h"
#include "tests/support/Signal.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace platform::dcom {
namespace {

const CLSID CLSID_StartingServer = {0x6A1C1D02, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x1D, 0x02}};

TEST(DcomExporterTest, AClassOfAStartingProcessIsWaitedForInTheProcess) {
  quarnel::test::TempRegistry registry;
  quarnel::test::TempRuntimeFolder runtime;
  rpc_test::RegisterTestInterfaces();
  CComPtr<IUnknown> classObject;
  ASSERT_EQ(CComClassFactory::CreateClassObject(&CComCreator<CComObject<rpc_test::CTestServer>>::CreateInstance,
                                                IID_IUnknown, reinterpret_cast<void**>(&classObject)),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_StartingServer, classObject, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie),
            S_OK);
  CDcomExporter exporter(std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{}), 0);
  // An instance and the class object, both asked for before the process shows its classes.
  struct SAsked {
    bool instance;
    HRESULT exported = E_UNEXPECTED;
    DCOMEXPORTEDINTERFACE* results = nullptr;
    quarnel::test::CSignal answered;
  } asked[2];
  asked[0].instance = true;
  asked[1].instance = false;
  std::vector<std::thread> activations;
  for (SAsked& ask : asked) {
    activations.emplace_back([&exporter, &ask] {
      const IID iid = ask.instance ? uuidof<rpc_test::ITestServer>() : IID_IClassFactory;
      ask.exported = ask.instance ? exporter.CreateInstance(CLSID_StartingServer, L"peer", 1, &iid, &ask.results)
                                  : exporter.GetClassObject(CLSID_StartingServer, L"peer", 1, &iid, &ask.results);
      ask.answered.Set();
    });
  }
  // Both wait for the classes, or one answered without them. A wait of another test still running
  // would only let the classes show early, never fail a right exporter.
  const bool waiting = quarnel::test::Eventually([&asked] {
    return platform::com::ClassObjectWaiters() >= 2 || asked[0].answered.IsSet() || asked[1].answered.IsSet();
  });
  EXPECT_TRUE(waiting);
  for (SAsked& ask : asked) EXPECT_FALSE(ask.answered.IsSet()) << "answered before the classes were shown";
  CoResumeClassObjects();
  for (std::thread& activation : activations) activation.join();
  for (SAsked& ask : asked) {
    SCOPED_TRACE(ask.instance ? "instance" : "class object");
    EXPECT_EQ(ask.exported, S_OK);
    ASSERT_NE(ask.results, nullptr);
    EXPECT_EQ(ask.results[0].hr, S_OK);
    CoTaskMemFree(ask.results);
  }
  EXPECT_GT(rpc::CExportTable::Instance().RemoteReferences(classObject), 0u) << "the class shown, not another";
  CoRevokeClassObject(cookie);
}

}  // namespace
}  // namespace platform::dcom
