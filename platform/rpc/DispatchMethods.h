#pragma once
// IDispatch's methods as an interface description lists them: IDispatch's own description, and
// the first four methods of every dual interface's.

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

#define IDISPATCH_METHODS(M)                                                                   \
  M(GetTypeInfoCount, Out) M(GetTypeInfo, In, In, NotRemoted)                                  \
  M(GetIDsOfNames, In, InArray<2>, In, In, OutFill<2, 2>)                                    \
  M(Invoke, In, In, In, In, In, Out, Out, Out)
