#pragma once
// The factory through which the configuration loading makes and refreshes simulation signals,
// one wrapper per row of the signal table (columns Type, Position = offset, Amplitude, Period,
// Phase, Ratio = split, NumSteps = steps).
//
// A reload never changes a signal that tags are reading: the row's signal object is built and
// configured aside and then swapped into the wrapper in one step. Only a counting signal whose
// type stays is kept as it is (it has no parameters, and keeps its count).

#include "platform/com/ComPtr.h"
#include "runtime/core/interfaces/IConfigurationRecord.h"
#include "runtime/core/signals/IKeldaSignal.h"

// A new signal object of the type: 0 read count, 1 write count, 2 random, 3 ramp, 4 sine,
// 5 square, 6 triangle, 7 step; E_INVALIDARG for any other type.
HRESULT CreateSignalObject(LONG type, IKeldaSignalBaseType** signal);

// Refreshes the wrapper from the row. The wrapper's GetSignal failure, a column that cannot be
// read or a bad type is answered, and the wrapper then keeps its signal object untouched.
HRESULT ConfigureSignal(const IConfigurationRecord& row, IKeldaSignal* wrapper);

// Configures signal from the row, first creating a COPCSignal when it is empty. A wrapper created
// here is released again, and the pointer left empty, when the row fails.
HRESULT CreateSimulationSignal(const IConfigurationRecord& row, CComPtr<IKeldaSignal>& signal);
