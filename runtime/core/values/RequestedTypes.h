#pragma once
// Which data types a client may request for an item, by the server's conversion strictness:
// 0 every type, 1 lossless and numeric to numeric, 2 lossless and 32-bit integers or currency
// as VT_R4, 3 lossless, 4 the canonical type only, 5 every type; any other level none.

#include "platform/automation/types.h"

inline constexpr DWORD kDefaultConversionStrictness = 5;

// Types compare on their low 16 bits; an array canonical type needs the same type at 1 to 4.
bool IsRequestedTypeAllowed(DWORD level, VARTYPE canonical, VARTYPE requested);
