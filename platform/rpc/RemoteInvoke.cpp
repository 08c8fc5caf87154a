/*
 * Carries IDispatch::Invoke through two wire forms with one common logic. InvokeProxy splits the
 * arguments with CSplitArguments, sends them through CallLocal or CallDcom and moves the
 * SInvokeAnswer into the caller's pointers; Stub reads an SInvokeRequest, lets Serve call the
 * object and writes the answer. The overloads of ReadRequest, WriteRequest, ReadAnswer and
 * WriteAnswer hold the difference between the forms, and each reader must take the fields in its
 * writer's order. The transport's result and the object's own HRESULT are kept apart: the latter
 * travels inside the answer.
 */
#include "platform/rpc/RemoteInvoke.h"

#include <cstring>
#include <vector>

#include "platform/automation/VariantTypes.h"
#include "platform/com/ComPtr.h"

namespace platform::dcom {

void NdrCodec<DISPPARAMS>::Write(CNdrWriter& writer, const DISPPARAMS& value) {
  writer.Align(Alignment());
  // The visitor takes its fields by non-const reference; the cast only serves that, as the value
  // is written out and not changed.
  DISPPARAMS& fields = const_cast<DISPPARAMS&>(value);
  NdrFieldWriter visitor{writer};
  visitor.Array(fields.rgvarg, fields.cArgs);
  visitor.Array(fields.rgdispidNamedArgs, fields.cNamedArgs);
  visitor(fields.cArgs);
  visitor(fields.cNamedArgs);
}

// The arrays' lengths are checked against the counts when their referents are read.
bool NdrCodec<DISPPARAMS>::Read(CNdrReader& reader, DISPPARAMS& value) {
  if (!reader.Align(Alignment())) return false;
  NdrFieldReader visitor{reader};
  // The counts follow the arrays in the stream, so they are not known yet at this point. A true
  // result does not mean the elements are there: ReadRequest has to call FlushDeferred before it
  // uses them.
  visitor.Array(value.rgvarg, value.cArgs);
  visitor.Array(value.rgdispidNamedArgs, value.cNamedArgs);
  visitor(value.cArgs);
  visitor(value.cNamedArgs);
  return !reader.Failed();
}

void NdrCodec<EXCEPINFO>::Write(CNdrWriter& writer, const EXCEPINFO& value) {
  writer.Align(Alignment());
  writer.Put<WORD>(value.wCode);
  writer.Put<WORD>(0);
  WriteBstr(writer, value.bstrSource);
  WriteBstr(writer, value.bstrDescription);
  WriteBstr(writer, value.bstrHelpFile);
  writer.Put<DWORD>(value.dwHelpContext);
  writer.Put<DWORD>(0);
  writer.Put<DWORD>(0);
  writer.Put<HRESULT>(value.scode);
}

bool NdrCodec<EXCEPINFO>::Read(CNdrReader& reader, EXCEPINFO& value) {
  // The two pointer-sized fields are read into a throwaway. The value's own pointer fields are not
  // touched, so the caller must pass an EXCEPINFO that is already zeroed, as SInvokeAnswer does.
  DWORD reserved = 0;
  return reader.Align(Alignment()) && reader.Get(value.wCode) && reader.Get(value.wReserved) &&
         ReadBstr(reader, value.bstrSource) && ReadBstr(reader, value.bstrDescription) &&
         ReadBstr(reader, value.bstrHelpFile) && reader.Get(value.dwHelpContext) && reader.Get(reserved) &&
         reader.Get(reserved) && reader.Get(value.scode);
}

}  // namespace platform::dcom

namespace platform::rpc {

namespace {

// Together 0x000E0000: all three bits lie above the 16 bits of Invoke's own flags, so they can
// share one DWORD with them.
constexpr DWORD kZeroFlags = kDispatchZeroVarResult | kDispatchZeroExcepInfo | kDispatchZeroArgErr;

// The caller's side: the arguments with the by-reference ones taken out (VT_EMPTY in their
// place), and what those refer to: copies of the values for the local form, the references
// themselves (not owned) for DCOM's.
class CSplitArguments {
 public:
  CSplitArguments() = default;
  CSplitArguments(const CSplitArguments&) = delete;
  CSplitArguments& operator=(const CSplitArguments&) = delete;
  // The elements of byValue are not cleared, because they are shallow copies whose strings and
  // pointers still belong to the caller.
  ~CSplitArguments() {
    if (copies_) {
      for (VARIANT& value : refs) VariantClear(&value);
    }
  }

