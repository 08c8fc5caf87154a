/*
 * Checks the life of a COM object from creation to last release, using a sample whose
 * constructions and releases are tallied in static counters. Each test starts from zeroed counters
 * and a recorded module lock count, makes samples through the class's own creation call, then
 * walks between interfaces with queries. The counters and the lock count together show when an
 * object really died. The tear-off interface gets extra attention, as its references and its
 * owner's depend on each other.
 */
#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>
#include <vector>

#include "platform/com/objbase.h"
#include "tests/platform/com/TestObjects.h"

namespace com_test {
namespace {

class ComObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    Counts::Reset();
    // Later checks compare with this value, not with zero, so locks already held when a test
    // starts do not disturb them.
    baseline_ = _pAtlModule->GetLockCount();
  }

  // A new sample with one reference, as IFoo.
  CComPtr<IFoo> Make() {
    CComObject<CSample>* object = nullptr;
    EXPECT_EQ(S_OK, CComObject<CSample>::CreateInstance(&object));
    // CreateInstance hands back an object with no references, so this pointer takes the first one.
    return CComPtr<IFoo>(object);
  }

  LONG baseline_ = 0;
};

TEST_F(ComObjectTest, EveryInterfaceAnswersTheSameIdentity) {
  CComPtr<IFoo> foo = Make();
  CComQIPtr<IBar> bar(foo.p);
  CComQIPtr<ITorn> torn(foo.p);
  ASSERT_TRUE(bar && torn);
  EXPECT_EQ(2, bar->Bar());
  EXPECT_EQ(3, torn->Torn());

  CComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  // The three interface pointers may differ in address; COM promises only that asking each for
  // IUnknown gives one pointer. The tear-off must answer with its owner's identity too.
  for (IUnknown* itf : {static_cast<IUnknown*>(foo.p), static_cast<IUnknown*>(bar.p), static_cast<IUnknown*>(torn.p)}) {
    CComPtr<IUnknown> other;
    ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other)));
    EXPECT_EQ(identity.p, other.p);
  }

  CComPtr<IClassFactory> none;
  EXPECT_EQ(E_NOINTERFACE, foo->QueryInterface(&none));
  EXPECT_EQ(nullptr, none.p);
  EXPECT_EQ(E_POINTER, foo->QueryInterface(IID_IUnknown, nullptr));
}

// Notes the type its FinalRelease meets the object as.
class CWitness : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
 public:
  BEGIN_COM_MAP(CWitness)
  COM_INTERFACE_ENTRY(IFoo)
  END_COM_MAP()

  void FinalRelease() { seenAs = &typeid(*static_cast<IFoo*>(this)); }
  STDMETHOD_(LONG, Foo)() override { return 1; }

  // Static, because it is read after the object is gone. The type_info it points to lives as long
  // as the program.
  static inline const std::type_info* seenAs = nullptr;
};

