#pragma once
// The configurator's pictures, by resource id: the splash picture (IDB_SPLASH), the program icon
// (IDR_MAINFRAME) and the object picture strips (IDB_OBJECTS_SMALL, IDB_OBJECTS_LARGE), drawn by the
// program itself. A null pixmap for any other id.

#include <QPixmap>
#include <QString>
#include <memory>

#include "platform/kernel/types.h"

QPixmap LoadBitmapResource(UINT id);

// The program's version as the About box and the splash picture show it: "Version " and the
// product version of the program's own version block.
QString ProgramVersionText();

class CImageList;

// Makes list from the bitmap's images of imageWidth, maskColor (0x00BBGGRR) transparent. Nothing
// when list already exists or the id is -1; list stays null when the bitmap is missing or its
// images cannot be cut.
void LoadImageListBitmap(std::unique_ptr<CImageList>& list, int bitmapId, int imageWidth, DWORD maskColor);