  HRESULT Split(const DISPPARAMS& params, bool copies) {
    copies_ = copies;
    byValue.assign(params.rgvarg, params.rgvarg + params.cArgs);  // shallow: only written
    for (UINT i = 0; i < params.cArgs; ++i) {
      const VARIANT& argument = params.rgvarg[i];
      if ((argument.vt & VT_BYREF) == 0) continue;
      // A by-reference argument without a target could be neither read now nor written by Return,
      // so the call fails before anything is sent.
      if (argument.byref == nullptr) return E_INVALIDARG;
      VARIANT value = argument;
      if (copies) {
        // VariantCopyInd clears its destination first, so the shallow copy of the caller's
        // argument must be wiped or the call would work on a type it does not own.
        VariantInit(&value);
        const HRESULT hr = VariantCopyInd(&value, &argument);
        if (FAILED(hr)) return hr;
      }
      refs.push_back(value);
      indices.push_back(i);
      // The slot becomes VT_EMPTY. With arguments {5, reference to 7} the wire gets {5, empty},
      // indices {1} and refs {7}.
      VariantInit(&byValue[i]);
    }
    wire = {byValue.data(), params.rgdispidNamedArgs, params.cArgs, params.cNamedArgs};
    return S_OK;
  }

  // Writes the values sent back through the caller's references (and takes them from returned):
  // each in the type it refers to, a VARIANT reference whatever the callee made of it. A value
  // comes back by value or, in DCOM's form, as a reference of the caller's own type.
  HRESULT Return(const DISPPARAMS& params, VARIANT* returned, DWORD count) {
    // The whole answer is checked before the first value is stored, so a mismatch leaves all of
    // the caller's variables as they were. For an argument of VT_BYREF | VT_I4, for example, VT_I4
    // and VT_BYREF | VT_I4 pass and VT_BSTR is refused.
    if (count != refs.size()) return RPC_E_INVALID_DATA;
    for (DWORD u = 0; u < count; ++u) {
      const VARTYPE referred = params.rgvarg[indices[u]].vt;
      const VARTYPE vt = returned[u].vt;
      if ((vt & VT_BYREF) != 0 ? vt != referred
                               : referred != (VT_BYREF | VT_VARIANT) && vt != (referred & ~VT_BYREF))
        return RPC_E_INVALID_DATA;
    }
    for (DWORD u = 0; u < count; ++u) {
      VARIANT value;
      dcom::TakeVariantRef(returned[u], &value);
      Store(params.rgvarg[indices[u]], value);
    }
    return S_OK;
  }

  // Points into byValue and at the caller's named-argument ids, so it is valid only as long as
  // this object and the caller's DISPPARAMS are. Split fills it last, once byValue has its final
  // contents.
  DISPPARAMS wire{};
  // Runs parallel to refs: refs[u] belongs to params.rgvarg[indices[u]]. Return relies on that to
  // find the target of each value.
  std::vector<UINT> indices;
  std::vector<VARIANT> refs;

 private:
  // Moves value into the variable that reference points at and releases what the variable held.
  // The value's type must already have been matched by Return, since the number of bytes written
  // follows from it.
  static void Store(const VARIANT& reference, VARIANT& value) {
    if (reference.vt == (VT_BYREF | VT_VARIANT)) {
      VariantClear(reference.pvarVal);
      *reference.pvarVal = value;
    } else if (value.vt == VT_DECIMAL) {
      DECIMAL decimal = value.decVal;
      // wReserved shares its place with the VARIANT's type field, so the copy still holds
      // VT_DECIMAL there; the caller gets a plain DECIMAL.
      decimal.wReserved = 0;
      *reference.pdecVal = decimal;
    } else {
      const std::size_t size = (value.vt & VT_ARRAY) != 0 ? sizeof(SAFEARRAY*) : automation::ArrayElementSize(value.vt);
      // The old contents are wrapped in a VARIANT of the same type so that VariantClear releases a
      // string, array or interface pointer properly; for plain numbers it has nothing to free.
      VARIANT old;
      VariantInit(&old);
      old.vt = value.vt;
      std::memcpy(&old.llVal, reference.byref, size);
      VariantClear(&old);
      std::memcpy(reference.byref, &value.llVal, size);
    }
    // The variable owns the contents now. Resetting the type without clearing keeps the same
    // string or pointer from being released twice.
    VariantInit(&value);
  }

