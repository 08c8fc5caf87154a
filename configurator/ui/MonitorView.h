#pragma once
// The monitor of the running server's values; an empty pane until the monitor comes.

#include "platform/ui/View.h"

class CMonitorView : public CView {};
