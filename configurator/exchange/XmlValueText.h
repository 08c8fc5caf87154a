#pragma once
// The text of a stored value in the XML files and their schema: decimal numbers with ".", a double
// or float in the shortest text that reads back as the same value, booleans "1" and "0", dates
// "YYYY-MM-DDThh:mm:ss", texts as they are (UTF-8), byte arrays as two uppercase hexadecimal digits
// a byte. Every text is one the schema's data type of the value accepts.

#include <string>
#include <string_view>

#include "configurator/exchange/XdrDataType.h"
#include "platform/automation/oleauto.h"

// False, text empty, for a value that has no text: empty, null, a number that is not finite (no
// data type takes it), or of a type the files never hold.
bool FormatXmlValue(const VARIANT& value, std::string& text);

// The value of an attribute's text as its data type reads it: integers as VT_I4 (VT_UI4 unsigned),
// r4 as VT_R4, r8 and number as VT_R8, booleans as VT_BOOL, dates as VT_DATE in local time (a
// zone given is converted), everything else as text. XML whitespace around a non-text value is
// ignored. False, value empty, when the text is not one of the type.
bool ParseXmlValue(EXdrDataType type, std::string_view text, VARIANT& value);

// The bytes of a blob column's text, two hexadecimal digits a byte: an empty text or one of odd
// length gives an empty value, a pair that is no hexadecimal byte leaves the text as it is.
void HexTextToBytes(VARIANT& value);
