// The area browser over the address space: areas and sources are the branches and leaves that
// carry alarms, each browser with a position of its own.
#include "runtime/ae/OPCEventAreaBrowser.h"

#include <gtest/gtest.h>

#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {
namespace {

// Drains the enumerator one name at a time. Each string arrives as task memory that the caller
// owns, so it is copied and then freed. A null enumerator gives an empty list. The enumerator is
// left at its end, so a second call on it would find nothing.
std::vector<std::wstring> Names(IEnumString* names) {
  std::vector<std::wstring> result;
  LPOLESTR name = nullptr;
  ULONG fetched = 0;
  while (names != nullptr && names->Next(1, &name, &fetched) == S_OK && fetched == 1) {
    result.push_back(name);
    CoTaskMemFree(name);
  }
  return result;
}

class AreaBrowserTest : public AEServerFixture {
 protected:
  // The flag says whether the item carries alarms, so only Plant.Tank.Level does. Temp shares its
  // folder with an alarm item and Pump holds none, which lets the tests tell a filtered leaf from
  // a filtered branch.
  void SetUp() override {
    AEServerFixture::SetUp();
    AddAlarmItems({{L"Tank", L"Level", true}, {L"Tank", L"Temp", false}, {L"Pump", L"Speed", false}});
  }

  CComPtr<IOPCEventAreaBrowser> Browser() {
    CComPtr<IOPCEventAreaBrowser> browser;
    EXPECT_EQ(m_server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, reinterpret_cast<IUnknown**>(&browser)), S_OK);
    return browser;
  }

  // Accepts S_FALSE as well as S_OK because an empty result is a valid answer; a test that must
  // tell them apart calls BrowseOPCAreas itself.
  static std::vector<std::wstring> Browse(IOPCEventAreaBrowser* browser, OPCAEBROWSETYPE type,
                                          LPCWSTR criteria = L"") {
    CComPtr<IEnumString> names;
    const HRESULT hr = browser->BrowseOPCAreas(type, criteria, &names);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
    return Names(names);
  }

};

TEST_F(AreaBrowserTest, OnlyWhatCarriesAlarmsIsAnAreaOrASource) {
  CComPtr<IOPCEventAreaBrowser> browser = Browser();
  EXPECT_EQ(Browse(browser, OPC_AREA), (std::vector<std::wstring>{L"Plant"}));
  // Level lies two branches further down: sources are listed only at the browser's own position,
  // while Plant counts as an area through what is below it.
  EXPECT_TRUE(Browse(browser, OPC_SOURCE).empty());
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, L"Plant"), S_OK);
  EXPECT_EQ(Browse(browser, OPC_AREA), (std::vector<std::wstring>{L"Tank"}));
  // BROWSE_TO takes the full path from the root, whereas BROWSE_DOWN takes one name below the
  // current position.
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, L"Plant.Tank"), S_OK);
  EXPECT_EQ(Browse(browser, OPC_SOURCE), (std::vector<std::wstring>{L"Level"}));
  EXPECT_TRUE(Browse(browser, OPC_AREA).empty());
  CComPtr<IEnumString> names;
  EXPECT_EQ(browser->BrowseOPCAreas(static_cast<OPCAEBROWSETYPE>(3), L"", &names), E_INVALIDARG);
  EXPECT_EQ(names, nullptr);

  LPWSTR qualified = nullptr;
  ASSERT_EQ(browser->GetQualifiedSourceName(L"Level", &qualified), S_OK);
  EXPECT_STREQ(qualified, L"Plant.Tank.Level");
  CoTaskMemFree(qualified);
  // Tank is qualified from its parent, so the browser first moves up from Plant.Tank to Plant.
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_UP, L""), S_OK);
  ASSERT_EQ(browser->GetQualifiedAreaName(L"Tank", &qualified), S_OK);
  EXPECT_STREQ(qualified, L"Plant.Tank");
  CoTaskMemFree(qualified);
  for (DWORD id : {40u, 41u, 42u, 43u}) EXPECT_GE(Counter(id), 1u) << id;
  EXPECT_TRUE(m_trace.Contains("Entering IOPCEventAreaBrowser::BrowseOPCAreas"));
}

