#pragma once
// Small interfaces and classes shared by the object-model tests.

#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"

namespace com_test {

struct IFoo : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
  STDMETHOD_(LONG, Foo)() PURE;

 protected:
  ~IFoo() = default;
};

struct IBar : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C0002, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
  STDMETHOD_(LONG, Bar)() PURE;

 protected:
  ~IBar() = default;
};

struct ITorn : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C0003, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
  STDMETHOD_(LONG, Torn)() PURE;

 protected:
  ~ITorn() = default;
};

inline constexpr CLSID CLSID_Sample = {0x6A1C0100, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x01, 0x00}};

// Counts of the sample classes' hooks, reset by each test that reads them.
struct Counts {
  static inline std::atomic<int> constructs{0};
  static inline std::atomic<int> releases{0};
  static inline std::atomic<int> tornConstructs{0};
  static inline std::atomic<int> tornReleases{0};
  static inline std::atomic<bool> failConstruct{false};
  static void Reset() {
    constructs = releases = tornConstructs = tornReleases = 0;
    failConstruct = false;
  }
};

class CSampleTorn;

class CSample : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CSample, &CLSID_Sample>,
                public IFoo,
                public IBar {
 public:
  BEGIN_COM_MAP(CSample)
  COM_INTERFACE_ENTRY(IFoo)
  COM_INTERFACE_ENTRY(IBar)
  COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(ITorn::kIid, CSampleTorn, torn_)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    ++Counts::constructs;
    return Counts::failConstruct ? E_OUTOFMEMORY : S_OK;
  }
  void FinalRelease() {
    ++Counts::releases;
    torn_.Release();
  }

  STDMETHOD_(LONG, Foo)() override { return 1; }
  STDMETHOD_(LONG, Bar)() override { return 2; }

  CComPtr<IUnknown> torn_;
};

class CSampleTorn : public CComTearOffObjectBase<CSample>, public ITorn {
 public:
  BEGIN_COM_MAP(CSampleTorn)
  COM_INTERFACE_ENTRY(ITorn)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    ++Counts::tornConstructs;
    return S_OK;
  }
  void FinalRelease() { ++Counts::tornReleases; }

  STDMETHOD_(LONG, Torn)() override { return m_pOwner->Foo() + 2; }
};

// The singleton form of the sample.
inline constexpr CLSID CLSID_SampleSingleton = {0x6A1C0101, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x01, 0x01}};

class CSampleSingleton : public CComObjectRootEx<CComMultiThreadModel>,
                         public CComCoClass<CSampleSingleton, &CLSID_SampleSingleton>,
                         public IFoo,
                         public IBar {
 public:
  DECLARE_CLASSFACTORY_SINGLETON(CSampleSingleton)

  BEGIN_COM_MAP(CSampleSingleton)
  COM_INTERFACE_ENTRY(IFoo)
  COM_INTERFACE_ENTRY(IBar)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    ++Counts::constructs;
    return Counts::failConstruct ? E_OUTOFMEMORY : S_OK;
  }
  void FinalRelease() { ++Counts::releases; }

  STDMETHOD_(LONG, Foo)() override { return 10; }
  STDMETHOD_(LONG, Bar)() override { return 20; }
};

// A new object of T with one reference.
template <class T>
CComPtr<CComObject<T>> MakeObject() {
  CComObject<T>* object = nullptr;
  EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(&object));
  return CComPtr<CComObject<T>>(object);
}

}  // namespace com_test
