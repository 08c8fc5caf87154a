#pragma once
// Interface pointers in NDR travel as OBJREFs; the connection that carries a call knows how to
// make one for an object of this process and how to reach the object one names.

#include <vector>

#include "platform/com/unknown.h"
#include "platform/dcom/Digest.h"

namespace platform::dcom {

class CObjRefContext {
 public:
  virtual ~CObjRefContext() = default;
  // The OBJREF that hands the peer one reference on object's interface iid.
  virtual HRESULT Marshal(IUnknown* object, REFIID iid, std::vector<BYTE>* objref) = 0;
  // The interface an OBJREF names (null when it answers no such interface); false when malformed
  // or of a form this side refuses.
  virtual bool Unmarshal(Bytes objref, REFIID iid, void** object) = 0;
};

}  // namespace platform::dcom
