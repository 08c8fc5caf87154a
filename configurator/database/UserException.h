#pragma once
// One exception for "already told" across the framework and the configurator.

#include "platform/ui/core/UserException.h"
