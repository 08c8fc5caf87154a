// Calls into another process: an empty call, GetStatus and a call answering 10,000 VARIANTs,
// each beside a plain Unix-socket ping-pong of the same request and answer sizes, measured in the
// same run. The serving process is a child forked before any thread exists.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "bench/BenchCalls.h"
#include "opc/OpcFields.h"
#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/rpc/Frame.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/RpcConnection.h"

namespace {

constexpr DWORD kValues = 10000;
const CLSID CLSID_BenchServer = {0x6A1C1B01, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x1B, 0x01}};

}  // namespace

using namespace platform::rpc;

namespace {

// The object the child serves. Null, Values and GetStatus do real work; the other IOPCServer
// methods answer E_NOTIMPL, as no benchmark calls them.
class CBenchServer : public CComObjectRootEx<CComMultiThreadModel>, public IBench, public IOPCServer {
 public:
  BEGIN_COM_MAP(CBenchServer)
  COM_INTERFACE_ENTRY(IBench)
  COM_INTERFACE_ENTRY(IOPCServer)
  END_COM_MAP()

  STDMETHOD(Null)() override { return S_OK; }
  STDMETHOD(Values)(DWORD count, VARIANT** values) override { return BenchValues(count, values); }
  STDMETHOD(AddGroup)(LPCWSTR, BOOL, DWORD, OPCHANDLE, LONG*, FLOAT*, DWORD, OPCHANDLE*, DWORD*, REFIID,
                      LPUNKNOWN*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(GetErrorString)(HRESULT, LCID, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetGroupByName)(LPCWSTR, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
  STDMETHOD(GetStatus)(OPCSERVERSTATUS** status) override {
    *status = MakeStatus();
    return S_OK;
  }
  // Static so that the parent can build the same status in StatusAnswerBytes and size the raw
  // answer from it.
  static OPCSERVERSTATUS* MakeStatus() {
    // Struct and string are separate CoTaskMemAlloc blocks, since the receiver frees each with
    // CoTaskMemFree.
    auto* status = static_cast<OPCSERVERSTATUS*>(CoTaskMemAlloc(sizeof(OPCSERVERSTATUS)));
    *status = OPCSERVERSTATUS{};
    static const wchar_t kVendor[] = L"Brevant Ardentis and Ardentis";
    status->szVendorInfo = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kVendor)));
    // wmemcpy counts characters, not bytes: the array holds 30 with its terminator, so sizeof is
    // divided by the character size.
    std::wmemcpy(status->szVendorInfo, kVendor, sizeof(kVendor) / sizeof(wchar_t));
    status->dwServerState = OPC_STATUS_RUNNING;
    return status;
  }
  STDMETHOD(RemoveGroup)(OPCHANDLE, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
};

// Set by main in the parent after the fork; the benchmarks take no arguments of their own, so they
// reach the child through these.
std::shared_ptr<CRpcConnection> g_connection;
int g_raw = -1;
CComPtr<IBench> g_bench;
CComPtr<IOPCServer> g_server;
std::vector<BYTE> g_buffer(1 << 20);

// One raw round trip of the same sizes as a call: request and answer frames with their headers.
void RawRoundTrip(DWORD requestBytes, DWORD answerBytes) {
  // Both sizes travel ahead of the payload, so 8 bytes more than requestBytes are sent.
  const DWORD sizes[2] = {requestBytes, answerBytes};
  std::vector<BYTE>& buffer = g_buffer;
  std::memcpy(buffer.data(), sizes, sizeof(sizes));
  send(g_raw, buffer.data(), sizeof(sizes) + requestBytes, MSG_NOSIGNAL);
  // A stream socket may hand over a long answer in pieces. Without MSG_WAITALL the rest would be
  // left for the next round trip to read as its own answer.
  recv(g_raw, buffer.data(), answerBytes, MSG_WAITALL);
}

void BM_NullCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_bench->Null());
}
BENCHMARK(BM_NullCall);

void BM_RawNullCall(benchmark::State& state) {
  for (auto _ : state) RawRoundTrip(kHeaderBytes + 12, kHeaderBytes + 4);
}
BENCHMARK(BM_RawNullCall);

