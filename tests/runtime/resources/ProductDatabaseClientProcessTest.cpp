// The product database served by the built program in a process of its own, with the pymodbus slave
// on the line, and an OPC DA client in a third process that reaches the program through activation
// and the object calls over its socket: the client's scenario, with the slave's change made by this
// process when the client says it is subscribed, and what the client wrote read back from the slave.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/objbase.h"
#include "runtime/quarnel.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/runtime/resources/ProductClientScenario.h"
#include "tests/runtime/resources/ProductDatabase.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace quarnel::test {
namespace {

const std::string kProgram = FromBuildFolder(QUARNEL_PROGRAM_PATH);
// Set in the child process that acts as the client (ProductClientProcess.Run below).
constexpr char kClientVariable[] = "QUARNEL_PRODUCT_CLIENT";
// The client's line once it is subscribed.
constexpr char kSubscribed[] = "CLIENT SUBSCRIBED";

TEST(ProductDatabaseClientProcess, BrowsesReadsSubscribesAndWritesThroughTheProgram) {
  QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
  TempRegistry registry;
  TempRuntimeFolder runtimeFolder;
  TempFolder folder;
  PymodbusSlave slave;
  const std::string failed = slave.Start("rtu");
  ASSERT_TRUE(failed.empty()) << failed;
  ASSERT_LE(slave.MasterPath().size(), 50u) << "Ports.FileName holds 50 characters";
  const std::string database = folder.File("Config.mdb");
  const std::string written = WriteProductDatabase(database, FormatItemsDatabase(slave.MasterPath()));
  ASSERT_TRUE(written.empty()) << written;
  ASSERT_TRUE(UseProductDatabase(database));

  ChildProcess registration;
  ASSERT_TRUE(registration.Start({kProgram, "-RegServer"}, true));
  ASSERT_EQ(registration.Wait(kBackstopMs), 0) << registration.Output();
  // Started by hand, the program serves until it is told to end; the client finds it running.
  ChildProcess server;
  ASSERT_TRUE(server.Start({kProgram}, true));
  ASSERT_TRUE(server.WaitForLine("Quarnel serves", kBackstopMs)) << server.Output();

  ChildProcess client;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_TRUE(
      client.Start({self, "--gtest_filter=ProductClientProcess.Run"}, true, {std::string(kClientVariable) + "=1"}));
  ASSERT_TRUE(client.WaitForLine(kSubscribed, kBackstopMs)) << client.Output();
  ASSERT_TRUE(slave.SetHoldingRegister(kIntWireAddress, kChangedValue));
  EXPECT_EQ(client.Wait(kBackstopMs), 0) << client.Output();
  ExpectWrittenToTheSlave(slave);

  EXPECT_EQ(server.End(kBackstopMs), 0) << server.Output();
}

// The client's work in a child process of the test above; skipped in an ordinary run.
TEST(ProductClientProcess, Run) {
  if (std::getenv(kClientVariable) == nullptr) GTEST_SKIP() << "runs only as the client of the test above";
  RegisterOpcInterfaceDescriptions();
  CComPtr<IOPCServer> server;
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                             reinterpret_cast<void**>(&server)),
            S_OK);
  RunProductClientScenario(server, [] {
    std::printf("%s\n", kSubscribed);
    std::fflush(stdout);
  });
}

}  // namespace
}  // namespace quarnel::test