  std::vector<VARIANT> byValue;
  bool copies_ = true;
};

// rgVarRef as either side reads it: by-reference values own their referents.
void FreeRefs(VARIANT*& refs, DWORD count) {
  if (refs == nullptr) return;
  for (DWORD u = 0; u < count; ++u) dcom::ClearVariantRef(refs[u]);
  CoTaskMemFree(refs);
  // The null pointer makes a second call harmless.
  refs = nullptr;
}

// What a stub reads: the call, and the by-reference values apart.
struct SInvokeRequest {
  SInvokeRequest() = default;
  SInvokeRequest(const SInvokeRequest&) = delete;
  SInvokeRequest& operator=(const SInvokeRequest&) = delete;
  ~SInvokeRequest() {
    // After Serve, slots of rgvarg may point into refs, so the values are freed after the
    // arguments that refer to them.
    Codec<DISPPARAMS>::Free(params);
    FreeArray(indices, indexCount);
    FreeRefs(refs, refCount);
  }
  DISPID member = DISPID_UNKNOWN;
  GUID riid{};
  LCID lcid = 0;
  DWORD flags = 0;
  DISPPARAMS params{};
  DWORD refArguments = 0;  // cVarRef
  UINT* indices = nullptr;
  DWORD indexCount = 0;
  VARIANT* refs = nullptr;
  DWORD refCount = 0;
};

// What a call answers; the proxy's also owns the by-reference values sent back.
struct SInvokeAnswer {
  SInvokeAnswer() { VariantInit(&result); }
  SInvokeAnswer(const SInvokeAnswer&) = delete;
  SInvokeAnswer& operator=(const SInvokeAnswer&) = delete;
  ~SInvokeAnswer() {
    Clear();
    FreeRefs(refs, refCount);
  }
  // Also used by Blank in the middle of an answer's life, so it has to leave every output empty
  // and usable again, not just released.
  void Clear() {
    VariantClear(&result);
    Codec<EXCEPINFO>::Free(exception);
    exception = EXCEPINFO{};
    argError = 0;
  }
  HRESULT hr = S_OK;
  VARIANT result;
  EXCEPINFO exception{};
  UINT argError = 0;
  VARIANT* refs = nullptr;
  DWORD refCount = 0;
};

// The callee's side: each by-reference value is handed over by a reference of its own type
// into the request (VT_VARIANT for one without a type), so that the object's writes land there.
void Serve(IDispatch* object, SInvokeRequest& request, SInvokeAnswer& answer) {
  DISPPARAMS& params = request.params;
  // The counts come from separate places in the message, so they have to agree before one is used
  // to index another's array.
  if ((params.cArgs != 0 && params.rgvarg == nullptr) || (params.cNamedArgs != 0 && params.rgdispidNamedArgs == nullptr) ||
      params.cNamedArgs > params.cArgs || request.refArguments != request.indexCount ||
      request.refArguments != request.refCount) {
    answer.hr = E_INVALIDARG;
    return;
  }
  std::vector<bool> taken(params.cArgs, false);
  for (DWORD u = 0; u < request.refCount; ++u) {
    const UINT index = request.indices[u];
    // An index may appear once only: two values cannot stand behind one argument. With 3
    // arguments, indices {2, 2} fail at the second entry and {3} fails at the first.
    if (index >= params.cArgs || taken[index]) {
      answer.hr = E_INVALIDARG;
      return;
    }
    taken[index] = true;
  }
  for (DWORD u = 0; u < request.refCount; ++u) {
    VARIANT& slot = params.rgvarg[request.indices[u]];
    VARIANT& value = request.refs[u];
    // The slot normally holds VT_EMPTY, but whatever the peer put there is released before it is
    // overwritten.
    VariantClear(&slot);
    if ((value.vt & VT_BYREF) != 0) {
      slot = value;  // its referent stays the request's
    } else if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
      // These types have no data field a reference could point at, so the object gets the whole
      // VARIANT and may give it any type.
      slot.vt = VT_BYREF | VT_VARIANT;
      slot.pvarVal = &value;
    } else if (value.vt == VT_DECIMAL) {
      slot.vt = VT_BYREF | VT_DECIMAL;
      slot.pdecVal = &value.decVal;
    } else {
      slot.vt = VT_BYREF | value.vt;
      slot.byref = &value.llVal;
    }
  }
  const DWORD flags = request.flags;
  // The three flag bits turn into null pointers here and are taken out of what the object sees.
  // For example, 0x00020002 reaches it as DISPATCH_PROPERTYGET with no place for a result.
  answer.hr = object->Invoke(request.member, request.riid, request.lcid, static_cast<WORD>(flags & ~kZeroFlags),
                             &params, (flags & kDispatchZeroVarResult) != 0 ? nullptr : &answer.result,
                             (flags & kDispatchZeroExcepInfo) != 0 ? nullptr : &answer.exception,
                             (flags & kDispatchZeroArgErr) != 0 ? nullptr : &answer.argError);
  // A DECIMAL written through its reference overwrote the type field it overlays.
  for (DWORD u = 0; u < request.refCount; ++u) {
    // Only a value that lies inside refs[u] itself needs its type back. One that came as a DCOM
    // reference has its decimal elsewhere and keeps its reference type.
    if (request.refs[u].vt != (VT_BYREF | VT_DECIMAL) && params.rgvarg[request.indices[u]].vt == (VT_BYREF | VT_DECIMAL))
      request.refs[u].vt = VT_DECIMAL;
  }
  // The fill-in is a function of this process, so it runs before the answer is written. The
  // pointer is cleared first, and again afterwards in case the function set it.
  if (auto fill = answer.exception.pfnDeferredFillIn; fill != nullptr) {
    answer.exception.pfnDeferredFillIn = nullptr;
    fill(&answer.exception);
  }
  answer.exception.pfnDeferredFillIn = nullptr;
  answer.exception.pvReserved = nullptr;
}

// An answer that cannot travel is sent as its failure, with every output empty.
void Blank(SInvokeRequest& request, SInvokeAnswer& answer, HRESULT error) {
  answer.Clear();
  answer.hr = error;
  // The entries are emptied but their number stays, so the answer still has one for each value
  // received. The caller does not store them, because the call now reports a failure.
  for (DWORD u = 0; u < request.refCount; ++u) dcom::EmptyVariantRef(request.refs[u]);
}

// The local form (WireFormat.md).
void WriteRequest(CRpcWriter& writer, DISPID member, REFIID riid, LCID lcid, DWORD flags, CSplitArguments& split) {
  writer.Put<DISPID>(member);
  Codec<GUID>::Write(writer, riid);
  writer.Put<LCID>(lcid);
  writer.Put<DWORD>(flags);
  Codec<DISPPARAMS>::Write(writer, split.wire);
  // The count goes out on its own besides the lengths of the two arrays; Serve refuses the call
  // unless all three are equal.
  writer.Put<DWORD>(static_cast<DWORD>(split.indices.size()));
  WriteArray(writer, split.indices.data(), static_cast<DWORD>(split.indices.size()));
  WriteArray(writer, split.refs.data(), static_cast<DWORD>(split.refs.size()));
}

bool ReadRequest(CRpcReader& reader, SInvokeRequest& request) {
  // Stops at the first field that fails. What was read until then is freed by the request's
  // destructor. Bytes left over after the last array count as a malformed request.
  return reader.Get(request.member) && Codec<GUID>::Read(reader, request.riid) && reader.Get(request.lcid) &&
         reader.Get(request.flags) && Codec<DISPPARAMS>::Read(reader, request.params) &&
         reader.Get(request.refArguments) && ReadArray(reader, request.indices, request.indexCount) &&
         ReadArray(reader, request.refs, request.refCount) && reader.AtEnd();
}

void WriteAnswer(CRpcWriter& writer, const SInvokeAnswer& answer, const SInvokeRequest& request) {
  writer.Put<HRESULT>(answer.hr);
  Codec<VARIANT>::Write(writer, answer.result);
  Codec<EXCEPINFO>::Write(writer, answer.exception);
  writer.Put<UINT>(answer.argError);
  WriteArray(writer, request.refs, request.refCount);
}

bool ReadAnswer(CRpcReader& reader, SInvokeAnswer& answer) {
  return reader.Get(answer.hr) && Codec<VARIANT>::Read(reader, answer.result) &&
         Codec<EXCEPINFO>::Read(reader, answer.exception) && reader.Get(answer.argError) &&
         ReadArray(reader, answer.refs, answer.refCount) && reader.AtEnd();
}

// The DCOM form: the [in] dispIdMember, riid, lcid, dwFlags, pDispParams, cVarRef,
// rgVarRefIdx, rgVarRef; the [out] pVarResult, pExcepInfo, pArgErr, rgVarRef and the HRESULT.
void WriteRequest(dcom::CNdrWriter& writer, DISPID member, REFIID riid, LCID lcid, DWORD flags,
                  CSplitArguments& split) {
  const DWORD count = static_cast<DWORD>(split.indices.size());
  writer.Put<DISPID>(member);
  writer.PutGuid(riid);
  writer.Put<LCID>(lcid);
  writer.Put<DWORD>(flags);
  dcom::NdrCodec<DISPPARAMS>::Write(writer, split.wire);
  // What the pointers in DISPPARAMS refer to follows that parameter directly, so it is flushed
  // before cVarRef is written. ReadRequest flushes at the same places.
  writer.FlushDeferred();
  writer.Put<DWORD>(count);
  dcom::WriteConformantArray(writer, split.indices.data(), count);
  dcom::WriteConformantArray<VARIANT, dcom::NdrVariantRefCodec>(writer, split.refs.data(), count);
  writer.FlushDeferred();
}

bool ReadRequest(dcom::CNdrReader& reader, SInvokeRequest& request) {
  return reader.Get(request.member) && reader.GetGuid(request.riid) && reader.Get(request.lcid) &&
         reader.Get(request.flags) && dcom::NdrCodec<DISPPARAMS>::Read(reader, request.params) &&
         reader.FlushDeferred() && reader.Get(request.refArguments) &&
         dcom::ReadConformantArray(reader, request.indices, request.indexCount, sizeof(UINT)) &&
         dcom::ReadConformantArray<VARIANT, dcom::NdrVariantRefCodec>(reader, request.refs, request.refCount,
                                                                      dcom::NdrMinBytes<VARIANT>()) &&
         reader.FlushDeferred();
}

void WriteAnswer(dcom::CNdrWriter& writer, const SInvokeAnswer& answer, const SInvokeRequest& request) {
  dcom::WriteVariant(writer, answer.result);
  writer.FlushDeferred();
  dcom::NdrCodec<EXCEPINFO>::Write(writer, answer.exception);
  writer.FlushDeferred();
  writer.Put<UINT>(answer.argError);
  dcom::WriteConformantArray<VARIANT, dcom::NdrVariantRefCodec>(writer, request.refs, request.refCount);
  writer.FlushDeferred();
  // The object's HRESULT is the last field here and the first one in the local form.
  writer.Put<HRESULT>(answer.hr);
}

bool ReadAnswer(dcom::CNdrReader& reader, SInvokeAnswer& answer) {
  return dcom::ReadOrpcThat(reader) && dcom::ReadVariant(reader, answer.result) && reader.FlushDeferred() &&
         dcom::NdrCodec<EXCEPINFO>::Read(reader, answer.exception) && reader.FlushDeferred() &&
         reader.Get(answer.argError) &&
         dcom::ReadConformantArray<VARIANT, dcom::NdrVariantRefCodec>(reader, answer.refs, answer.refCount,
                                                                      dcom::NdrMinBytes<VARIANT>()) &&
         reader.FlushDeferred() && reader.Get(answer.hr);
}

// S_OK means only that an answer was read into answer; whether the object succeeded is in
// answer.hr. A failure to write the request is returned before anything is sent.
HRESULT CallLocal(CInterfaceProxyBase* proxy, DWORD method, DISPID member, REFIID riid, LCID lcid, DWORD flags,
                  CSplitArguments& split, SInvokeAnswer& answer) {
  CRpcWriter request(ProxyConnection(proxy));
  WriteRequest(request, member, riid, lcid, flags, split);
  if (FAILED(request.Error())) return request.Error();
  std::vector<BYTE> reply;
  const HRESULT hr = InvokeRemote(proxy, method, request, reply);
  if (FAILED(hr)) return hr;
  CRpcReader reader(reply.data(), reply.size(), ProxyConnection(proxy));
  return ReadAnswer(reader, answer) ? S_OK : RPC_E_INVALID_DATA;
}

HRESULT CallDcom(CInterfaceProxyBase* proxy, DWORD method, DISPID member, REFIID riid, LCID lcid, DWORD flags,
                 CSplitArguments& split, SInvokeAnswer& answer) {
  dcom::IDcomChannel* channel = proxy->channel;
  dcom::CNdrWriter request;
  // Interface pointers among the arguments are converted through the channel's ObjRefs, so it must
  // be set before the first VARIANT is written, and on the reader below before the answer is read.
  request.objrefs = channel->ObjRefs();
  dcom::WriteOrpcThis(request);
  WriteRequest(request, member, riid, lcid, flags, split);
  if (FAILED(request.Error())) return request.Error();
  dcom::SNdrReply reply;
  const HRESULT hr = channel->Call(*proxy, method, request, &reply);
  if (hr != S_OK) return hr;
  dcom::CNdrReader reader(reply.bytes.data(), reply.bytes.size(), reply.bigEndian);
  reader.objrefs = channel->ObjRefs();
  return ReadAnswer(reader, answer) ? S_OK : RPC_E_INVALID_DATA;
}

// Serves both wire forms, the overloads being chosen by the reader and writer types. Returns false
// only for a request that cannot be read; a failing object still makes a complete answer.
template <class Reader, class Writer>
bool Stub(void* object, Reader& reader, Writer& reply) {
  SInvokeRequest request;
  if (!ReadRequest(reader, request)) return false;
  SInvokeAnswer answer;
  Serve(static_cast<IDispatch*>(object), request, answer);
  // Writing can fail after the object has already run, for instance on a result that cannot be
  // marshalled. The reply is cut back to this point, which keeps what it held before, and the
  // blank answer is written instead.
  const std::size_t start = reply.Bytes().size();
  WriteAnswer(reply, answer, request);
  if (SUCCEEDED(reply.Error())) return true;
  reply.Bytes().resize(start);
  Blank(request, answer, reply.Error());
  WriteAnswer(reply, answer, request);
  return true;
}

}  // namespace

