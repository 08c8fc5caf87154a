#pragma once
// The product scanner: the toolkit scanner with the Modbus device side (still to come).

#include "runtime/core/OPCScanner.h"

class CQuarnelScanner : public COPCScanner {};
