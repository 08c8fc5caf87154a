/*
 * Checks the class factories of CSample and CSampleSingleton from the outside, through two sets of
 * counters. The module's lock count shows what keeps the server alive; a test reads it at the
 * start and then compares differences. Counts shows how many test objects were constructed and
 * destroyed, and its failConstruct switch makes a construction fail.
 */
#include <gtest/gtest.h>

#include "tests/platform/com/TestObjects.h"

namespace com_test {
namespace {

class ClassFactoryTest : public testing::Test {
 protected:
  // Counts is static, so what one test leaves would reach the next; the first test, for one, ends
  // with failConstruct still set.
  void SetUp() override { Counts::Reset(); }
};

TEST_F(ClassFactoryTest, CreatesObjectsAndRefusesAggregation) {
  const LONG baseline = _pAtlModule->GetLockCount();
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CSample::CreateClassObject(IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(baseline, _pAtlModule->GetLockCount());  // a class object does not keep the server alive

  CComPtr<IFoo> first;
  CComPtr<IFoo> second;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IFoo::kIid, reinterpret_cast<void**>(&first)));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IFoo::kIid, reinterpret_cast<void**>(&second)));
  EXPECT_NE(first.p, second.p);
  // One lock for each of the two living objects.
  EXPECT_EQ(baseline + 2, _pAtlModule->GetLockCount());

  // Starts out non-null, so the check after the refused call proves that the factory cleared the
  // result.
  IUnknown* aggregated = first;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(first, IID_IUnknown, reinterpret_cast<void**>(&aggregated)));
  EXPECT_EQ(nullptr, aggregated);
  EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
  CComPtr<IClassFactory> wrong;
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&wrong)));
  // Three objects were made: first and second are still alive, and the third was destroyed when
  // its query failed, so releases stands at 1. The refused calls before it add nothing to the
  // count.
  EXPECT_EQ(3, Counts::releases.load() + 2);  // the refused query destroyed its object

  Counts::failConstruct = true;
  CComPtr<IFoo> failed;
  EXPECT_EQ(E_OUTOFMEMORY, factory->CreateInstance(nullptr, IFoo::kIid, reinterpret_cast<void**>(&failed)));
  EXPECT_EQ(nullptr, failed.p);
}

TEST_F(ClassFactoryTest, LockServerCountsAndRefusesUnmatchedUnlocks) {
  const LONG baseline = _pAtlModule->GetLockCount();
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CSample::CreateClassObject(IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(baseline + 2, _pAtlModule->GetLockCount());
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  EXPECT_EQ(baseline + 1, _pAtlModule->GetLockCount());
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  // The factory has no lock of its own left to give back. Letting this through would take the
  // module's count below the baseline, at the cost of some other holder.
  EXPECT_EQ(E_UNEXPECTED, factory->LockServer(FALSE));
  EXPECT_EQ(baseline, _pAtlModule->GetLockCount());

  // A lock the client never gave back goes with the class object.
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  factory.Release();
  EXPECT_EQ(baseline, _pAtlModule->GetLockCount());
}

TEST_F(ClassFactoryTest, SingletonAnswersOneObject) {
  const LONG baseline = _pAtlModule->GetLockCount();
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CSampleSingleton::CreateClassObject(IID_IClassFactory, reinterpret_cast<void**>(&factory)));

  Counts::failConstruct = true;  // a failed first creation is retried by the next request
  CComPtr<IFoo> failed;
  EXPECT_EQ(E_OUTOFMEMORY, factory->CreateInstance(nullptr, IFoo::kIid, reinterpret_cast<void**>(&failed)));
  Counts::failConstruct = false;

  CComPtr<IFoo> first;
  CComPtr<IBar> second;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IFoo::kIid, reinterpret_cast<void**>(&first)));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IBar::kIid, reinterpret_cast<void**>(&second)));
  // Pointers to different interfaces cannot be compared directly, so IFoo is asked for again
  // through the IBar pointer.
  CComQIPtr<IFoo> sameObject(second.p);
  EXPECT_EQ(first.p, sameObject.p);
  // The failed attempt and the one that succeeded; the request for IBar constructed nothing.
  EXPECT_EQ(2, Counts::constructs);
  // Several client pointers to the singleton still add up to a single lock.
  EXPECT_EQ(baseline + 1, _pAtlModule->GetLockCount());  // held while clients hold it

  IUnknown* aggregated = nullptr;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(first, IID_IUnknown, reinterpret_cast<void**>(&aggregated)));

  first.Release();
  second.Release();
  sameObject.Release();
  EXPECT_EQ(baseline, _pAtlModule->GetLockCount());  // the factory's own reference does not lock
  EXPECT_EQ(1, Counts::releases);                    // only the failed construction so far
  // The factory held the last reference, so the singleton is destroyed only now.
  factory.Release();
  EXPECT_EQ(2, Counts::releases);
}

}  // namespace
}  // namespace com_test
