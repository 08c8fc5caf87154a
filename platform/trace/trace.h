#pragma once
// The trace library: trace sources (OLathmere) and their messages (OTraceMsg).

#include "platform/trace/OLathmere.h"
#include "platform/trace/OTraceMsg.h"