// Marshals a sample status with the codec and adds the HRESULT and header, so the raw size follows
// the vendor string's length.
DWORD StatusAnswerBytes() {
  OPCSERVERSTATUS* status = CBenchServer::MakeStatus();
  CRpcWriter writer;
  writer.Put<HRESULT>(S_OK);
  Codec<OPCSERVERSTATUS*>::Write(writer, status);
  Codec<OPCSERVERSTATUS*>::Free(status);
  return kHeaderBytes + static_cast<DWORD>(writer.Bytes().size());
}

void BM_GetStatus(benchmark::State& state) {
  for (auto _ : state) {
    OPCSERVERSTATUS* status = nullptr;
    g_server->GetStatus(&status);
    // The string goes first, as its pointer lives in the struct freed next.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
  }
}
BENCHMARK(BM_GetStatus);

void BM_RawGetStatus(benchmark::State& state) {
  // Worked out before the loop, so marshalling the sample is not timed.
  const DWORD answer = StatusAnswerBytes();
  for (auto _ : state) RawRoundTrip(kHeaderBytes + 13, answer);
}
BENCHMARK(BM_RawGetStatus);

void BM_Values(benchmark::State& state) {
  for (auto _ : state) {
    VARIANT* values = nullptr;
    g_bench->Values(kValues, &values);
    CoTaskMemFree(values);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Values);

void BM_RawValues(benchmark::State& state) {
  // HRESULT, count, and per value its type and 8 bytes.
  const DWORD answer = kHeaderBytes + 4 + 4 + kValues * (2 + 8);
  // The answer is 8 + 10,000 * 10 = 100,008 bytes beyond the header, well within the 1 MiB
  // g_buffer.
  for (auto _ : state) RawRoundTrip(kHeaderBytes + 12 + 4 + 1, answer);
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RawValues);

}  // namespace

int main(int argc, char** argv) {
  // Registered before the fork, so parent and child both have the descriptions.
  RegisterOpcInterfaceDescriptions();
  RegisterInterfaceDescription(&quarnel_rpc_IBench::kDescription);
  int calls[2];
  int raw[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, calls);
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, raw);
  // Only the forking thread exists in a child, so a lock held by another thread would stay locked
  // there; the connections are therefore started after this.
  const pid_t child = fork();
  if (child == 0) {
    // Each process closes the ends it does not use; a copy left open would keep the other side
    // from seeing end of file.
    close(calls[0]);
    close(raw[0]);
    CComObject<CBenchServer>* server = nullptr;
    if (FAILED(CComObject<CBenchServer>::CreateInstance(&server)) || server == nullptr) _exit(1);
    // CreateInstance hands the object over with a count of zero; this reference keeps it alive for
    // the child's whole life.
    server->AddRef();
    DWORD cookie = 0;
    // The server object itself is registered, not a factory, so the parent can ask for IBench
    // directly. The cast picks one of the two IUnknown bases.
    CoRegisterClassObject(CLSID_BenchServer, static_cast<IBench*>(server), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                          &cookie);
    CoResumeClassObjects();
    // Held in a local so that the connection lasts while RawEcho occupies this thread.
    auto connection = CRpcConnection::Start(calls[1], {});
    RawEcho(raw[1]);
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(0);
  }
  close(calls[1]);
  close(raw[1]);
  g_raw = raw[0];
  g_connection = CRpcConnection::Start(calls[0], {});
  void* object = nullptr;
  if (FAILED(g_connection->RemoteGetClassObject(CLSID_BenchServer, uuidof<IBench>(), 5000, &object))) return 1;
  // Attach takes over the reference already obtained, without adding another.
  g_bench.Attach(static_cast<IBench*>(object));
  g_bench->QueryInterface(IID_IOPCServer, reinterpret_cast<void**>(&g_server));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The proxies are released while the child still runs to answer for them.
  g_server.Release();
  g_bench.Release();
  close(g_raw);
  kill(child, SIGKILL);
  // Reaps the killed child, which would otherwise remain a zombie.
  waitpid(child, nullptr, 0);
  return 0;
}
