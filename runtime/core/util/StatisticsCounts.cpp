/*
 * Constant initialisation readies the three shared counts before any dynamic initialiser can raise
 * them.
 */
#include "runtime/core/util/StatisticsCounts.h"

constinit CInstanceCount g_readLockCount;
constinit CInstanceCount g_writeLockCount;
constinit CInstanceCount g_schedulerTaskCount;
