#pragma once
// The pictures of the import reports, drawn by the program on light grey (RGB 192,192,192), which
// the reports make transparent or the colour of buttons: 24650 rejected, 24651 rejected for an
// error, 24652 inserted or updated (16 by 16 pixels), 24653 the import settings and 24654 the
// record statistics (32 by 32). A null pixmap for any other id.

#include <QColor>
#include <QPixmap>

#include "platform/kernel/types.h"

inline constexpr UINT IDB_RESULT_REJECTED = 24650;
inline constexpr UINT IDB_RESULT_ERROR = 24651;
inline constexpr UINT IDB_RESULT_DONE = 24652;
inline constexpr UINT IDB_IMPORT_SETTINGS = 24653;
inline constexpr UINT IDB_IMPORT_STATISTICS = 24654;
inline constexpr DWORD kReportMaskColor = 0x00C0C0C0;

QPixmap LoadImportReportBitmap(UINT id);
// A copy of bitmap in which every light grey pixel has the colour face.
QPixmap MapLightGrey(const QPixmap& bitmap, const QColor& face);
