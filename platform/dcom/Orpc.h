#pragma once
// ORPCTHIS and ORPCTHAT, which open every object call and its answer; extensions are read past.

#include "platform/dcom/NdrReader.h"
#include "platform/dcom/NdrWriter.h"

namespace platform::dcom {

bool ReadOrpcThis(CNdrReader& in);
void WriteOrpcThat(CNdrWriter& out);
// The caller's side: version 5.7, a fresh causality id, no extensions; an answer's extensions are read past.
void WriteOrpcThis(CNdrWriter& out);
bool ReadOrpcThat(CNdrReader& in);
// An MInterfacePointer's referent: its byte count as conformance and as field, then the bytes.
void WriteInterfaceBytes(CNdrWriter& out, const std::vector<BYTE>& objref);
bool ReadInterfaceBytes(CNdrReader& in, std::vector<BYTE>* objref);

}  // namespace platform::dcom