HRESULT InvokeProxy(CInterfaceProxyBase* proxy, DWORD method, DISPID member, REFIID riid, LCID lcid, WORD flags,
                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  // A callback may release the caller's last reference while this call waits.
  CComPtr<IUnknown> keepAlive(proxy->manager);
  // The outputs are emptied before the first check, so the caller may clear them after any
  // failure.
  if (result != nullptr) VariantInit(result);
  if (exception != nullptr) *exception = EXCEPINFO{};
  if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) || params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;
  CSplitArguments split;
  // Without a channel the call goes over the local form, which carries copies of the by-reference
  // values; DCOM's form carries the references themselves.
  HRESULT hr = split.Split(*params, proxy->channel == nullptr);
  if (FAILED(hr)) return hr;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // A property put has no result, so it is flagged as not wanted even if the caller passed a
  // pointer. A put (4) with an exception pointer but no argError gives 0x000A0004.
  const DWORD wireFlags = flags | (result == nullptr || put ? kDispatchZeroVarResult : 0) |
                          (exception == nullptr ? kDispatchZeroExcepInfo : 0) |
                          (argError == nullptr ? kDispatchZeroArgErr : 0);
  SInvokeAnswer answer;
  hr = proxy->channel != nullptr ? CallDcom(proxy, method, member, riid, lcid, wireFlags, split, answer)
                                 : CallLocal(proxy, method, member, riid, lcid, wireFlags, split, answer);
  // The answer is filled only on S_OK. With any other success code the outputs stay empty and the
  // caller sees S_OK.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  // A failed call leaves the caller's by-reference variables and result alone; the exception and
  // argument error below are handed over either way.
  if (SUCCEEDED(answer.hr)) {
    hr = split.Return(*params, answer.refs, answer.refCount);
    if (FAILED(hr)) return hr;
    if (result != nullptr && !put) {
      *result = answer.result;
      // The result was moved bit by bit, so the answer must forget it or its destructor would free
      // what the caller now owns. The same holds for the exception's strings below.
      VariantInit(&answer.result);
    }
  }
  if (exception != nullptr) {
    *exception = answer.exception;
    answer.exception = EXCEPINFO{};
  }
  if (argError != nullptr) *argError = answer.argError;
  return answer.hr;
}

bool InvokeStub(void* object, CRpcReader& reader, CRpcWriter& reply) { return Stub(object, reader, reply); }

bool InvokeNdrStub(void* object, dcom::CNdrReader& reader, dcom::CNdrWriter& reply) {
  return Stub(object, reader, reply);
}

}  // namespace platform::rpc
