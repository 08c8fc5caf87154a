#pragma once
// The factory through which the configuration loading makes and refreshes conversions, one per
// row of the conversion table (columns Type, Clamping, LowEU, HighEU, LowIR, HighIR, LowClamp,
// HighClamp; "IR" is the raw, instrument range).

#include "platform/com/ComPtr.h"
#include "runtime/core/interfaces/IConfigurationRecord.h"
#include "runtime/core/signals/IKeldaConversion.h"

// The settings of a conversion row, as far as its type and clamp mode use them; a column that cannot
// be read is answered.
HRESULT ReadConversionRow(const IConfigurationRecord& row, SConversionRow* settings);

// Sets type and clamp mode; for a linear or square-root row also the EU and the raw range; for a
// row of type 0 to 2 with clamp mode 2 also the clamp limits; a type-0 row with clamp mode 1
// clamps to its own EU range (not at all when its ends are equal). Reads only the columns it
// sets. A column that cannot be read or a refused range is answered, and then nothing of the row
// reaches the conversion; otherwise the whole row is seen by readers at once.
HRESULT ConfigureConversion(const IConfigurationRecord& row, IKeldaConversion* conversion);

// Configures conversion from the row, first creating a COPCConversionBase when it is empty. A
// conversion created here is released again, and the pointer left empty, when the row fails.
HRESULT CreateConversion(const IConfigurationRecord& row, CComPtr<IKeldaConversion>& conversion);
