#pragma once
// The product's list pane: the list of the current level's objects as the frame makes it.

#include "configurator/ui/views/OPCListView.h"

class CQuarnelConfiguratorView : public COPCListView {};
