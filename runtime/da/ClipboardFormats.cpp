/*
 * Obtains three format ids by name; registering a name again answers the id it already has.
 */
#include "runtime/da/ClipboardFormats.h"

#include "platform/com/global.h"

const UINT g_cfOPCData = RegisterClipboardFormatA("OPCSTMFORMATDATA");
const UINT g_cfOPCDataTime = RegisterClipboardFormatA("OPCSTMFORMATDATATIME");
const UINT g_cfOPCWriteComplete = RegisterClipboardFormatA("OPCSTMFORMATWRITECOMPLETE");
