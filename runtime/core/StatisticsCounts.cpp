/*
 * Defines the process-wide counts, which start at 0 without any setup call.
 */
#include "runtime/core/StatisticsCounts.h"

CInstanceCount g_readLockCount;
CInstanceCount g_writeLockCount;
CInstanceCount g_schedulerTaskCount;
