#pragma once
// The tree pane of the main window.

#include "configurator/ui/views/OPCTreeView.h"

class CLeftView : public COPCTreeView {};
