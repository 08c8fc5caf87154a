#pragma once
// The product's monitor view, the class the main frame makes in the monitor pane.

#include "configurator/ui/views/OPCMonitorView.h"

class CMonitorView : public COPCMonitorView {};
