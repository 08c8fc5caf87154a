#pragma once
// The configurator's pictures, by resource id: the splash picture (IDB_SPLASH) and the program
// icon (IDR_MAINFRAME), drawn by the program itself. A null pixmap for any other id.

#include <QPixmap>

#include "platform/kernel/types.h"

QPixmap LoadBitmapResource(UINT id);
