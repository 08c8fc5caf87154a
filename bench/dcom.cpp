// DCOM over loopback TCP at packet privacy (NTLMv2 signing and sealing of every PDU): an empty
// call and a call answering 10,000 VARIANTs, beside the same calls over the local transport and a
// raw TCP round trip of the same sizes, measured in the same run. The serving process is a child
// forked before any thread exists; the DCOM client is the tests' minimal one of bind, auth3 and
// requests, on the platform's PDU, NDR and NTLM code. Times and rates are wall clock: most of a
// call is spent waiting for the other process.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench/BenchCalls.h"
#include "bench/ForkedChild.h"
#include "platform/com/ComObject.h"
#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/Ntlm.h"
#include "platform/dcom/Pdu.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/RpcConnection.h"
#include "tests/platform/dcom/DcomWireClient.h"

using namespace platform::dcom;

namespace {

constexpr DWORD kValues = 10000;
const CLSID CLSID_DcomBench = {0x6A1C1B11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x1B, 0x11}};

class CDcomBench : public CComObjectRootEx<CComMultiThreadModel>, public IBench {
 public:
  BEGIN_COM_MAP(CDcomBench)
  COM_INTERFACE_ENTRY(IBench)
  END_COM_MAP()

  STDMETHOD(Null)() override { return S_OK; }
  STDMETHOD(Values)(DWORD count, VARIANT** values) override { return BenchValues(count, values); }
};

const wchar_t kUser[] = L"bench";
const wchar_t kPassword[] = L"bench password";

int ConnectTcp(WORD port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

// A call of the bench object's method (an index after IUnknown's three); the answer after ORPCTHAT.
class CDcomClient {
 public:
  bool Connect(WORD port, const GUID& ipid) {
    ipid_ = ipid;
    return wire_.Connect(port) && wire_.Bind({uuidof<IBench>(), 0, 0}, kUser, kPassword);
  }
  bool Call(WORD method, const std::vector<BYTE>& in, std::vector<BYTE>* out) {
    if (!wire_.Call(static_cast<WORD>(3 + method), &ipid_, test::OrpcStub(in), out)) return false;
    out->erase(out->begin(), out->begin() + 8);
    return true;
  }

 private:
  test::CDcomWireClient wire_;
  GUID ipid_{};
};

CDcomClient g_dcom;
std::shared_ptr<platform::rpc::CRpcConnection> g_local;
CComPtr<IBench> g_bench;
int g_raw = -1;
std::vector<BYTE> g_buffer(1 << 20);

void RawRoundTrip(DWORD requestBytes, DWORD answerBytes) {
  const DWORD sizes[2] = {requestBytes, answerBytes};
  std::memcpy(g_buffer.data(), sizes, sizeof(sizes));
  send(g_raw, g_buffer.data(), sizeof(sizes) + requestBytes, MSG_NOSIGNAL);
  recv(g_raw, g_buffer.data(), answerBytes, MSG_WAITALL);
}

void BM_DcomEmptyCall(benchmark::State& state) {
  std::vector<BYTE> out;
  for (auto _ : state) g_dcom.Call(0, {}, &out);
}
BENCHMARK(BM_DcomEmptyCall)->UseRealTime();

void BM_LocalEmptyCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_bench->Null());
}
BENCHMARK(BM_LocalEmptyCall)->UseRealTime();

// A request and its answer as large as the DCOM empty call's PDUs.
void BM_RawTcpEmptyCall(benchmark::State& state) {
  for (auto _ : state) RawRoundTrip(24 + 16 + 32 + 24, 24 + 16 + 24);
}
BENCHMARK(BM_RawTcpEmptyCall)->UseRealTime();

void BM_DcomValues(benchmark::State& state) {
  CNdrWriter in;
  in.Put<DWORD>(kValues);
  std::vector<BYTE> out;
  for (auto _ : state) g_dcom.Call(1, in.Bytes(), &out);
  state.SetItemsProcessed(state.iterations() * kValues);
  state.counters["reply bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_DcomValues)->UseRealTime();

void BM_LocalValues(benchmark::State& state) {
  for (auto _ : state) {
    VARIANT* values = nullptr;
    g_bench->Values(kValues, &values);
    CoTaskMemFree(values);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_LocalValues)->UseRealTime();

// The DCOM answer's size: per value a referent id and a 32-byte wireVARIANT, in 5840-byte fragments.
void BM_RawTcpValues(benchmark::State& state) {
  for (auto _ : state) RawRoundTrip(128, kValues * 36 + 64);
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RawTcpValues)->UseRealTime();

void RawTcpEcho(int listener) {
  const int fd = accept(listener, nullptr, nullptr);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  RawEcho(fd);
}

struct SEndpoint {
  WORD dcomPort;
  WORD rawPort;
  GUID ipid;
};

}  // namespace

int main(int argc, char** argv) {
  platform::rpc::RegisterInterfaceDescription(&quarnel_rpc_IBench::kDescription);
  SForkedChild child;
  const bool forked = ForkChild(
      [](int calls, int ready) {
        CComObject<CDcomBench>* object = nullptr;
        if (FAILED(CComObject<CDcomBench>::CreateInstance(&object)) || object == nullptr) _exit(1);
        object->AddRef();
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_DcomBench, static_cast<IBench*>(object), CLSCTX_LOCAL_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
        CoResumeClassObjects();
        auto local = platform::rpc::CRpcConnection::Start(calls, {});
        auto services = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
        const Digest16 hash = NtHash(kPassword);
        CDcomServer server;
        std::string error;
        server.Start("127.0.0.1", 0, services, {[hash](const std::wstring&, Digest16* found) {
                                                  *found = hash;
                                                  return true;
                                                },
                                                false},
                     &error);
        SStdObjRef std;
        services->ExportFor("bench@127.0.0.1", static_cast<IBench*>(object), uuidof<IBench>(), &std);
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 1);
        socklen_t length = sizeof(address);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const SEndpoint endpoint{server.Port(), ntohs(address.sin_port), std.ipid};
        (void)!write(ready, &endpoint, sizeof(endpoint));
        RawTcpEcho(listener);
      },
      &child);
  if (!forked) return 1;
  SEndpoint endpoint{};
  if (read(child.ready, &endpoint, sizeof(endpoint)) != sizeof(endpoint)) return 1;
  g_raw = ConnectTcp(endpoint.rawPort);
  if (!g_dcom.Connect(endpoint.dcomPort, endpoint.ipid)) return 1;
  g_local = platform::rpc::CRpcConnection::Start(child.calls, {});
  void* object = nullptr;
  if (FAILED(g_local->RemoteGetClassObject(CLSID_DcomBench, uuidof<IBench>(), 5000, &object))) return 1;
  g_bench.Attach(static_cast<IBench*>(object));
  std::vector<BYTE> check;
  CNdrWriter in;
  in.Put<DWORD>(kValues);
  if (!g_dcom.Call(1, in.Bytes(), &check)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_bench.Release();
  close(g_raw);
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  return 0;
}
