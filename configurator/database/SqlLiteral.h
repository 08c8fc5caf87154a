#pragma once
// SQL literals of VARIANT values, for the generated statements. A literal is never spliced from
// outside text: numbers and booleans are written by the platform's conversion ("C" forms), texts
// are quoted with their apostrophes doubled, and every other type is refused.

#include <string>

#include "platform/automation/oleauto.h"

// VT_EMPTY and the empty text: NULL; texts quoted; VT_R4, VT_R8, VT_DATE and VT_CY in fixed notation
// with 15 decimals; integers as digits; booleans -1 / 0; an array: empty (written separately).
// Anything else (VT_NULL, objects, references, a text with a zero character, a real that is no
// number) throws COLEDBException with message 50019.
std::string FormatValue(const VARIANT& value);

// The text in apostrophes, each apostrophe inside doubled.
std::string QuoteText(const std::string& text);

// Same type and equal value (texts compared exactly).
bool VariantEquals(const VARIANT& left, const VARIANT& right);
