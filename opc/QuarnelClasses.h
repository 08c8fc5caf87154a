#pragma once
// The class ids of the runtime's servers, as OPC clients (the configurator's monitor among them)
// create them.

#include "platform/com/guid.h"

// "Brevant.QuarnelDA.1" / "Brevant.SorvelDA"
inline constexpr CLSID CLSID_QuarnelServer = {
    0x3F6A9C21, 0x5B7D, 0x4E18, {0x8C, 0x2A, 0x61, 0x0D, 0x94, 0xB7, 0x3E, 0x01}};
// "Brevant.QuarnelAE.1" / "Brevant.SorvelAE"
inline constexpr CLSID CLSID_QuarnelEventServer = {
    0x3F6A9C21, 0x5B7D, 0x4E18, {0x8C, 0x2A, 0x61, 0x0D, 0x94, 0xB7, 0x3E, 0x02}};
// "Brevant.Quarnel.Manager.1" / "Brevant.Sorvel.Manager"
inline constexpr CLSID CLSID_QuarnelManager = {
    0x3F6A9C21, 0x5B7D, 0x4E18, {0x8C, 0x2A, 0x61, 0x0D, 0x94, 0xB7, 0x3E, 0x05}};
