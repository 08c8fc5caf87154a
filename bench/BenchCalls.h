#pragma once
// What the transport benchmarks call: an empty call and one answering VARIANTs, with the raw
// echo that answers each request of given sizes as the baseline beside them.

#include <sys/socket.h>

#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/rpc/InterfaceDescription.h"

struct IBench : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C1B02, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x02);
  STDMETHOD(Null)() PURE;
  STDMETHOD(Values)(DWORD count, VARIANT** values) PURE;

 protected:
  ~IBench() = default;
};

namespace bench_calls {
using platform::rpc::In;
using platform::rpc::OutArray;
}  // namespace bench_calls

#define IBENCH_METHODS(M) M(Null) M(Values, ::bench_calls::In, ::bench_calls::OutArray<0>)
QUARNEL_RPC_INTERFACE(IBench, IBENCH_METHODS)

// count VT_R8 values in task memory.
inline HRESULT BenchValues(DWORD count, VARIANT** values) {
  *values = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * count));
  for (DWORD i = 0; i < count; ++i) {
    (*values)[i] = VARIANT{};
    (*values)[i].vt = VT_R8;
    (*values)[i].dblVal = i * 0.5;
  }
  return S_OK;
}

// Answers every request of sizes[0] bytes with sizes[1] bytes, until the peer goes.
inline void RawEcho(int fd) {
  std::vector<BYTE> buffer(1 << 20);
  for (;;) {
    DWORD sizes[2];
    if (recv(fd, sizes, sizeof(sizes), MSG_WAITALL) != sizeof(sizes)) return;
    if (sizes[0] != 0 && recv(fd, buffer.data(), sizes[0], MSG_WAITALL) != static_cast<ssize_t>(sizes[0])) return;
    if (send(fd, buffer.data(), sizes[1], MSG_NOSIGNAL) != static_cast<ssize_t>(sizes[1])) return;
  }
}
