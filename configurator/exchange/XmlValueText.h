#pragma once
// The text of a stored value in the XML files and their schema: decimal numbers with ".", a double
// or float in the shortest text that reads back as the same value, booleans "1" and "0", dates
// "YYYY-MM-DDThh:mm:ss", texts as they are (UTF-8), byte arrays as two uppercase hexadecimal digits
// a byte. Every text is one the schema's data type of the value accepts.

#include <string>

#include "platform/automation/oleauto.h"

// False, text empty, for a value that has no text: empty, null, a number that is not finite (no
// data type takes it), or of a type the files never hold.
bool FormatXmlValue(const VARIANT& value, std::string& text);
