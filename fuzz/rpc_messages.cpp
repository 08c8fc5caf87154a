// Messages come from other processes: whatever bytes a frame holds, decoding its header, a
// VARIANT, a function description and every kind of parameter a stub reads must not crash, leak or allocate beyond what
// the bytes can describe.
//
// Input: 16 header bytes, then one byte choosing a method of the sample interface, then its body.

#include <cstddef>
#include <cstdint>

#include "platform/com/ComObject.h"
#include "platform/rpc/Frame.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/TypeInfoParams.h"

namespace {

struct SSample {
  LONG number;
  LPWSTR text;
  VARIANT value;
  DWORD count;
  BYTE* bytes;
};

// One list of fields serves whatever visitor is passed in. The count comes before the bytes, so a
// visitor that reads has already filled it when Array needs the length.
template <class F>
void VisitFields(F& f, SSample& value) {
  f(value.number);
  f(value.text);
  f(value.value);
  f(value.count);
  f.Array(value.bytes, value.count);
}

struct ISample : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C1F01, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x01);
  STDMETHOD(Scalars)(LONG a, double b, REFIID iid, LPCWSTR text, FILETIME* time) PURE;
  STDMETHOD(Arrays)(DWORD count, const VARIANT* values, const LPWSTR* names, SSample** out) PURE;
  STDMETHOD(Structures)(const SSample* sample, DWORD count, const SSample* samples) PURE;
  STDMETHOD(Fill)(ULONG capacity, LPWSTR* names, ULONG* fetched) PURE;

 protected:
  ~ISample() = default;
};

// Lives on the caller's stack, so AddRef and Release return a constant and never delete. The
// methods do little, as the work under test is the stub's reading of parameters.
class CSample : public ISample {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  STDMETHOD(Scalars)(LONG, double, REFIID, LPCWSTR, FILETIME*) override { return S_OK; }
  STDMETHOD(Arrays)(DWORD count, const VARIANT* values, const LPWSTR*, SSample** out) override {
    // With no values there is nothing to copy, and *out stays as the stub set it.
    if (out == nullptr || count == 0 || values == nullptr) return S_OK;
    *out = static_cast<SSample*>(CoTaskMemAlloc(sizeof(SSample) * count));
    for (DWORD i = 0; i < count; ++i) {
      (*out)[i] = SSample{};
      // VariantCopy clears its destination first, so the element must already be a valid VARIANT;
      // the zeroed SSample makes it VT_EMPTY. The copies belong to the caller, which has to free
      // them with the array.
      VariantCopy(&(*out)[i].value, &values[i]);
    }
    return S_OK;
  }
  STDMETHOD(Structures)(const SSample*, DWORD, const SSample*) override { return S_OK; }
  STDMETHOD(Fill)(ULONG, LPWSTR*, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    return S_FALSE;
  }
};

}  // namespace

using namespace platform::rpc;

// The numbers are zero-based parameter indexes. OutFill<0, 2> on Fill ties names to the capacity
// in parameter 0 and the fetched count in parameter 2.
#define ISAMPLE_METHODS(M)                                                                   \
  M(Scalars, In, In, In, In, Out) M(Arrays, In, InArray<0>, InArray<0>, OutArray<0>) \
  M(Structures, In, In, InArray<1>) M(Fill, In, OutFill<0, 2>, Out)
QUARNEL_RPC_INTERFACE(ISample, ISAMPLE_METHODS)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Room for the header and the method byte, so length is at least 1 and length - 1 below cannot
  // wrap.
  if (size < kHeaderBytes + 1) return 0;
  SFrameHeader header;
  DecodeHeader(data, header);
  const BYTE* body = data + kHeaderBytes;
  const std::size_t length = size - kHeaderBytes;

  // body[0] is the method byte, so parameters start one byte later. Each decoder gets its own
  // reader and sees the same bytes from the start.
  CRpcReader variantReader(body + 1, length - 1);
  VARIANT value;
  if (ReadVariant(variantReader, value)) VariantClear(&value);
  CRpcReader descReader(body + 1, length - 1);
  FUNCDESC desc{};
  if (Codec<FUNCDESC>::Read(descReader, desc)) Codec<FUNCDESC>::Free(desc);

  CSample sample;
  CRpcReader reader(body + 1, length - 1);
  CRpcWriter reply;
  // The remainder keeps any byte inside the stub table: with four methods, 6 gives index 2.
  const DWORD method = body[0] % quarnel_rpc_ISample::kMethodCount;
  quarnel_rpc_ISample::kDescription.stubs[method](static_cast<ISample*>(&sample), reader, reply);
  return 0;
}
