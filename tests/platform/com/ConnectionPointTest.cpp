/*
 * Checks connection points with a source that offers two of them and a sink that records its
 * calls. A sink is advised on a point and gets a cookie; firing walks a copy of the connection
 * list and calls each sink; the cookie later ends the connection. The fixture reaches the point as
 * a client would, from source to container to point. The tests cover lookup, references, refused
 * calls, enumeration, leaving during a callback, and use from several threads.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "tests/platform/com/TestObjects.h"

namespace com_test {
namespace {

struct INotify : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C0201, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01);
  STDMETHOD(Notify)(LONG value) PURE;

 protected:
  // Protected and not virtual: nobody can delete a sink through this interface, so Release stays
  // the way to let go of it.
  ~INotify() = default;
};

struct IOtherNotify : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C0202, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02);
  STDMETHOD(Other)() PURE;

 protected:
  ~IOtherNotify() = default;
};

// Each point is a separate base class, told apart by the interface id in its template argument.
// The enumeration test expects the points in the order of the connection point map.
class CSource : public CComObjectRootEx<CComMultiThreadModel>,
                public IConnectionPointContainerImpl<CSource>,
                public IConnectionPointImpl<CSource, &INotify::kIid>,
                public IConnectionPointImpl<CSource, &IOtherNotify::kIid>,
                public IFoo {
 public:
  BEGIN_COM_MAP(CSource)
  COM_INTERFACE_ENTRY(IFoo)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CSource)
  CONNECTION_POINT_ENTRY(INotify::kIid)
  CONNECTION_POINT_ENTRY(IOtherNotify::kIid)
  END_CONNECTION_POINT_MAP()

  STDMETHOD_(LONG, Foo)() override { return 0; }

  // Calls every sink from a snapshot, as an owner does; answers how many were called.
  int Fire(LONG value) {
    int called = 0;
    // The class inherits GetConnections from both points, so the call must name the base it means.
    for (const auto& connection : IConnectionPointImpl<CSource, &INotify::kIid>::GetConnections()) {
      // The cast does no query. It is valid only as long as the point stores the pointer that the
      // sink gave for INotify itself.
      static_cast<INotify*>(connection.pUnk.p)->Notify(value);
      ++called;
    }
    return called;
  }
};

class CSink : public CComObjectRootEx<CComMultiThreadModel>, public INotify {
 public:
  BEGIN_COM_MAP(CSink)
  COM_INTERFACE_ENTRY(INotify)
  END_COM_MAP()

  STDMETHOD(Notify)(LONG value) override {
    last = value;
    ++calls;
    // A sink may leave from inside its callback: no lock of the point is held.
    if (pointToLeave != nullptr) pointToLeave->Unadvise(cookieToLeave);
    return S_OK;
  }

  // Atomic, since the concurrent test calls one sink from four threads.
  std::atomic<LONG> last{0};
  std::atomic<int> calls{0};
  // Not counted as a reference: the point must outlive the callbacks that use it.
  IConnectionPoint* pointToLeave = nullptr;
  DWORD cookieToLeave = 0;
};

class ConnectionPointTest : public testing::Test {
 protected:
  void SetUp() override {
    source_ = MakeObject<CSource>();
    ASSERT_EQ(S_OK, source_->QueryInterface(&container_));
    ASSERT_EQ(S_OK, container_->FindConnectionPoint(INotify::kIid, &point_));
  }

  CComPtr<CComObject<CSource>> source_;
  CComPtr<IConnectionPointContainer> container_;
  CComPtr<IConnectionPoint> point_;
};

TEST_F(ConnectionPointTest, ContainerFindsItsPoints) {
  // Starts as a borrowed, live pointer, so the null check shows that a failed lookup clears its
  // output. Nothing is leaked, as no reference was taken for it.
  IConnectionPoint* none = point_;
  EXPECT_EQ(CONNECT_E_NOCONNECTION, container_->FindConnectionPoint(IFoo::kIid, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, container_->FindConnectionPoint(INotify::kIid, nullptr));

  IID iid{};
  ASSERT_EQ(S_OK, point_->GetConnectionInterface(&iid));
  EXPECT_EQ(INotify::kIid, iid);
  CComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(S_OK, point_->GetConnectionPointContainer(&back));
  EXPECT_EQ(container_.p, back.p);

  CComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(S_OK, container_->EnumConnectionPoints(&points));
  IConnectionPoint* fetched[3] = {};
  ULONG count = 0;
  // Three are asked for and two exist, so the answer is S_FALSE with a count of 2.
  EXPECT_EQ(S_FALSE, points->Next(3, fetched, &count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(point_.p, fetched[0]);
  IID second{};
  fetched[1]->GetConnectionInterface(&second);
  EXPECT_EQ(IOtherNotify::kIid, second);
  // Next hands out a reference with each pointer, and the raw array does not release them.
  fetched[0]->Release();
  fetched[1]->Release();
}

TEST_F(ConnectionPointTest, PointKeepsItsOwnerAlive) {
  CComPtr<IUnknown> pointIdentity;
  ASSERT_EQ(S_OK, point_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pointIdentity)));
  // A point is a COM object of its own: its identity is itself, not the source.
  EXPECT_EQ(static_cast<IUnknown*>(point_.p), pointIdentity.p);
  const LONG locks = _pAtlModule->GetLockCount();
  source_.Release();
  container_.Release();
  pointIdentity.Release();
  EXPECT_EQ(locks, _pAtlModule->GetLockCount());  // the point's reference still holds the source
  point_.Release();
  // The source was alive when locks was read, so its end lowers the count by exactly one.
  EXPECT_EQ(locks - 1, _pAtlModule->GetLockCount());
}

TEST_F(ConnectionPointTest, AdviseAndUnadvise) {
  auto sink = MakeObject<CSink>();
  std::set<DWORD> cookies;
  for (int i = 0; i < 3; ++i) {
    DWORD cookie = 0;
    // Advising the same sink again makes a further connection with its own cookie, so a single
    // Fire calls this sink three times.
    ASSERT_EQ(S_OK, point_->Advise(sink->GetUnknown(), &cookie));
    EXPECT_NE(0u, cookie);
    cookies.insert(cookie);
  }
  // A set drops duplicates, so a size of 3 proves that the cookies differ.
  EXPECT_EQ(3u, cookies.size());
  EXPECT_EQ(3, source_->Fire(7));
  EXPECT_EQ(3, sink->calls);
  EXPECT_EQ(7, sink->last);

  auto notASink = MakeObject<CSample>();
  // A non-zero start shows that a refused Advise resets the cookie.
  DWORD cookie = 99;
  EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point_->Advise(notASink->GetUnknown(), &cookie));
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(E_POINTER, point_->Advise(nullptr, &cookie));
  EXPECT_EQ(E_POINTER, point_->Advise(sink->GetUnknown(), nullptr));

  const DWORD first = *cookies.begin();
  EXPECT_EQ(S_OK, point_->Unadvise(first));
  EXPECT_EQ(CONNECT_E_NOCONNECTION, point_->Unadvise(first));
  EXPECT_EQ(CONNECT_E_NOCONNECTION, point_->Unadvise(0));
  EXPECT_EQ(2, source_->Fire(8));
  // The first cookie is already gone, so its Unadvise fails and the result is ignored; the other
  // two end here.
  for (DWORD c : cookies) point_->Unadvise(c);
  EXPECT_EQ(0, source_->Fire(9));
}

TEST_F(ConnectionPointTest, EnumeratesConnectionsWithReferences) {
  auto sink = MakeObject<CSink>();
  DWORD cookies[2] = {};
  ASSERT_EQ(S_OK, point_->Advise(sink->GetUnknown(), &cookies[0]));
  ASSERT_EQ(S_OK, point_->Advise(sink->GetUnknown(), &cookies[1]));
  CComPtr<IEnumConnections> connections;
  ASSERT_EQ(S_OK, point_->EnumConnections(&connections));
  point_->Unadvise(cookies[0]);  // the enumeration is a snapshot

  CONNECTDATA data[3] = {};
  ULONG count = 0;
  EXPECT_EQ(S_FALSE, connections->Next(3, data, &count));
  ASSERT_EQ(2u, count);
  // The connection ended above is still listed, as the enumerator copied both before that call.
  EXPECT_EQ(cookies[0], data[0].dwCookie);
  EXPECT_EQ(cookies[1], data[1].dwCookie);
  CComQIPtr<INotify> typed(data[0].pUnk);
  EXPECT_TRUE(typed);
  // Each entry carries its own reference to the sink, which the caller must release.
  for (ULONG i = 0; i < count; ++i) data[i].pUnk->Release();
}

TEST_F(ConnectionPointTest, SinkMayUnadviseFromItsCallback) {
  auto sink = MakeObject<CSink>();
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point_->Advise(sink->GetUnknown(), &cookie));
  sink->pointToLeave = point_;
  sink->cookieToLeave = cookie;
  // The snapshot still holds the sink, so this round makes its one call. The sink leaves during
  // it, and the next round finds nobody.
  EXPECT_EQ(1, source_->Fire(1));
  EXPECT_EQ(0, source_->Fire(2));
}

TEST_F(ConnectionPointTest, ConcurrentAdviseUnadviseAndFire) {
  auto sink = MakeObject<CSink>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, &sink] {
      for (int i = 0; i < 500; ++i) {
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, point_->Advise(sink->GetUnknown(), &cookie));
        source_->Fire(i);
        ASSERT_EQ(S_OK, point_->Unadvise(cookie));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, source_->Fire(0));
  // Four threads with 500 rounds each make 2000 calls through their own connections. A Fire may
  // also reach connections of other threads, so the total can be higher but not lower.
  EXPECT_GE(sink->calls, 2000);
}

}  // namespace
}  // namespace com_test
