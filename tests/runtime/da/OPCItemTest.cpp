// A group item's change detection: what a new value from its tag must change for the client to
// see it, and the percent deadband of analog items.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <thread>

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "runtime/core/tags/OPCTag.h"
#include "runtime/core/values/VariantUtils.h"
#include "runtime/da/OPCItem.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace quarnel::test {
namespace {

TEST(OPCItemTest, DeadbandComparesTheMoveWithTheSpanShare) {
  struct Case {
    FLOAT deadband;
    double span;
    double cached;
    double next;
    HRESULT expected;
  };
  for (const Case& c : {Case{10.0f, 100.0, 50.0, 60.0, S_FALSE}, Case{10.0f, 100.0, 50.0, 60.5, S_OK},
                        Case{10.0f, 100.0, 50.0, 39.5, S_OK}, Case{0.0f, 100.0, 50.0, 50.001, S_OK},
                        Case{0.0f, 100.0, 50.0, 50.0, S_FALSE}, Case{50.0f, 0.0, 50.0, 50.001, S_OK}}) {
    CComVariant cached(c.cached), next(c.next);
    EXPECT_EQ(COPCItem::IsOutsideDeadband(1, c.deadband, c.span, &cached, &next), c.expected)
        << c.deadband << " " << c.cached << " -> " << c.next;
  }
  CComVariant empty, next(5.5);
  EXPECT_EQ(COPCItem::IsOutsideDeadband(1, 10.0f, 10.0, &empty, &next), S_OK);  // an empty cache counts as 0
  EXPECT_EQ(COPCItem::IsOutsideDeadband(0, 10.0f, 10.0, &empty, &next), E_FAIL);
}

// An item named as its tag keeps no copy of the ID; however it was named, it answers the client's
// spelling, also once it has left the tag.
TEST(OPCItemTest, AnItemAnswersItsOwnSpellingAlsoAfterLeavingItsTag) {
  for (LPCWSTR named : {L"COM1.Level", L"com1.level"}) {
    CComObject<COPCTag>* made = nullptr;
    ASSERT_EQ(CComObject<COPCTag>::CreateInstance(&made), S_OK);
    CComPtr<IKeldaTag> tag(made);
    ASSERT_EQ(tag->SetItemID(L"COM1.Level"), S_OK);
    CComPtr<IKeldaDAItem> item;
    ASSERT_EQ(COPCItem::Create(&item), S_OK);
    ASSERT_EQ(item->SetTag(tag), S_OK);
    ASSERT_EQ(item->SetItemID(named), S_OK);
    for (IKeldaTag* bound : {tag.p, static_cast<IKeldaTag*>(nullptr)}) {
      ASSERT_EQ(item->SetTag(bound), S_OK);
      LPWSTR text = nullptr;
      ASSERT_EQ(item->GetItemID(&text), S_OK);
      EXPECT_STREQ(text, named) << (bound != nullptr ? "bound" : "left");
      CoTaskMemFree(text);
    }
  }
}

class OPCItemChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(COPCItem::Create(&m_item), S_OK); }

  // Hands the item a value from its tag; whether the item took it as a change (and clears that).
  bool Update(LONG value, WORD quality, DWORD time, HRESULT error = S_OK) {
    CComVariant variant(value);
    const FILETIME stamp{time, 0};
    EXPECT_EQ(m_item->UpdateValue(&error, stamp, stamp, &quality, &variant), S_OK);
    BOOL changed = FALSE;
    m_item->GetChanged(&changed);
    CComVariant cached;
    WORD cachedQuality = 0;
    HRESULT cachedError = S_OK;
    m_item->ReadVQT(&cached, &cachedQuality, &m_lastStamp, &cachedError);
    return changed != FALSE;
  }

  // What a delivery pass takes of the item when it changed.
  HRESULT TakeChangedValue(VARIANT* value) {
    DWORD handle = 0;
    WORD quality = 0;
    FILETIME stamp{};
    HRESULT error = S_OK;
    return m_item->TakeChange(FALSE, &handle, value, &quality, &stamp, &error);
  }

  CComPtr<IKeldaDAItem> m_item;
  FILETIME m_lastStamp{};
};

TEST_F(OPCItemChangeTest, QualityOrErrorChangesButAStampAloneDoesNot) {
  EXPECT_TRUE(Update(5, 0xC0, 1));    // the first value after "waiting for initial data"
  EXPECT_FALSE(Update(5, 0xC0, 2));   // same value and quality, a new time stamp
  EXPECT_EQ(m_lastStamp.dwLowDateTime, 2u);  // the time stamp still moves
  EXPECT_TRUE(Update(5, 0x40, 3));    // same value, new quality
  EXPECT_TRUE(Update(6, 0x40, 4));    // new value
  EXPECT_TRUE(Update(6, 0x00, 5));    // bad now
  EXPECT_FALSE(Update(7, 0x00, 6));   // a bad value with equal quality and error is never a change
  EXPECT_TRUE(Update(7, 0xC0, 7, OPC_E_BADRIGHTS));
}

