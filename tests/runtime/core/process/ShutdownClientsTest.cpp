// The component's shutdown notice to the sinks of a server object's IOPCShutdown point.
#include "opc/opccomn.h"
#include "platform/com/ConnectionPoint.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// Plays the client side of a shutdown notice: sinks are connected to the source's connection point
// with Advise, and Notify hands the enumeration of those connections to the component's
// ShutdownClients. Each sink keeps the reasons it was given and answers with a result chosen by
// the test, so one sink can fail among others that succeed. The component is only built, never
// started, as the notice needs no client.
class CShutdownSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCShutdown {
 public:
  BEGIN_COM_MAP(CShutdownSink)
  COM_INTERFACE_ENTRY(IOPCShutdown)
  END_COM_MAP()

  STDMETHOD(ShutdownRequest)(LPCWSTR reason) override {
    reasons.push_back(reason);
    return result;
  }

  std::vector<std::wstring> reasons;
  HRESULT result = S_OK;
};

class CShutdownSource : public CComObjectRootEx<CComMultiThreadModel>,
                        public IConnectionPointContainerImpl<CShutdownSource>,
                        public IConnectionPointImpl<CShutdownSource, &IOPCShutdown::kIid> {
 public:
  BEGIN_COM_MAP(CShutdownSource)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CShutdownSource)
  CONNECTION_POINT_ENTRY(IOPCShutdown::kIid)
  END_CONNECTION_POINT_MAP()
};

class ShutdownClientsTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_module.CreateComponent(0, &m_component), S_OK);
    ASSERT_EQ(CComObject<CShutdownSource>::CreateInstance(&m_source), S_OK);
    // CreateInstance hands out an object with a reference count of 0, so this pointer takes the
    // reference that keeps m_source valid for the whole test.
    m_sourceRef = m_source->GetUnknown();
  }

  CShutdownSink* Advise(HRESULT result) {
    CComObject<CShutdownSink>* sink = nullptr;
    EXPECT_EQ(CComObject<CShutdownSink>::CreateInstance(&sink), S_OK);
    sink->result = result;
    // Takes the first reference before the sink is passed on; without it, a temporary reference
    // taken and dropped during Advise would delete the sink.
    m_sinks.emplace_back(sink);
    DWORD cookie = 0;
    EXPECT_EQ(m_source->GetConnectionPoint()->Advise(sink->GetUnknown(), &cookie), S_OK);
    return sink;
  }

  HRESULT Notify(LPCWSTR reason) {
    CComPtr<IEnumConnections> connections;
    EXPECT_EQ(m_source->GetConnectionPoint()->EnumConnections(&connections), S_OK);
    return m_component->ShutdownClients(connections, reason);
  }

  ULONG Counter(LONG id) {
    CComQIPtr<IKeldaComponentManager> manager(static_cast<IUnknown*>(m_component.p));
    // Stays 0 if the call writes nothing, which the expected count of 3 would expose.
    ULONG value = 0;
    manager->get_Counter(id, &value);
    return value;
  }

  CComPtr<IKeldaComponent> m_component;
  CComObject<CShutdownSource>* m_source = nullptr;
  CComPtr<IUnknown> m_sourceRef;
  std::vector<CComPtr<IOPCShutdown>> m_sinks;
};

TEST_F(ShutdownClientsTest, EverySinkIsToldAndAFailureOnlyMakesTheResultSFalse) {
  CShutdownSink* first = Advise(S_OK);
  CShutdownSink* failing = Advise(E_FAIL);
  CShutdownSink* last = Advise(S_OK);
  EXPECT_EQ(Notify(L"going down"), S_FALSE);
  for (CShutdownSink* sink : {first, failing, last}) EXPECT_EQ(sink->reasons, std::vector<std::wstring>{L"going down"});
  // The sink that answered E_FAIL is counted too: the counter goes up for each call made, not for
  // each success.
  EXPECT_EQ(Counter(77), 3u);
}

TEST_F(ShutdownClientsTest, AllSinksAnsweringGiveSOkAndNoSinkIsNoFailure) {
  // An enumeration without connections is a success, whereas a null enumerator, tried last, is
  // E_POINTER.
  EXPECT_EQ(Notify(L"none"), S_OK);
  Advise(S_OK);
  // A null reason is accepted, but the sink stores what it gets as a std::wstring, so the null
  // itself must not be passed on to it.
  EXPECT_EQ(Notify(nullptr), S_OK);
  EXPECT_EQ(m_component->ShutdownClients(nullptr, L"x"), E_POINTER);
}

}  // namespace
}  // namespace quarnel::test
