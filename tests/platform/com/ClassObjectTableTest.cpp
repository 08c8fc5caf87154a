/*
 * Exercises the process-wide table of class objects and the way from a ProgID to a living object.
 * CoRegisterClassObject adds an entry and answers a cookie, the activation calls look the entry up
 * by class id and context, and CoRevokeClassObject takes it out again. The fixture makes one
 * CSample class object, which the tests register under CLSID_Sample. Entries outlive a test unless
 * revoked, so a test that registers also revokes; several checks rely on CLSID_Sample being
 * absent.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/TestObjects.h"
#include "tests/support/TempRegistry.h"

namespace com_test {
namespace {

class ClassObjectTableTest : public testing::Test {
 protected:
  // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use classObject_
  // without checking it.
  void SetUp() override {
    Counts::Reset();
    ASSERT_EQ(S_OK, CSample::CreateClassObject(IID_IUnknown, reinterpret_cast<void**>(&classObject_)));
  }

  CComPtr<IUnknown> classObject_;
};

TEST_F(ClassObjectTableTest, SuspendedRegistrationIsInvisibleUntilResumed) {
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Sample, classObject_, CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie));
  EXPECT_NE(0u, cookie);
  CComPtr<IFoo> foo;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IFoo::kIid, reinterpret_cast<void**>(&foo)));

  ASSERT_EQ(S_OK, CoResumeClassObjects());
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_LOCAL_SERVER, IFoo::kIid, reinterpret_cast<void**>(&foo)));
  EXPECT_EQ(1, foo->Foo());
  CComPtr<IClassFactory> factory;
  EXPECT_EQ(S_OK, CoGetClassObject(CLSID_Sample, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)));
  // The entry was registered for CLSCTX_LOCAL_SERVER, so a request for an in-process server alone
  // does not match it, while CLSCTX_ALL includes the local server bit.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoGetClassObject(CLSID_Sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                                  reinterpret_cast<void**>(&factory)));

  // Suspending hides the entry but does not remove it: the cookie is still good for the revoke
  // below.
  ASSERT_EQ(S_OK, CoSuspendClassObjects());
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IFoo::kIid, reinterpret_cast<void**>(&foo)));
  EXPECT_EQ(nullptr, foo.p);
  ASSERT_EQ(S_OK, CoResumeClassObjects());
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  // A cookie works once.
  EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie));
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IFoo::kIid, reinterpret_cast<void**>(&foo)));
}

TEST_F(ClassObjectTableTest, CookiesAreUniqueAndRevokingReleasesTheTablesReference) {
  // AddRef answers the new count, so one less is the count before the call. The Release that
  // follows undoes the probe.
  const ULONG before = classObject_->AddRef() - 1;
  classObject_->Release();
  std::set<DWORD> cookies;
  // The same object under the same class id still gets a separate entry and cookie each time, so
  // the set has to end up with 5 members.
  for (int i = 0; i < 5; ++i) {
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Sample, classObject_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    EXPECT_NE(0u, cookie);
    cookies.insert(cookie);
  }
  EXPECT_EQ(5u, cookies.size());
  for (DWORD cookie : cookies) EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  // Back at the starting count: each entry held one reference and gave it back when revoked.
  EXPECT_EQ(before, classObject_->AddRef() - 1);
  classObject_->Release();

  // A value other than 0 shows that the failed registration resets the cookie.
  DWORD cookie = 7;
  EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(CLSID_Sample, nullptr, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  EXPECT_EQ(0u, cookie);
}

TEST_F(ClassObjectTableTest, UnknownClassAndBadArguments) {
  CComPtr<IFoo> foo;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_SampleSingleton, nullptr, CLSCTX_ALL, IFoo::kIid, reinterpret_cast<void**>(&foo)));
  // CLSID_Sample is not registered here either, so E_INVALIDARG rather than REGDB_E_CLASSNOTREG
  // shows that the arguments are checked before the lookup.
  EXPECT_EQ(E_INVALIDARG, CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IFoo::kIid, nullptr));
}

TEST_F(ClassObjectTableTest, CreateInstanceExAnswersEachInterface) {
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Sample, classObject_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  // The middle entry is meant to fail: IClassFactory belongs to the class object, not to the
  // sample it creates. One miss among three turns the overall result into CO_S_NOTALLINTERFACES,
  // and the other two pointers are still filled in.
  MULTI_QI results[3] = {{&IFoo::kIid, nullptr, 0}, {&IID_IClassFactory, nullptr, 0}, {&IBar::kIid, nullptr, 0}};
  EXPECT_EQ(CO_S_NOTALLINTERFACES, CoCreateInstanceEx(CLSID_Sample, nullptr, CLSCTX_ALL, nullptr, 3, results));
  EXPECT_EQ(S_OK, results[0].hr);
  EXPECT_EQ(E_NOINTERFACE, results[1].hr);
  EXPECT_EQ(nullptr, results[1].pItf);
  EXPECT_EQ(S_OK, results[2].hr);
  // Only the filled entries carry a reference to release.
  results[0].pItf->Release();
  results[2].pItf->Release();
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

TEST_F(ClassObjectTableTest, ConcurrentRegistrationAndActivation) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // An ASSERT in here returns from the lambda only, so a failure ends this thread's loop while
    // the others go on.
    threads.emplace_back([this] {
      for (int i = 0; i < 300; ++i) {
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Sample, classObject_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
        // Declared inside the loop, so each pass releases its object before the next begins.
        CComPtr<IFoo> foo;
        // Another thread's registration may be the one found; one at least is ours.
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IFoo::kIid, reinterpret_cast<void**>(&foo)));
        ASSERT_EQ(S_OK, CoRevokeClassObject(cookie));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  CComPtr<IFoo> foo;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IFoo::kIid, reinterpret_cast<void**>(&foo)));
  // 4 threads times 300 passes. The failed activation just above created no object and adds
  // nothing.
  EXPECT_EQ(1200, Counts::releases);
}

// Returns void because ASSERT_EQ needs that. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void SetClassesDefault(const wchar_t* subKey, const wchar_t* value) {
  HKEY key = nullptr;
  const std::wstring path = std::wstring(L"Software\\Classes\\") + subKey;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // The size is in bytes and includes the terminating null: "Test.Sample.1" has 13 characters and
  // is stored as 14.
  const auto bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes));
  RegCloseKey(key);
}

TEST_F(ClassObjectTableTest, ProgIdsThroughTheRegistry) {
  quarnel::test::TempRegistry registry;
  // 38 characters for a GUID in braces, plus the terminating null.
  OLECHAR clsidText[39];
  StringFromGUID2(CLSID_Sample, clsidText, 39);
  // The two directions use separate keys: CLSIDFromProgID reads the CLSID key below the ProgID,
  // and ProgIDFromCLSID reads the ProgID key below the class id. Both have to be written.
  SetClassesDefault(L"Test.Sample.1\\CLSID", clsidText);
  SetClassesDefault(L"Test.Broken.1\\CLSID", L"{not a class id}");
  SetClassesDefault((std::wstring(L"CLSID\\") + clsidText + L"\\ProgID").c_str(), L"Test.Sample.1");

  CLSID clsid{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(L"Test.Sample.1", &clsid));
  EXPECT_EQ(CLSID_Sample, clsid);
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"test.sample.1", &clsid)) << "key names compare without regard to case";
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"Test.Broken.1", &clsid));
  // clsid held CLSID_Sample from the lookup before, so the failed one must have cleared it.
  EXPECT_EQ(GUID_NULL, clsid);
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"Test.Missing.1", &clsid));
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"", &clsid));
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &clsid));

  LPOLESTR progId = nullptr;
  ASSERT_EQ(S_OK, ProgIDFromCLSID(CLSID_Sample, &progId));
  EXPECT_STREQ(L"Test.Sample.1", progId);
  CoTaskMemFree(progId);
  // progId still holds the address just freed. The call has to overwrite it with null even though
  // it fails, or a caller might free it twice.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(CLSID_SampleSingleton, &progId));
  EXPECT_EQ(nullptr, progId);

  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Sample, classObject_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  ASSERT_EQ(S_OK, CLSIDFromProgID(L"Test.Sample.1", &clsid));
  CComPtr<IBar> bar;
  // The whole chain: the name gave the class id, the class id finds the registered class object,
  // and that creates the sample.
  ASSERT_EQ(S_OK, bar.CoCreateInstance(clsid));
  EXPECT_EQ(2, bar->Bar());
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

}  // namespace
}  // namespace com_test
