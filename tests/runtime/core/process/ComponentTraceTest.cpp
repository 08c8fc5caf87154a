// The component's trace service and the call-tracing convention built on it.
#include "runtime/core/process/CallTrace.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {
namespace {

class ComponentTraceTest : public ComponentFixture {
 protected:
  // Every level is written; the component's trace object reads this when it is made.
  void SetUp() override {
    SetDword("Level", 0, "Trace");
    ASSERT_EQ(m_module.CreateComponent(0, &m_component), S_OK);
  }

  CComPtr<IKeldaComponent> m_component;
  TraceCapture m_capture;
};

TEST_F(ComponentTraceTest, TraceHResultAddsTheCodeAsElement) {
  // S_OK is the answer of the tracing itself; the E_FAIL handed in appears in the line as
  // 0x80004005.
  EXPECT_EQ(m_component->TraceHResult(L"Leaving IOPCServer::AddGroup", 200, E_FAIL), S_OK);
  ASSERT_EQ(m_capture.Lines().size(), 1u);
  EXPECT_TRUE(m_capture.Contains("HRESULT=0x80004005"));
  EXPECT_TRUE(m_capture.Contains("Leaving IOPCServer::AddGroup"));
}

// The text must not be used as a format: its %s and %d have no arguments behind them.
TEST_F(ComponentTraceTest, TextIsWrittenLiterallyAndWithoutTheElement) {
  EXPECT_EQ(m_component->Trace(L"item 100%s %d done", 100), S_OK);
  EXPECT_TRUE(m_capture.Contains("item 100%s %d done"));
  EXPECT_FALSE(m_capture.Contains("HRESULT="));
}

TEST_F(ComponentTraceTest, LevelsBelowTheSourcesLevelAreNotWritten) {
  // The component from SetUp keeps level 0, so a second one is made to pick up 800. The limit is
  // inclusive: 800 is written, 100 is not.
  SetDword("Level", 800, "Trace");
  CComPtr<IKeldaComponent> quiet;
  ASSERT_EQ(m_module.CreateComponent(0, &quiet), S_OK);
  m_capture.Clear();
  quiet->Trace(L"informational", 100);
  quiet->Trace(L"transaction failed", 800);
  EXPECT_FALSE(m_capture.Contains("informational"));
  EXPECT_TRUE(m_capture.Contains("transaction failed"));
}

// Entering is traced at 100 whatever follows. Leaving depends on the result: 100 for S_OK, 150 for
// another success code, 200 for a failure.
TEST_F(ComponentTraceTest, TracedCallWritesEnteringAndLeavingWithTheLevelOfTheResult) {
  struct Case {
    HRESULT result;
    const char* level;
  };
  for (const Case& c : {Case{S_OK, " 100 "}, Case{S_FALSE, " 150 "}, Case{E_INVALIDARG, " 200 "}}) {
    m_capture.Clear();
    EXPECT_EQ(TracedCall(m_component, L"IOPCServer::GetStatus", [&] { return c.result; }), c.result);
    const auto lines = m_capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Entering IOPCServer::GetStatus"), std::string::npos);
    EXPECT_NE(lines[0].find(" 100 "), std::string::npos);
    EXPECT_NE(lines[1].find("Leaving IOPCServer::GetStatus"), std::string::npos);
    EXPECT_NE(lines[1].find(c.level), std::string::npos) << lines[1];
  }
  // Each round clears the capture, so this looks at the last case, where E_INVALIDARG is
  // 0x80070057.
  EXPECT_TRUE(m_capture.Contains("HRESULT=0x80070057"));
}

// The wrapped call must still run and its result come back, here S_FALSE, although there is
// nothing to trace to.
TEST_F(ComponentTraceTest, WithoutAComponentNothingIsTraced) {
  EXPECT_EQ(TracedCall(nullptr, L"IOPCServer::GetStatus", [] { return S_FALSE; }), S_FALSE);
  EXPECT_TRUE(m_capture.Lines().empty());
}

TEST_F(ComponentTraceTest, ClientCallIsCountedTracedAndMarkedWhileItRuns) {
  DWORD during = 0;
  const HRESULT hr = CallClient(m_component, 77, L"IOPCShutdown::ShutdownRequest", [&] {
    // Read inside the call, since the mark is gone again once CallClient returns.
    during = GetClientCallsInProgress();
    return E_ABORT;
  });
  EXPECT_EQ(hr, E_ABORT);
  EXPECT_EQ(during, 1u);
  EXPECT_EQ(GetClientCallsInProgress(), 0u);
  EXPECT_TRUE(m_capture.Contains("Calling IOPCShutdown::ShutdownRequest"));
  // The 77 given to CallClient is the number of the counter it raises, read back here through the
  // component's manager interface.
  CComQIPtr<IKeldaComponentManager> manager(static_cast<IUnknown*>(m_component.p));
  ULONG count = 0;
  ASSERT_EQ(manager->get_Counter(77, &count), S_OK);
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace quarnel::test
