#pragma once
// IDispatch's methods as an interface description lists them: IDispatch's own description, and
// the first four methods of every dual interface's.

#include "platform/rpc/InterfaceDescription.h"

#define IDISPATCH_METHODS(M)                                                                   \
  M(GetTypeInfoCount, Out) M(GetTypeInfo, In, In, NotRemoted)                                  \
  M(GetIDsOfNames, In, InArray<2>, In, In, OutFill<2, 2>)                                    \
  M(Invoke, In, In, In, In, In, Out, Out, Out)
