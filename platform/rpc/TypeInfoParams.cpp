/*
 * Carries type descriptions in two wire formats and answers two type-info requests by way of other
 * calls. Both formats let the type field decide which union member travels, and recurse through
 * pointer and array types to the description they point at. Name lookup walks the functions of the
 * type info and compares names here, while invocation goes to the instance's own IDispatch.
 * Descriptions fetched on the way are held by a scope guard, so early returns give them back too.
 */
#include "platform/rpc/TypeInfoParams.h"

#include <memory>
#include <vector>

#include "platform/automation/TypeDescription.h"
#include "platform/com/ComPtr.h"

namespace {

// For these two types the union holds lptdesc; the codecs ask this before they touch that pointer.
bool PointsAtType(VARTYPE vt) { return vt == VT_PTR || vt == VT_SAFEARRAY; }

}  // namespace

namespace platform::rpc {

void Codec<TYPEDESC>::Write(CRpcWriter& writer, const TYPEDESC& value) {
  writer.Put<VARTYPE>(value.vt);
  if (PointsAtType(value.vt)) {
    // A pointer type needs a target. Encoding goes on, but the recorded error keeps the message
    // from being sent.
    if (value.lptdesc == nullptr) writer.SetError(E_POINTER);
    Codec<TYPEDESC*>::Write(writer, value.lptdesc);
  } else if (value.vt == VT_USERDEFINED) {
    writer.Put<HREFTYPE>(value.hreftype);
  } else if (value.vt == VT_CARRAY) {
    writer.SetError(DISP_E_BADVARTYPE);
  }
}

bool Codec<TYPEDESC>::Read(CRpcReader& reader, TYPEDESC& value) {
  value = TYPEDESC{};
  VARTYPE vt = VT_EMPTY;
  if (!reader.Get(vt) || vt == VT_CARRAY) return reader.Fail();
  if (PointsAtType(vt)) {
    // Each level of pointing costs one Enter, so a message cannot drive the recursion deeper than
    // the reader's limit. Leave runs before the result is tested, to keep the depth balanced.
    if (!reader.Enter()) return false;
    TYPEDESC* pointed = nullptr;
    const bool ok = Codec<TYPEDESC*>::Read(reader, pointed);
    reader.Leave();
    if (!ok) return false;
    if (pointed == nullptr) return reader.Fail();
    value.lptdesc = pointed;
  } else if (vt == VT_USERDEFINED) {
    if (!reader.Get(value.hreftype)) return false;
  }
  // Stored last: after a failed read the type is still VT_EMPTY, and Free follows no pointer.
  value.vt = vt;
  return true;
}

void Codec<TYPEDESC>::Free(TYPEDESC& value) {
  if (PointsAtType(value.vt)) Codec<TYPEDESC*>::Free(value.lptdesc);
  // Emptied, so that a second Free finds nothing to release.
  value = TYPEDESC{};
}

// The proxy's copy of a description, given back with the proxy's own Release method.
template <class T, auto Release>
class CProxyDesc {
 public:
  // Takes no reference: info must outlive this object.
  explicit CProxyDesc(ITypeInfo* info) : info_(info) {}
  CProxyDesc(const CProxyDesc&) = delete;
  CProxyDesc& operator=(const CProxyDesc&) = delete;
  ~CProxyDesc() {
    if (desc != nullptr) (info_->*Release)(desc);
  }
  T* desc = nullptr;

