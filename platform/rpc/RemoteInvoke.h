#pragma once
// IDispatch::Invoke between processes, in the remote form of automation: the by-reference
// arguments travel apart from the by-value ones. The caller sends each one with its index in
// rgvarg (which holds VT_EMPTY there): in the local form its value, in DCOM's the VT_BYREF
// VARIANT itself (a DCOM caller may also send a value); the callee's stub hands them to the
// object by reference (DCOM's references as they came) and sends them back in the form they came
// with the answer, and the caller's proxy writes them through its own references. The result, the exception information and the argument error travel whatever
// the call answers, so that a failed call still says which argument failed and why; flag bits
// tell the callee which of them the caller did not ask for.

#include "platform/com/dispatch.h"
#include "platform/rpc/InterfaceDescription.h"

template <class F>
void VisitFields(F& f, DISPPARAMS& value) {
  f(value.cArgs);
  f(value.cNamedArgs);
  f.Array(value.rgvarg, value.cArgs);
  f.Array(value.rgdispidNamedArgs, value.cNamedArgs);
}

// The deferred fill-in and the reserved pointer stay in the process that made them.
template <class F>
void VisitFields(F& f, EXCEPINFO& value) {
  f(value.wCode);
  f(value.wReserved);
  f.Bstr(value.bstrSource);
  f.Bstr(value.bstrDescription);
  f.Bstr(value.bstrHelpFile);
  f(value.dwHelpContext);
  f(value.scode);
}

namespace platform::dcom {

// NDR lays the two structures out otherwise than their fields' list: DISPPARAMS has its array
// pointers first, EXCEPINFO its two pointer-sized fields (4 bytes each, sent 0) before scode.
template <>
struct NdrCodec<DISPPARAMS> {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const DISPPARAMS& value);
  static bool Read(CNdrReader& reader, DISPPARAMS& value);
};

template <>
struct NdrCodec<EXCEPINFO> {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const EXCEPINFO& value);
  static bool Read(CNdrReader& reader, EXCEPINFO& value);
};

}  // namespace platform::dcom

namespace platform::rpc {

// The flag bits of the remote form: the caller passed no result, exception or argument error.
inline constexpr DWORD kDispatchZeroVarResult = 0x00020000;
inline constexpr DWORD kDispatchZeroExcepInfo = 0x00040000;
inline constexpr DWORD kDispatchZeroArgErr = 0x00080000;

// The attribute of IDispatch::Invoke in its description: the remote form for all its parameters.
struct RemoteInvoke {};

HRESULT InvokeProxy(CInterfaceProxyBase* proxy, DWORD method, DISPID member, REFIID riid, LCID lcid, WORD flags,
                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError);
bool InvokeStub(void* object, CRpcReader& reader, CRpcWriter& reply);
bool InvokeNdrStub(void* object, dcom::CNdrReader& reader, dcom::CNdrWriter& reply);

template <class C, class... A>
struct MethodOf<HRESULT (C::*)(A...), RemoteInvoke> {
  template <auto Pm>
  static HRESULT ProxyCall(CInterfaceProxyBase* proxy, DWORD method, A... a) {
    return InvokeProxy(proxy, method, a...);
  }
  template <auto Pm>
  static HRESULT NdrProxyCall(CInterfaceProxyBase* proxy, DWORD method, A... a) {
    return InvokeProxy(proxy, method, a...);
  }
  template <auto Pm>
  static bool Stub(void* object, CRpcReader& reader, CRpcWriter& reply) {
    return InvokeStub(object, reader, reply);
  }
  template <auto Pm>
  static bool NdrStub(void* object, dcom::CNdrReader& reader, dcom::CNdrWriter& reply) {
    return InvokeNdrStub(object, reader, reply);
  }
};

}  // namespace platform::rpc
