/*
 * Serves a private byte string as a sequential stream and drains such streams into a string. Reads
 * advance a position under the object lock, while writes append at the end and leave that position
 * alone, so appended bytes can still be read.
 */
#include "platform/oledb/BlobStream.h"

#include <algorithm>
#include <cstring>

namespace platform::oledb {

STDMETHODIMP CBlobStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  ObjectLock lock(this);
  // Cannot underflow: position_ moves only by what was left. Ten bytes read in fours give 4, 4,
  // then 2 with S_FALSE.
  const size_t count = std::min<size_t>(cb, bytes_.size() - position_);
  std::memcpy(pv, bytes_.data() + position_, count);
  position_ += count;
  if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(count);
  return count == cb ? S_OK : S_FALSE;
}

STDMETHODIMP CBlobStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  ObjectLock lock(this);
  bytes_.append(static_cast<const char*>(pv), cb);
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

HRESULT CBlobStream::Create(const void* bytes, size_t size, ISequentialStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  CComObject<CBlobStream>* object = nullptr;
  const HRESULT hr = CComObject<CBlobStream>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->bytes_.assign(static_cast<const char*>(bytes), size);
  *stream = object;
  object->AddRef();
  return S_OK;
}

HRESULT ReadWholeStream(ISequentialStream* stream, std::string& bytes) {
  bytes.clear();
  if (stream == nullptr) return E_POINTER;
  char chunk[4096];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
    if (FAILED(hr)) return hr;
    bytes.append(chunk, read);
    // Either sign ends the loop; a short read with S_OK does not. After an error, bytes keeps what
    // arrived before it.
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

}  // namespace platform::oledb
