#pragma once
// The view of the main window; an empty pane until the configuration tree comes.

#include "platform/ui/View.h"

class CLeftView : public CView {};
