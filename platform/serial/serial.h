#pragma once
// Serial ports: CreateFile of a port, DCB, COMMTIMEOUTS, PurgeComm, ReadFile, WriteFile.
// Declarations are completed by the serial layer.

#include "platform/kernel/handle.h"
