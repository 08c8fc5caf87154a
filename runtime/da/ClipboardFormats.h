#pragma once
// The three OPC DA 1.0 stream formats, registered when the process starts.

#include "platform/kernel/types.h"

extern const UINT g_cfOPCData;           // "OPCSTMFORMATDATA"
extern const UINT g_cfOPCDataTime;       // "OPCSTMFORMATDATATIME"
extern const UINT g_cfOPCWriteComplete;  // "OPCSTMFORMATWRITECOMPLETE"