// Another thread may still call the object while FinalRelease cuts it off: the last Release runs
// FinalRelease before destruction begins, so the object is whole, its calls still its own.
TEST_F(ComObjectTest, FinalReleaseOfTheLastReleaseMeetsTheWholeObject) {
  CWitness::seenAs = nullptr;
  MakeObject<CWitness>().Release();
  ASSERT_NE(nullptr, CWitness::seenAs);
  // typeid gives the dynamic type. Had the derived destructor already finished, the object would
  // be a plain CWitness here and the comparison would fail.
  EXPECT_EQ(typeid(CComObject<CWitness>), *CWitness::seenAs);
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObject) {
  Counts::failConstruct = true;
  // A deliberately bogus, non-null start value that is never dereferenced: the null check below
  // then proves that a failed creation writes its output.
  CComObject<CSample>* object = reinterpret_cast<CComObject<CSample>*>(this);
  EXPECT_EQ(E_OUTOFMEMORY, CComObject<CSample>::CreateInstance(&object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(1, Counts::constructs);
  EXPECT_EQ(1, Counts::releases);  // FinalRelease still runs once, to undo a half-made construction
  EXPECT_EQ(baseline_, _pAtlModule->GetLockCount());

  CComPtr<IFoo> foo;
  EXPECT_EQ(E_OUTOFMEMORY, CSample::CreateInstance(&foo));
  EXPECT_EQ(nullptr, foo.p);
}

TEST_F(ComObjectTest, LiveObjectsHoldTheModuleAndReleaseOnce) {
  {
    std::vector<CComPtr<IFoo>> objects;
    for (int i = 0; i < 3; ++i) objects.push_back(Make());
    EXPECT_EQ(baseline_ + 3, _pAtlModule->GetLockCount());
    CComPtr<IFoo> extra = objects[0];
    // The copy in extra still refers to this object, so no release is counted yet.
    objects[0].Release();
    EXPECT_EQ(0, Counts::releases);
  }
  // Leaving the scope drops extra and the two pointers left in the vector: three objects, three
  // releases.
  EXPECT_EQ(3, Counts::releases);
  EXPECT_EQ(baseline_, _pAtlModule->GetLockCount());
}

TEST_F(ComObjectTest, CachedTearOffIsMadeOnceAndReleasedWithItsOwner) {
  CComPtr<IFoo> foo = Make();
  CComPtr<ITorn> first;
  CComPtr<ITorn> second;
  ASSERT_EQ(S_OK, foo.QueryInterface(&first));
  ASSERT_EQ(S_OK, foo.QueryInterface(&second));
  EXPECT_EQ(first.p, second.p);
  EXPECT_EQ(1, Counts::tornConstructs);

  // The tear-off's references keep its owner alive.
  foo.Release();
  second.Release();
  EXPECT_EQ(0, Counts::releases);
  CComQIPtr<IBar> bar(first.p);
  ASSERT_TRUE(bar);
  // No outside reference to the tear-off is left, yet it survives in its owner's cache while bar
  // keeps the owner alive.
  first.Release();
  EXPECT_EQ(0, Counts::tornReleases);
  bar.Release();
  EXPECT_EQ(1, Counts::releases);
  EXPECT_EQ(1, Counts::tornReleases);
  EXPECT_EQ(baseline_, _pAtlModule->GetLockCount());
}

TEST_F(ComObjectTest, ConcurrentReferencesAndQueries) {
  CComPtr<IFoo> foo = Make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&foo] {
      for (int i = 0; i < 2000; ++i) {
        CComPtr<IFoo> copy = foo;
        CComQIPtr<ITorn> torn(copy.p);  // first queries race to make the tear-off
        CComQIPtr<IBar> bar(torn.p);
        ASSERT_TRUE(bar);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, Counts::tornConstructs);
  EXPECT_EQ(0, Counts::releases);
  // AddRef answers the new count. With only foo left that is 2, less 1 gives 1, so the threads
  // gave back every reference they took.
  EXPECT_EQ(1u, foo.p->AddRef() - 1);
  foo.p->Release();
  foo.Release();
  EXPECT_EQ(1, Counts::releases);
}

TEST_F(ComObjectTest, DisconnectMarksTheOwner) {
  CComObject<CSample>* object = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSample>::CreateInstance(&object));
  CComPtr<IFoo> foo(object);
  CComQIPtr<ITorn> torn(foo.p);
  EXPECT_FALSE(object->IsDisconnected());
  // The call receives the tear-off's pointer, but the mark must land on the object that owns it.
  EXPECT_EQ(S_OK, CoDisconnectObject(torn, 0));
  EXPECT_TRUE(object->IsDisconnected());
  EXPECT_EQ(E_INVALIDARG, CoDisconnectObject(nullptr, 0));
}

struct ZeroCount {
  static void Note(void* context) { ++*static_cast<int*>(context); }
};

TEST_F(ComObjectTest, ModuleReportsTheLastUnlock) {
  int calls = 0;
  _pAtlModule->SetLockCountZeroHandler(&ZeroCount::Note, &calls);
  const LONG held = _pAtlModule->GetLockCount();
  {
    CComPtr<IFoo> foo = Make();
    EXPECT_EQ(0, calls);
  }
  // If nothing held the module before, the count goes from 1 to 0 and the handler runs once. With
  // 2 locks held it goes from 3 to 2, so the handler stays silent.
  EXPECT_EQ(held == 0 ? 1 : 0, calls);
  // The handler's context points at a local variable, so it must be removed before the test
  // returns.
  _pAtlModule->SetLockCountZeroHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace com_test
