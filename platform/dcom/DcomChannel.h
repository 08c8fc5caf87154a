#pragma once
// How an interface proxy of an object in another DCOM process sends its calls: the request (ORPCTHIS
// and the [in] parameters in NDR) goes to the object's exporter, and the answer's stub data (ORPCTHAT,
// the [out] parameters and the HRESULT) comes back, or nothing when the call is queued to be sent
// later (callbacks whose answers the caller does not wait for).

#include <vector>

#include "platform/dcom/NdrWriter.h"

namespace platform::rpc {
class CInterfaceProxyBase;
}

namespace platform::dcom {

class CObjRefContext;

struct SNdrReply {
  std::vector<BYTE> bytes;
  bool bigEndian = false;
};

// The call was taken to be sent later; no answer will come.
inline constexpr HRESULT kCallQueued = S_FALSE;

class IDcomChannel {
 public:
  virtual ~IDcomChannel() = default;
  // method counts from the interface's first method after IUnknown's.
  virtual HRESULT Call(const rpc::CInterfaceProxyBase& proxy, DWORD method, CNdrWriter& request, SNdrReply* reply) = 0;
  // How interface pointers in this channel's calls are written and read.
  virtual CObjRefContext* ObjRefs() = 0;
};

}  // namespace platform::dcom
