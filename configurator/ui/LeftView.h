#pragma once
// The tree pane of the main window.

#include "configurator/ui/OPCTreeView.h"

class CLeftView : public COPCTreeView {};
