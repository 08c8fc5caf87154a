// Port and device nodes reaching the product scanner: changed and removed rows close the port or drop
// the state; a port whose handle died is closed so that the next poll opens it again.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "runtime/modbus/QuarnelOperationQuery.h"
#include "runtime/modbus/QuarnelScanner.h"
#include "tests/runtime/modbus/ProductTreeSupport.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

// Gives out the real product scanner, so that nodes reach it through address space, configuration
// and component, and the tests see what a changed or removed node does to it.
class CScannerComponent : public CTestComponent {
 public:
  HRESULT CreateScanner(IKeldaScanner** scanner) override { return CreateComObject<CQuarnelScanner>(scanner); }
};

class NodeScannerTest : public ProductTreeTest {
 protected:
  // Links the component and the configuration to the address space before it adds any node, then
  // keeps the scanner that the component made. The tests must use that same scanner, because it is
  // the one the nodes tell of their changes.
  void SetUp() override {
    ProductTreeTest::SetUp();
    m_component = MakeObject<CScannerComponent>();
    m_configuration = MakeObject<CFakeConfiguration>();
    ASSERT_EQ(m_configuration->SetComponent(m_component), S_OK);
    ASSERT_EQ(m_as->SetConfiguration(m_configuration), S_OK);
    CComPtr<IKeldaScanner> scanner;
    ASSERT_EQ(m_component->GetScanner(&scanner), S_OK);
    m_scanner = CComQIPtr<IQuarnelScanner>(scanner);
    ASSERT_TRUE(m_scanner);
    m_row.name = "COM1";
    m_row.fileName = m_pty.SlavePath();
    m_row.baudRate = 115200;
    m_row.byteSize = 8;
    m_row.transmissionMode = 1;
    m_port = AddNode<CQuarnelPort>(m_root, m_row);
    m_deviceRow.name = "Device";
    m_deviceRow.type = 9;
    m_deviceRow.address = 17;
    m_deviceRow.readTimeout = 300;
    m_deviceRow.timeoutsToSuspend = 3;
    m_device = AddNode<CQuarnelDevice>(m_port, m_deviceRow);
  }
  void TearDown() override {
    // Takes the links apart before the members are released, then stops the scanner so that its
    // ports are closed while the pseudo-terminal still exists.
    m_as->SetConfiguration(nullptr);
    m_configuration->SetComponent(nullptr);
    CComQIPtr<IKeldaScanner>(m_scanner)->Stop();
  }

  // Whether the scanner holds an open port for the node (closing it).
  bool PortWasOpen() { return m_scanner->ClosePort(m_port) != E_INVALIDARG; }

  TempRegistry m_registry;
  PtyPair m_pty;
  CComPtr<CComObject<CScannerComponent>> m_component;
  CComPtr<CComObject<CFakeConfiguration>> m_configuration;
  CComPtr<IQuarnelScanner> m_scanner;
  SPortRecord m_row;
  SDeviceRecord m_deviceRow;
  CComPtr<CComObject<CQuarnelPort>> m_port;
  CComPtr<CComObject<CQuarnelDevice>> m_device;
};

TEST_F(NodeScannerTest, ChangedSerialSettingsCloseTheOpenPort) {
  CComPtr<ISerialIO> io;
  ASSERT_EQ(m_scanner->GetPortIO(m_port, &io), S_OK);
  m_port->InitFromRecord(m_row);  // unchanged: stays open
  EXPECT_TRUE(PortWasOpen());

  // The pointer is emptied before its address is passed again, as CComPtr expects. Here and below
  // this also drops the test's hold on the old port.
  io.Release();
  ASSERT_EQ(m_scanner->GetPortIO(m_port, &io), S_OK);
  m_row.baudRate = 9600;
  m_port->InitFromRecord(m_row);
  EXPECT_FALSE(PortWasOpen());
  io.Release();
  ASSERT_EQ(m_scanner->GetPortIO(m_port, &io), S_OK);
  // The rate is read back from the reopened port, which shows that it was opened with the new row
  // and not with the settings kept from before.
  DWORD baud = 0;
  ASSERT_EQ(io->GetBaudRate(&baud), S_OK);
  EXPECT_EQ(baud, 9600u);
}