 private:
  ITypeInfo* info_;
};

// The first name is the function, the others its parameters, whose ids are their positions. With
// known names Move, x, y, a request for Move, y answers the function's memid and 1.
HRESULT IdsOfNamesThroughTypeInfo(ITypeInfo* info, LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
  CProxyDesc<TYPEATTR, &ITypeInfo::ReleaseTypeAttr> attr(info);
  HRESULT hr = info->GetTypeAttr(&attr.desc);
  if (FAILED(hr)) return hr;
  for (UINT f = 0; f < attr.desc->cFuncs; ++f) {
    CProxyDesc<FUNCDESC, &ITypeInfo::ReleaseFuncDesc> function(info);
    hr = info->GetFuncDesc(f, &function.desc);
    if (FAILED(hr)) return hr;
    // One place more than the parameters, for the function's own name; a negative count is taken
    // as none.
    const UINT most = 1u + static_cast<UINT>(std::max<SHORT>(function.desc->cParams, 0));
    std::vector<BSTR> known(most, nullptr);
    UINT found = 0;
    hr = info->GetNames(function.desc->memid, known.data(), most, &found);
    if (FAILED(hr)) return hr;
    const auto freeNames = [&known] {
      for (BSTR name : known) SysFreeString(name);
    };
    if (found == 0 || names[0] == nullptr || !automation::NamesEqual(known[0], names[0])) {
      freeNames();
      continue;
    }
    ids[0] = function.desc->memid;
    hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
      for (UINT p = 1; p < found && names[i] != nullptr; ++p) {
        if (automation::NamesEqual(known[p], names[i])) ids[i] = static_cast<MEMBERID>(p - 1);
      }
      // One unknown parameter fails the call, yet the remaining names are still resolved.
      if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    freeNames();
    return hr;
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT InvokeThroughDispatch(ITypeInfo* info, PVOID instance, MEMBERID member, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (instance == nullptr) return E_INVALIDARG;
  CProxyDesc<TYPEATTR, &ITypeInfo::ReleaseTypeAttr> attr(info);
  const HRESULT hr = info->GetTypeAttr(&attr.desc);
  if (FAILED(hr)) return hr;
  // Other interfaces have no Invoke for the cast below to reach. The cast from void* adjusts
  // nothing, so instance must already be the interface pointer itself.
  if (attr.desc->typekind != TKIND_DISPATCH && (attr.desc->wTypeFlags & TYPEFLAG_FDUAL) == 0) return E_NOTIMPL;
  // The instance of a dual or dispatch interface begins with IDispatch's vtable.
  return static_cast<IDispatch*>(instance)->Invoke(member, IID_NULL, 0, flags, params, result, exception, argError);
}

}  // namespace platform::rpc

namespace platform::dcom {

void NdrCodec<TYPEDESC>::Write(CNdrWriter& writer, const TYPEDESC& value) {
  writer.Align(Alignment());
  writer.Put<WORD>(value.vt);
  if (PointsAtType(value.vt)) {
    if (value.lptdesc == nullptr) writer.SetError(E_POINTER);
    NdrCodec<TYPEDESC*>::Write(writer, value.lptdesc);
  } else if (value.vt == VT_USERDEFINED) {
    writer.Put<DWORD>(value.hreftype);
  } else if (value.vt == VT_CARRAY) {
    writer.SetError(DISP_E_BADVARTYPE);
  }
  // The type travels twice, before the union as its selector and here as a field of its own; Read
  // fails when the two differ.
  writer.Put<WORD>(value.vt);
}

bool NdrCodec<TYPEDESC>::Read(CNdrReader& reader, TYPEDESC& value) {
  value = TYPEDESC{};
  WORD discriminant = 0;
  if (!reader.Align(Alignment()) || !reader.Get(discriminant)) return false;
  if (PointsAtType(discriminant)) {
    if (!NdrCodec<TYPEDESC*>::Read(reader, value.lptdesc)) return false;
    if (value.lptdesc == nullptr) return reader.Fail();
  } else if (discriminant == VT_USERDEFINED) {
    if (!reader.Get(value.hreftype)) return false;
  } else if (discriminant == VT_CARRAY) {
    return reader.Fail();
  }
  // The type goes with what was read into the union, so that the owner frees what is there.
  value.vt = discriminant;
  VARTYPE vt = VT_EMPTY;
  return reader.Get(vt) && (vt == discriminant || reader.Fail());
}

void NdrCodec<IDLDESC>::Write(CNdrWriter& writer, const IDLDESC& value) {
  // Travels as 32 bits whatever its width in memory; Read goes through a DWORD for the same
  // reason.
  writer.Put<DWORD>(static_cast<DWORD>(value.dwReserved));
  writer.Put<WORD>(value.wIDLFlags);
}

bool NdrCodec<IDLDESC>::Read(CNdrReader& reader, IDLDESC& value) {
  DWORD reserved = 0;
  if (!reader.Get(reserved) || !reader.Get(value.wIDLFlags)) return false;
  value.dwReserved = reserved;
  return true;
}

// The fields of FUNCDESC in the protocol's order.
template <class F>
void VisitWireFields(F& f, FUNCDESC& value) {
  // Writing and reading share this one list, so their order cannot drift apart. Both arrays come
  // before the counts that give their lengths.
  f(value.memid);
  f.Array(value.lprgscode, value.cScodes);
  f.Array(value.lprgelemdescParam, value.cParams);
  f(value.funckind);
  f(value.invkind);
  f(value.callconv);
  f(value.cParams);
  f(value.cParamsOpt);
  f(value.oVft);
  f(value.cScodes);
  f(value.elemdescFunc);
  f(value.wFuncFlags);
}

void NdrCodec<FUNCDESC>::Write(CNdrWriter& writer, const FUNCDESC& value) {
  writer.Align(Alignment());
  NdrFieldWriter visitor{writer};
  // The shared list takes a mutable reference for reading's sake; a writing visitor must leave the
  // value unchanged.
  VisitWireFields(visitor, const_cast<FUNCDESC&>(value));
}

// The arrays' lengths are checked against the counts when their referents are read.
bool NdrCodec<FUNCDESC>::Read(CNdrReader& reader, FUNCDESC& value) {
  if (!reader.Align(Alignment())) return false;
  NdrFieldReader visitor{reader};
  VisitWireFields(visitor, value);
  // The visitor's calls return nothing here, so success is taken from the reader's state after the
  // last field.
  return !reader.Failed();
}

}  // namespace platform::dcom
