#pragma once
// IDispatch's methods as an interface description lists them: IDispatch's own description, and
// the first four methods of every dual interface's.

#include "platform/automation/typeinfo.h"
#include "platform/com/dispatch.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/RemoteInvoke.h"

#define IDISPATCH_METHODS(M)                                                                   \
  M(GetTypeInfoCount, Out) M(GetTypeInfo, In, In, Out)                                          \
  M(GetIDsOfNames, In, InArray<2>, In, In, OutSized<2>) M(Invoke, RemoteInvoke)
