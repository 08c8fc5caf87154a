#pragma once
// The process-wide flag of how node names compare: non-zero case-sensitively, 0 (the default)
// without regard to case. Set by the component when it reads its settings.

#include "platform/kernel/types.h"

void SetNamesCaseSensitive(DWORD flag);
DWORD GetNamesCaseSensitive();
