#pragma once
// The identity of a Quarnel configuration database: the DatabaseID under which DBVersions holds the
// structure version (QuarnelTemplate.sql writes it in registry text form), and the application id
// under which the runtime registers its classes. Both programs take it from here.

#include "platform/com/guid.h"

inline constexpr GUID kQuarnelDatabaseIdentity = {
    0x3F6A9C21, 0x5B7D, 0x4E18, {0x8C, 0x2A, 0x61, 0x0D, 0x94, 0xB7, 0x3E, 0x10}};
