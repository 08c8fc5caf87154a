#pragma once
// The list of the current level's objects; an empty pane until the list comes.

#include "platform/ui/View.h"

class CQuarnelConfiguratorView : public CView {};
