#pragma once
// ISequentialStream over a copy of a column's bytes: what a column bound as DBTYPE_IUNKNOWN
// hands out. The stream owns its bytes, so it outlives the row and the rowset; writes append.

#include <string>

#include "platform/com/ComObject.h"
#include "platform/oledb/oledb.h"

namespace platform::oledb {

class CBlobStream : public CComObjectRootEx<CComMultiThreadModel>, public ISequentialStream {
 public:
  BEGIN_COM_MAP(CBlobStream)
  COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  // Read answers S_FALSE when fewer bytes than asked were left (0 at the end).
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  // A new stream over a copy of bytes, answered with one reference.
  static HRESULT Create(const void* bytes, size_t size, ISequentialStream** stream);

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// Every byte a stream gives, until it reports an error or gives nothing.
HRESULT ReadWholeStream(ISequentialStream* stream, std::string& bytes);

}  // namespace platform::oledb
