#pragma once
// The document's texts in the string table, by the ids the configurator's resources give them.

#include "platform/kernel/types.h"

inline constexpr UINT IDS_CANT_CONNECT_DATA_SOURCE = 50002;  // "%1": the path
inline constexpr UINT IDS_CANT_CONNECT_OPC_SERVER = 50024;

// Adds the document's texts to the string table; the application does it once at start-up.
void AddDocumentStrings();
// The texts of progress, copying, pasting and multiplying (AddDocumentStrings adds them too).
void AddClipboardStrings();
