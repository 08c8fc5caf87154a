// The runtime started inside the test process from a configuration with a simulated line and a serial
// line whose file does not exist: a DA client's reads from the device give the simulated item its value
// beside the port's item, however the client reads.

#include <gtest/gtest.h>

#include <string>

#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "runtime/quarnel.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/runtime/activation/SimulatedLine.h"
#include "tests/runtime/da/UnopenablePortScenario.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

class UnopenablePortRead : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string database = folder_.File("Plant.mdb");
    WriteSimulatedLine(database);
    AddUnopenableLine(database);
    SetActiveDatabase(database);
    ASSERT_EQ(QuarnelStartInProcess(), S_OK);
    started_ = true;
    ASSERT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                               reinterpret_cast<void**>(&server_)),
              S_OK);
  }
  void TearDown() override {
    server_.Release();
    if (started_) QuarnelStopInProcess();
  }

  TempRegistry registry_;
  TempFolder folder_;
  bool started_ = false;
  CComPtr<IOPCServer> server_;
};

TEST_F(UnopenablePortRead, ItemsThatNeedNoPortKeepTheirValuesBesideAPortThatCannotBeOpened) {
  RunUnopenablePortScenario(server_, L"Line.Plc.Count", L"Missing.Plc.Int");
}

}  // namespace
}  // namespace quarnel::test
