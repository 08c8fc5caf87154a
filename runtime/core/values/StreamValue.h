#pragma once
// Item values in the OPC DA 1.0 data stream.
//
// A value is written in the published 32-bit little-endian image whatever this platform's
// own layout: a 16-byte VARIANT (vt, three reserved words, an 8-byte value field), then for a
// string its UTF-16 byte length, its UTF-16LE text and a 16-bit 0, or for an array a 24-byte
// descriptor of its first dimension and the element bytes. No server address ever reaches the
// stream: pointer-typed values (strings, interfaces, arrays, by-reference values) have a value
// field of 0, the descriptor's data pointer is 0, and elements that are pointers or VARIANTs
// (BSTR, interfaces, VARIANT, records) are written as zeros of their 32-bit element size
// (4 for BSTR and interfaces, 16 for VARIANT). Unused bytes of the value field are 0.

#include "platform/automation/types.h"

// Bytes the value takes in a stream record: 16 for a scalar, 22 + the UTF-16 byte length for
// a VT_BSTR, 40 + element size x element count for an array. 0 for a null value.
DWORD VariantDataSize(const VARIANT* value);

// Writes the value's image at destination, which holds at least VariantDataSize bytes;
// answers the bytes written.
DWORD WriteStreamItemValue(BYTE* destination, const VARIANT* value);
