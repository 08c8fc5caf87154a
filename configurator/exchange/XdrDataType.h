#pragma once
// The data types ("dt:type") of the XDR schemas the configurator writes and the value texts each
// accepts. Surrounding XML whitespace is allowed around every value.
//
//   string      any text
//   id, idref   an XML Name (whether an id is unique is the validator's business)
//   i1 ... i4   decimal digits with an optional sign, within the type's range
//   ui1 ... ui4 the same without "-"
//   r4, r8, number  decimals with "." and an optional exponent, finite, within float (r4) or double
//   boolean     "0" or "1"
//   dateTime.tz a real date "YYYY-MM-DD", optionally "Thh:mm:ss", a fraction and a zone

#include <optional>
#include <string>
#include <string_view>

enum class EXdrDataType { kString, kId, kIdref, kI1, kI2, kI4, kUi1, kUi2, kUi4, kR4, kR8, kNumber, kBoolean, kDateTimeTz };

// The type of a "dt:type" text; none for a name outside the subset.
std::optional<EXdrDataType> ParseXdrDataType(std::string_view name);
std::string_view XdrDataTypeName(EXdrDataType type);
bool IsValidXdrValue(EXdrDataType type, std::string_view text);
// The value without its surrounding XML whitespace.
std::string_view TrimXmlSpace(std::string_view text);
// The line of the first character of text that is no XML whitespace, text beginning on line.
int LineOfFirstNonSpace(std::string_view text, int line);