// The criteria are matched against an area's or a source's own name, case-sensitively, at any depth.
TEST_F(AreaBrowserTest, CriteriaMatchTheOwnNamesBelowTheRoot) {
  // A dot in the folder name makes a nested branch. Below Tank, "F?" then finds F1 alone: F22 has
  // one character too many, G1 another letter, and F2 only an item without alarms.
  AddAlarmItems({{L"Drain", L"Valve", true},
                 {L"Tank.F1", L"Flow", true},
                 {L"Tank.F22", L"Flow", true},
                 {L"Tank.G1", L"Flow", true},
                 {L"Tank.F2", L"Quiet", false}});
  CComPtr<IOPCEventAreaBrowser> browser = Browser();
  const struct {
    LPCWSTR position;
    OPCAEBROWSETYPE type;
    LPCWSTR criteria;
    std::vector<std::wstring> names;
  } cases[] = {
      {L"Plant", OPC_AREA, L"D*", {L"Drain"}},
      {L"Plant", OPC_AREA, L"X*", {}},
      {L"Plant", OPC_AREA, L"*", {L"Drain", L"Tank"}},
      {L"Plant.Tank", OPC_AREA, L"F?", {L"F1"}},
      {L"Plant.Tank", OPC_AREA, L"f?", {}},
      {L"Plant.Tank", OPC_AREA, L"Plant.Tank.F1", {}},
      {L"Plant.Tank", OPC_SOURCE, L"L*", {L"Level"}},
      {L"Plant.Tank", OPC_SOURCE, L"T*", {}},
      {L"Plant.Tank.F1", OPC_SOURCE, L"Fl?w", {L"Flow"}},
  };
  // One browser serves all cases, and their order is free because BROWSE_TO does not depend on the
  // previous position.
  for (const auto& c : cases) {
    ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, c.position), S_OK) << c.position;
    CComPtr<IEnumString> names;
    // No match gives S_FALSE, yet still an enumerator, which is empty.
    EXPECT_EQ(browser->BrowseOPCAreas(c.type, c.criteria, &names), c.names.empty() ? S_FALSE : S_OK)
        << c.position << " " << c.criteria;
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(Names(names), c.names) << c.position << " " << c.criteria;
  }
}

TEST_F(AreaBrowserTest, PositionsThatDoNotExistAndDirectionsThatDoNot) {
  CComPtr<IOPCEventAreaBrowser> browser = Browser();
  EXPECT_EQ(browser->ChangeBrowsePosition(static_cast<OPCAEBROWSEDIRECTION>(4), L"Plant"), E_INVALIDARG);
  // Level exists, but as a leaf, and only a branch can be a position.
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, L"Plant.Tank.Level"), OPC_E_INVALIDBRANCHNAME);
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, L"Nowhere"), OPC_E_INVALIDBRANCHNAME);
  // The refused moves have left the browser at the root, so there is nothing above it to move to.
  const HRESULT up = browser->ChangeBrowsePosition(OPCAE_BROWSE_UP, L"");
  EXPECT_TRUE(FAILED(up));
  EXPECT_NE(up, OPC_E_INVALIDBRANCHNAME) << "moving up passes the DA server's answer on";
}

TEST_F(AreaBrowserTest, TwoBrowsersKeepTheirOwnPositions) {
  CComPtr<IOPCEventAreaBrowser> first = Browser();
  CComPtr<IOPCEventAreaBrowser> second = Browser();
  ASSERT_EQ(first->ChangeBrowsePosition(OPCAE_BROWSE_TO, L"Plant.Tank"), S_OK);
  // Both browsers move before either is read. With a shared position, this step would look for
  // Plant below Plant.Tank and fail.
  ASSERT_EQ(second->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, L"Plant"), S_OK);
  EXPECT_EQ(Browse(first, OPC_SOURCE), (std::vector<std::wstring>{L"Level"}));
  EXPECT_EQ(Browse(second, OPC_AREA), (std::vector<std::wstring>{L"Tank"}));
}

}  // namespace
}  // namespace quarnel::test
