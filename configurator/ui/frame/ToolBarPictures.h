#pragma once
// The pictures of the toolbar buttons (bars 128 and 148), by command id: the style's own standard
// pictures where it has one for the command, the rest drawn by the program on a 16-unit grid, the
// New buttons as the object pictures of the tree with a spark. A null icon for an id no button has.

#include <QIcon>

#include "platform/kernel/types.h"

class QStyle;

QIcon ToolBarPicture(UINT commandId, const QStyle& style);
