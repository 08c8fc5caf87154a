#pragma once
// The DCOM caller of the call being served on this thread, for CoQueryCallerIdentity.

#include "platform/dcom/DcomServices.h"

namespace platform::dcom {

// Null when the thread serves no DCOM call.
const SDcomCaller* CurrentDcomCaller();

class CDcomCallerScope {
 public:
  explicit CDcomCallerScope(const SDcomCaller* caller);
  ~CDcomCallerScope();
  CDcomCallerScope(const CDcomCallerScope&) = delete;
  CDcomCallerScope& operator=(const CDcomCallerScope&) = delete;

 private:
  const SDcomCaller* previous_;
};

}  // namespace platform::dcom
