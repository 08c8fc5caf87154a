#pragma once
// The address-space interface with the positions it hands out, for the code that looks inside them.

#include "runtime/addressspace/AddressSpacePos.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"
