// A traced call asks for each line's level before it builds the line: only the lines of written levels
// appear, whatever the result.
#include "runtime/core/process/CallTrace.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {
namespace {

class TracedCallLevelTest : public ComponentFixture {};

TEST_F(TracedCallLevelTest, OnlyLinesOfWrittenLevelsAppear) {
  struct Case {
    DWORD level;
    HRESULT result;
    bool entering;
    bool leaving;
  };
  const Case cases[] = {
      {100, S_OK, true, true},    {150, S_OK, false, false}, {150, S_FALSE, false, true},
      {150, E_FAIL, false, true}, {200, S_FALSE, false, false}, {200, E_FAIL, false, true},
      {800, E_FAIL, false, false},
  };
  for (const Case& c : cases) {
    SetDword("Level", c.level, "Trace");
    CComPtr<IKeldaComponent> component;
    ASSERT_EQ(m_module.CreateComponent(0, &component), S_OK);
    EXPECT_EQ(component->IsTraced(c.level), S_OK);
    EXPECT_EQ(component->IsTraced(c.level - 1), S_FALSE);
    TraceCapture capture;
    EXPECT_EQ(TracedCall(component, L"IOPCServer::GetStatus", [&] { return c.result; }), c.result);
    EXPECT_EQ(capture.Contains("Entering IOPCServer::GetStatus"), c.entering) << c.level << " " << c.result;
    EXPECT_EQ(capture.Contains("Leaving IOPCServer::GetStatus"), c.leaving) << c.level << " " << c.result;
  }
}

}  // namespace
}  // namespace quarnel::test
