/*
 * Checks that a scanner limits how many operations run together, twenty reads and five writes
 * counted apart, and that pooled operations reach tags through a group. The limit tests hold
 * operations at a global gate inside CompleteRead or CompleteWrite, start one caller more than the
 * limit and compare counts before and after opening it. The fixture tests run ungated reads and
 * writes against a single device tag.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/core/tags/OPCReadOperation.h"
#include "runtime/core/tags/OPCWriteOperation.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"

namespace {

using namespace quarnel::test;

// Holds the operations that run while it is closed and records how many ran at once.
class CGate {
 public:
  void Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = false;
    m_changed.notify_all();
  }
  // Counts the operation before it waits, so WaitForEntered can see operations that are still
  // held.
  void Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_entered;
    // Raises the running count first and then keeps the larger value: with a peak of 4 and 4
    // running, a fifth entry makes both 5.
    m_mostAtOnce = std::max(m_mostAtOnce, ++m_running);
    // WaitForEntered sleeps on the same condition variable as the held operations, so all waiters
    // are woken and test their own condition.
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_closed; });
    --m_running;
  }
  // Has no time limit: count must be reachable while the gate is closed.
  void WaitForEntered(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_entered >= count; });
  }
  int Entered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entered;
  }
  int MostAtOnce() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mostAtOnce;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_closed = false;
  int m_entered = 0;
  int m_running = 0;
  int m_mostAtOnce = 0;
};

// The scanner creates its operations itself, so they find their gate through a global. Entry
// counts run on from test to test, which is why tests subtract a starting value; the peak is not
// reset either.
CGate g_readGate;
CGate g_writeGate;

class CGatedRead : public COPCReadOperation {
 public:
  HRESULT CompleteRead(DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                       HRESULT* errors) override {
    // Waits ahead of the base class, so a held read is still unfinished for the scanner and keeps
    // its place among the running ones.
    g_readGate.Pass();
    return COPCReadOperation::CompleteRead(count, clientHandles, timeStamps, qualities, values, errors);
  }
};

class CGatedWrite : public COPCWriteOperation {
 public:
  HRESULT CompleteWrite(DWORD count, const VARIANT* values, HRESULT* errors) override {
    g_writeGate.Pass();
    return COPCWriteOperation::CompleteWrite(count, values, errors);
  }
};

class CGatedScanner : public COPCScanner {
 public:
  HRESULT CreateReadOperation(IKeldaReadOperation** operation) override {
    return CreateComObject<CGatedRead>(operation);
  }
  HRESULT CreateWriteOperation(IKeldaWriteOperation** operation) override {
    return CreateComObject<CGatedWrite>(operation);
  }
};

// With a count of 0 no array is touched, so null pointers do; the operation still passes the gate.
HRESULT EmptyRead(IKeldaScanner* scanner) {
  return scanner->ExecuteRead(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

HRESULT EmptyWrite(IKeldaScanner* scanner) {
  return scanner->ExecuteWriteValues(nullptr, 0, nullptr, nullptr, nullptr, nullptr);
}

TEST(ScannerPoolTest, AtMostTwentyReadsRunAtOnce) {
  auto scanner = MakeObject<CGatedScanner>();
  const int before = g_readGate.Entered();
  g_readGate.Close();
  std::vector<std::thread> callers;
  for (int i = 0; i < 21; ++i) callers.emplace_back([&] { EXPECT_EQ(EmptyRead(scanner), S_OK); });
  g_readGate.WaitForEntered(before + 20);
  // Twenty are inside together here, so the peak is at least 20; it would read 21 had the last
  // caller got in beside them.
  EXPECT_EQ(g_readGate.Entered(), before + 20);
  // Must come before the joins, since held callers cannot return while the gate is closed.
  g_readGate.Open();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(g_readGate.Entered(), before + 21);
  EXPECT_EQ(g_readGate.MostAtOnce(), 20);
}

TEST(ScannerPoolTest, AtMostFiveWritesRunAndReadsPassThem) {
  auto scanner = MakeObject<CGatedScanner>();
  const int before = g_writeGate.Entered();
  g_writeGate.Close();
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i) callers.emplace_back([&] { EXPECT_EQ(EmptyWrite(scanner), S_OK); });
  g_writeGate.WaitForEntered(before + 5);
  // The read gate is open, so this read returns on the test's own thread while five writes are
  // still held.
  EXPECT_EQ(EmptyRead(scanner), S_OK);  // reads do not wait for writes
  EXPECT_EQ(g_writeGate.Entered(), before + 5);
  g_writeGate.Open();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(g_writeGate.Entered(), before + 6);
  EXPECT_EQ(g_writeGate.MostAtOnce(), 5);
}

class ScannerExecuteTest : public ::testing::Test {
 protected:
  ScannerExecuteTest() {
    m_space = MakeObject<CFakeLeafSpace>();
    m_scanner = MakeObject<CEventScanner>();
    m_tag = MakeBoundTag<CDeviceTag>(m_space, m_scanner);
    m_group = MakeObject<CFakeGroup>();
    m_item = MakeObject<CFakeItem>();
    // Server handle 1 leads to client handle 7; the numbers differ, so mixing them up would show.
    m_item->handle = 7;
    m_item->tag = m_tag;
    m_group->byHandle[1] = m_item;
  }

  CComPtr<CComObject<CFakeLeafSpace>> m_space;
  CComPtr<CComObject<CEventScanner>> m_scanner;
  CComPtr<CComObject<CDeviceTag>> m_tag;
  CComPtr<CComObject<CFakeGroup>> m_group;
  CComPtr<CComObject<CFakeItem>> m_item;
};

TEST_F(ScannerExecuteTest, PooledReadAndWriteReachTheTag) {
  const DWORD handles[] = {1, 2};
  DWORD clientHandles[2] = {};
  FILETIME stamps[2] = {};
  WORD qualities[2] = {};
  Var values[2];
  HRESULT errors[2] = {};
  // Handle 2 is not in the group: its entry alone fails, and the call as a whole answers S_FALSE.
  EXPECT_EQ(m_scanner->ExecuteRead(m_group, 2, handles, nullptr, clientHandles, stamps, qualities, &values[0],
                                   errors),
            S_FALSE);
  EXPECT_EQ(clientHandles[0], 7u);
  // The device gives a VT_I2 of 21 and the reader gets the double 21.0.
  EXPECT_EQ(values[0]->dblVal, 21.0);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);

  const Var written[2] = {R8(4.0), R8(5.0)};
  // A count of 1 sends only 4.0, which reaches the device as the short 4.
  EXPECT_EQ(m_scanner->ExecuteWriteValues(m_group, 1, handles, nullptr, &written[0], errors), S_OK);
  ASSERT_EQ(m_tag->written.size(), 1u);
  EXPECT_EQ(m_tag->written[0].iVal, 4);
}

TEST_F(ScannerExecuteTest, WriteWithOnlyUnknownHandlesWritesNothing) {
  const DWORD handles[] = {5, 6};
  HRESULT errors[2] = {};
  const Var written[2] = {R8(4.0), R8(5.0)};
  // Even when every handle fails the call answers S_FALSE, and the reasons are in the error array.
  EXPECT_EQ(m_scanner->ExecuteWriteValues(m_group, 2, handles, nullptr, &written[0], errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  EXPECT_TRUE(m_tag->written.empty());
}

}  // namespace
