/*
 * Runs enumerators over the three kinds of item that need different copying: strings, which are
 * duplicated, interface pointers, which are counted, and GUIDs, which are plain values. Create
 * takes a snapshot of an array, and Next, Skip, Reset and Clone then work on a position within it.
 * What Next hands out belongs to the caller, who frees the strings and releases the pointers.
 */
#include <gtest/gtest.h>

#include "platform/com/ComEnum.h"
#include "tests/platform/com/TestObjects.h"

namespace com_test {
namespace {

class EnumStringTest : public testing::Test {
 protected:
  void SetUp() override {
    // These arrays end with SetUp, so the tests work only because the enumerator copied the
    // strings.
    OLECHAR a[] = L"alpha", b[] = L"beta", c[] = L"gamma";
    LPOLESTR items[] = {a, b, c};
    ASSERT_EQ(S_OK, CComEnumString::Create(items, 3, IID_IEnumString, reinterpret_cast<void**>(&enum_)));
  }

  // Fetches up to n strings; answers them joined with '|' and frees them.
  std::wstring Fetch(IEnumString* e, ULONG n, HRESULT expected) {
    std::vector<LPOLESTR> out(n, nullptr);
    // The loop below trusts this count, so Next has to write it on S_FALSE as well.
    ULONG fetched = 99;
    EXPECT_EQ(expected, e->Next(n, out.data(), &fetched));
    std::wstring joined;
    for (ULONG i = 0; i < fetched; ++i) {
      joined += (i ? L"|" : L"") + std::wstring(out[i]);
      CoTaskMemFree(out[i]);
    }
    return joined;
  }

  CComPtr<IEnumString> enum_;
};

TEST_F(EnumStringTest, NextSkipResetClone) {
  EXPECT_EQ(L"alpha|beta", Fetch(enum_, 2, S_OK));
  EXPECT_EQ(L"gamma", Fetch(enum_, 2, S_FALSE));  // partial fill
  EXPECT_EQ(L"", Fetch(enum_, 1, S_FALSE));
  EXPECT_EQ(S_OK, enum_->Reset());
  EXPECT_EQ(S_OK, enum_->Skip(1));
  CComPtr<IEnumString> clone;
  ASSERT_EQ(S_OK, enum_->Clone(&clone));
  // Two items are left after the first was skipped. Asking for five moves to the end and reports
  // S_FALSE.
  EXPECT_EQ(S_FALSE, enum_->Skip(5));  // past the end
  EXPECT_EQ(L"", Fetch(enum_, 1, S_FALSE));
  // The clone was made after Skip(1), so it starts at beta; three were asked for and two
  // delivered, hence S_FALSE.
  EXPECT_EQ(L"beta|gamma", Fetch(clone, 3, S_FALSE));  // the clone kept its own position
  EXPECT_EQ(S_OK, clone->Reset());
  EXPECT_EQ(L"alpha", Fetch(clone, 1, S_OK));
}

TEST_F(EnumStringTest, BadArguments) {
  LPOLESTR one = nullptr;
  EXPECT_EQ(S_OK, enum_->Next(1, &one, nullptr));  // a count may be left out for one item
  CoTaskMemFree(one);
  LPOLESTR two[2] = {};
  // With more than one item asked for, a caller without a count could not tell how many slots were
  // filled.
  EXPECT_EQ(E_POINTER, enum_->Next(2, two, nullptr));
  EXPECT_EQ(E_POINTER, enum_->Next(1, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, enum_->Clone(nullptr));
  EXPECT_EQ(S_OK, enum_->Skip(0));
}

TEST(EnumUnknownTest, HoldsReferencesToItsItems) {
  Counts::Reset();
  CComObject<CSample>* object = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSample>::CreateInstance(&object));
  // item takes the first counted reference; object stays a bare pointer, usable only while some
  // other reference keeps the sample alive.
  CComPtr<IUnknown> item(object->GetUnknown());
  IUnknown* items[] = {item, item};
  CComPtr<IEnumUnknown> e;
  ASSERT_EQ(S_OK, CComEnumUnknown::Create(items, 2, IID_IEnumUnknown, reinterpret_cast<void**>(&e)));
  item.Release();
  EXPECT_EQ(0, Counts::releases);  // the snapshot keeps the object

  IUnknown* fetched[2] = {};
  ULONG count = 0;
  EXPECT_EQ(S_OK, e->Next(2, fetched, &count));
  EXPECT_EQ(object->GetUnknown(), fetched[0]);
  // Both slots hold the same object, but each carries its own reference.
  fetched[0]->Release();
  fetched[1]->Release();
  // The snapshot's references are the last ones, so the sample is destroyed here.
  e.Release();
  EXPECT_EQ(1, Counts::releases);

  CComPtr<IEnumUnknown> empty;
  // A null array is accepted when the count is 0.
  ASSERT_EQ(S_OK, CComEnumUnknown::Create(nullptr, 0, IID_IEnumUnknown, reinterpret_cast<void**>(&empty)));
  EXPECT_EQ(S_FALSE, empty->Next(2, fetched, &count));
  EXPECT_EQ(0u, count);
}

TEST(EnumGuidTest, CopiesPlainValues) {
  const GUID items[] = {CLSID_Sample, CLSID_SampleSingleton};
  CComPtr<IEnumGUID> e;
  ASSERT_EQ(S_OK, CComEnumGUID::Create(items, 2, IID_IEnumGUID, reinterpret_cast<void**>(&e)));
  GUID fetched[3] = {};
  ULONG count = 0;
  EXPECT_EQ(S_FALSE, e->Next(3, fetched, &count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(CLSID_SampleSingleton, fetched[1]);
  CComPtr<IUnknown> wrong;
  // The enumerator offers IEnumGUID, not IEnumString, so Create passes on the failed query.
  EXPECT_EQ(E_NOINTERFACE, CComEnumGUID::Create(items, 2, IID_IEnumString, reinterpret_cast<void**>(&wrong)));
}

}  // namespace
}  // namespace com_test