TEST_F(NodeScannerTest, RemovedNodesCloseTheirPortAndDropTheirState) {
  CComPtr<ISerialIO> io;
  ASSERT_EQ(m_scanner->GetPortIO(m_port, &io), S_OK);
  CComPtr<IQuarnelDeviceState> state;
  ASSERT_EQ(m_scanner->GetDeviceState(m_device, &state), S_OK);
  // Removing the port takes the device below it along. The scanner has dropped both by itself, so
  // closing or releasing them again finds nothing.
  ASSERT_EQ(m_port->Invalidate(1, 1), S_OK);
  EXPECT_FALSE(PortWasOpen());
  EXPECT_EQ(m_scanner->ReleaseDeviceState(m_device), E_INVALIDARG);

  // The tags of the deleted items still hold the nodes and still ask for them.
  io.Release();
  state.Release();
  EXPECT_EQ(m_scanner->GetPortIO(m_port, &io), E_FAIL);
  EXPECT_FALSE(PortWasOpen()) << "the line of a deleted port was opened again";
  EXPECT_EQ(m_scanner->GetDeviceState(m_device, &state), E_FAIL);
}

TEST_F(NodeScannerTest, RefreshedSuspensionSettingsReachTheDeviceState) {
  CComPtr<IQuarnelDeviceState> state;
  ASSERT_EQ(m_scanner->GetDeviceState(m_device, &state), S_OK);
  for (int i = 0; i < 3; ++i) state->ReportResult(1);
  EXPECT_EQ(state->MayPoll(), 1);  // a suspend period of 0 never suspends
  // The refreshed row must reach the state object already handed out. The same three failures that
  // changed nothing with a period of 0 now suspend the device.
  m_deviceRow.suspendPeriod = 60000;
  m_device->InitFromRecord(m_deviceRow);
  for (int i = 0; i < 3; ++i) state->ReportResult(1);
  EXPECT_EQ(state->MayPoll(), 0);
}

TEST_F(NodeScannerTest, ADeadHandleClosesThePortForTheNextPoll) {
  CComPtr<ISerialIO> io;
  ASSERT_EQ(m_scanner->GetPortIO(m_port, &io), S_OK);
  m_pty.HangUp();  // the adapter is gone: the handle answers EIO from now on
  CQuarnelAddressMap addresses;
  // One holding register of the device is enough to make the query use the dead line.
  addresses[CComPtr<IQuarnelDevice>(m_device)] = {1};
  CQuarnelOperationQuery query(kRangeRead);
  ASSERT_EQ(query.AddRegisterType(kRegisterHoldingRegisters, addresses), S_OK);
  std::unique_ptr<CQuarnelOperationQuery> result;
  // What the query returns is not looked at; the test is about its side effect, that the scanner
  // no longer holds the port.
  query.Perform(m_scanner, result);
  EXPECT_FALSE(PortWasOpen());
}

TEST_F(NodeScannerTest, ConcurrentRequestsShareOnePortAndOneState) {
  constexpr int kThreads = 4;
  // Holds the threads until all four have started, so that their first requests meet in the
  // scanner and not one after another.
  std::latch start(kThreads);
  std::vector<CComPtr<ISerialIO>> ports(kThreads);
  std::vector<CComPtr<IQuarnelDeviceState>> states(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own elements, so the vectors need no lock, and the results are checked after the join.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      m_scanner->GetPortIO(m_port, &ports[i]);
      m_scanner->GetDeviceState(m_device, &states[i]);
      m_device->InitFromRecord(m_deviceRow);  // a reload beside the polls
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(ports[i]);
    EXPECT_EQ(ports[i], ports[0]);
    EXPECT_EQ(states[i], states[0]);
  }
}

TEST_F(NodeScannerTest, StoppingClosesEveryPortAndReportsAFailedClose) {
  PtyPair other;
  SPortRecord row = m_row;
  row.name = "COM2";
  row.fileName = other.SlavePath();
  auto second = AddNode<CQuarnelPort>(m_root, row);
  CComPtr<ISerialIO> first, secondIO;
  ASSERT_EQ(m_scanner->GetPortIO(m_port, &first), S_OK);
  ASSERT_EQ(m_scanner->GetPortIO(second, &secondIO), S_OK);
  // Closes the handle without the scanner knowing, so that the scanner's own close of it fails.
  // Stop reports this with S_FALSE but still goes on to drop both ports.
  ASSERT_EQ(first->Close(), S_OK);  // closing it again fails
  EXPECT_EQ(CComQIPtr<IKeldaScanner>(m_scanner)->Stop(), S_FALSE);
  EXPECT_FALSE(PortWasOpen());
  EXPECT_EQ(m_scanner->ClosePort(second), E_INVALIDARG);
}

}  // namespace
}  // namespace quarnel::test
