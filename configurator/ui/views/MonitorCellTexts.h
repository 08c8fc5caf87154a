#pragma once
// The monitor's texts of a value and of its type: arrays of one dimension element by element,
// booleans as 1 and 0, strings in double quotes, anything else as the VARIANT conversion makes it.

#include <string>

#include "platform/automation/oleauto.h"

// FALSE, the text empty, when the value does not convert.
BOOL GetVariantText(const VARIANT& value, std::string& text);
// The base type's name ("VT_ARRAY | " first for arrays); an unnamed type as its decimal number.
std::string GetVarTypeText(VARTYPE type);
