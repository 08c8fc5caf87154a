#pragma once
// The texts of the import and export in the string table, by the ids of the configurator's resources.

#include "platform/kernel/types.h"

inline constexpr UINT IDS_CSV_NO_ERROR = 40310;  // and the three causes after it: "%1" the file
inline constexpr UINT IDS_CSV_OPEN_FILTER = 40314;
inline constexpr UINT IDS_CSV_SAVE_FILTER = 40315;
inline constexpr UINT IDS_CSV_DEFAULT_EXTENSION = 40316;
inline constexpr UINT IDS_CSV_LOCATION_HEADING = 50310;
inline constexpr UINT IDS_CANT_IMPORT = 50316;
inline constexpr UINT IDS_CANT_EXPORT = 50317;
inline constexpr UINT IDS_EXPORTED_COUNT = 50320;
inline constexpr UINT IDS_TEXT_FILE_FILTER = 50330;
inline constexpr UINT IDS_TEXT_FILE_EXTENSION = 50331;
inline constexpr UINT IDS_CANT_EXPORT_TABLE = 50374;
inline constexpr UINT IDS_UNNAMED_FILE = 61446;

// Adds the texts once; the application does it at start-up.
void AddExchangeStrings();