TEST_F(OPCItemChangeTest, EveryKindOfValueIsKeptAsGivenAndComparedByValue) {
  // Scalars, texts and arrays in the item itself; a decimal, which fills 16 bytes, apart.
  const std::vector<CComVariant> values = quarnel::test::ValuesOfEveryKind();
  DWORD time = 1;
  for (int round = 0; round < 2; ++round) {
    for (size_t index = 0; index < values.size(); ++index) {
      SCOPED_TRACE(index);
      VARIANT value = values[index];
      HRESULT error = S_OK;
      WORD quality = 0xC0;
      const FILETIME stamp{++time, 0};
      EXPECT_EQ(m_item->UpdateValue(&error, stamp, stamp, &quality, &value), S_OK);
      BOOL changed = FALSE;
      m_item->GetChanged(&changed);
      EXPECT_TRUE(changed);  // each differs from the one before
      CComVariant cached;
      FILETIME cachedStamp{};
      ASSERT_EQ(m_item->ReadVQT(&cached, &quality, &cachedStamp, &error), S_OK);
      EXPECT_EQ(cached.vt, values[index].vt);
      if (cached.vt == VT_DECIMAL) {
        // Value comparison knows no decimals: each one counts as a change.
        EXPECT_EQ(std::memcmp(&cached.decVal.scale, &values[index].decVal.scale, sizeof(DECIMAL) - sizeof(USHORT)), 0);
        continue;
      }
      EXPECT_FALSE(VariantValuesDiffer(&cached, &values[index]));
      // The same value again is no change.
      EXPECT_EQ(m_item->UpdateValue(&error, stamp, stamp, &quality, &value), S_OK);
      m_item->GetChanged(&changed);
      EXPECT_FALSE(changed);
    }
  }
}

TEST_F(OPCItemChangeTest, TakeChangeTakesAChangedItemOnceAndEveryItemWhenAllAreAsked) {
  m_item->SetClientHandle(42);
  DWORD handle = 0;
  CComVariant value;
  WORD quality = 0;
  FILETIME stamp{};
  HRESULT error = E_FAIL;
  EXPECT_EQ(m_item->TakeChange(FALSE, &handle, &value, &quality, &stamp, &error), S_FALSE);
  EXPECT_EQ(handle, 0u);  // nothing taken
  EXPECT_EQ(error, E_FAIL);

  CComVariant next(LONG{5});
  HRESULT nextError = S_OK;
  WORD nextQuality = 0xC0;
  const FILETIME nextStamp{9, 0};
  m_item->UpdateValue(&nextError, nextStamp, nextStamp, &nextQuality, &next);
  EXPECT_EQ(m_item->TakeChange(FALSE, &handle, &value, &quality, &stamp, &error), S_OK);
  EXPECT_EQ(handle, 42u);
  EXPECT_EQ(value.lVal, 5);
  EXPECT_EQ(quality, 0xC0);
  EXPECT_EQ(stamp.dwLowDateTime, 9u);
  EXPECT_EQ(error, S_OK);
  EXPECT_EQ(m_item->TakeChange(FALSE, &handle, &value, &quality, &stamp, &error), S_FALSE);  // taken once

  handle = 0;
  value.Clear();
  EXPECT_EQ(m_item->TakeChange(TRUE, &handle, &value, &quality, &stamp, &error), S_OK);
  EXPECT_EQ(handle, 42u);
  EXPECT_EQ(value.lVal, 5);
  EXPECT_EQ(m_item->TakeChange(TRUE, nullptr, &value, &quality, &stamp, &error), E_INVALIDARG);
}

TEST_F(OPCItemChangeTest, APassRacingTheTagsUpdatesLosesNoneAndNeverGoesBack) {
  constexpr LONG kLast = 2000;
  std::atomic<bool> done{false};
  std::thread tag([this, &done] {
    for (LONG v = 1; v <= kLast; ++v) {
      CComVariant next(v);
      HRESULT error = S_OK;
      WORD quality = 0xC0;
      const FILETIME stamp{static_cast<DWORD>(v), 0};
      m_item->UpdateValue(&error, stamp, stamp, &quality, &next);
    }
    done = true;
  });
  LONG taken = 0;
  bool backwards = false;
  const auto pass = [&] {
    CComVariant value;
    if (TakeChangedValue(&value) != S_OK) return;
    backwards = backwards || value.lVal <= taken;
    taken = value.lVal;
  };
  while (!done) pass();
  tag.join();
  pass();  // the last change, if the passes above missed it
  EXPECT_FALSE(backwards);
  EXPECT_EQ(taken, kLast);
  CComVariant value;
  EXPECT_EQ(TakeChangedValue(&value), S_FALSE);  // and taken once
}

}  // namespace
}  // namespace quarnel::test
