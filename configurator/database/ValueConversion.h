#pragma once
// How the configurator keeps column values: every value a VARIANT, of the type that the column's
// DBTYPE maps to, with its own rules for booleans (a true boolean is 1 as a number and as text;
// any non-zero number is true) and one message to the user when a conversion fails.
//
// Conversion failures travel as CUserException once the user has been told (or when no message
// was asked for); TryConvertVariant turns them into false.

#include <string>

#include "configurator/database/DAColumnDesc.h"
#include "platform/automation/oleauto.h"
#include "platform/oledb/oledb.h"

// The VARTYPE a column of the DBTYPE is kept as; VT_EMPTY for a type the configurator does not keep.
VARTYPE DbTypeToVarType(DBTYPE type);

// The value at value in a row buffer, bound as type (object: the binding's object description).
// A stream bound as DBTYPE_IUNKNOWN is read whole, released and its pointer in the buffer nulled.
void ColumnToVariant(void* value, DBTYPE type, const DBOBJECT* object, VARIANT* result);

// Stores a value read from a column into an item's VARIANT (which may be the value itself): NULL
// (VT_NULL) for an unnamed binding; a reference of 0 in a lookup or recursive-parent column means
// none (VT_EMPTY).
void ConvertColumnValue(VARIANT* destination, const VARIANT& value, const DAColumnDesc& column);

// Converts in place with the configurator's boolean rules; on failure shows message 50019 when
// asked and throws CUserException, the value unchanged. VT_VARIANT accepts any type.
void ConvertVariant(VARIANT* value, VARTYPE type, bool showMessage);
bool TryConvertVariant(VARIANT* value, VARTYPE type);
// The platform's conversion as one step, with the message on failure.
void ChangeTypeWithMessage(VARIANT* value, VARTYPE type, bool showMessage);

// "VT_I4", "VT_BSTR" ...; "Undefined type" for anything else, combinations of flags included.
std::string GetVarTypeName(VARTYPE type);

namespace configurator {
// The FILETIME (UTC) as a local date; false when it cannot be converted. In a namespace of its own:
// the runtime has a function of this name, and tests link both programs' code.
bool FileTimeToDate(const FILETIME& time, DATE* date);
}  // namespace configurator

// A string resource with %1, %2 and %3 filled.
std::string FormatString3(UINT id, const std::string& first, const std::string& second, const std::string& third);

void ClearVariant(VARIANT* value);
