#pragma once
// The values of column default texts, as the database declares them: quoted texts, the keywords of
// booleans and of the current time, numbers (kept as their text, which the caller converts to the
// column's type), and anything else evaluated by the database in its read-only single-statement
// dialect, so that a default text read from a file can never change the database. Nothing here
// throws; a text that yields nothing gives VT_EMPTY.

#include <string>

#include "platform/com/ComVariant.h"
#include "platform/oledb/Session.h"

CComVariant EvaluateDefaultValue(std::string defaultText, const CSession* session);
// The value the database computes for the text, or VT_EMPTY.
CComVariant EvaluateDefaultBySql(const std::string& defaultText, const CSession& session);
// "True"/"Yes" and "False"/"No" (any case).
bool ParseBooleanDefault(const std::string& text, VARIANT* value);
// "Date()+Time()" and "Getdate()" (any case): the local time now, in whole seconds.
bool ParseCurrentTimeDefault(const std::string& text, VARIANT* value);
// Whether the text is one of those keywords of the current time.
bool IsCurrentTimeDefault(const std::string& text);
