#pragma once
// The set-up of alarm definitions from the rows of DigitalAlarmDefinitions and
// LimitAlarmDefinitions. An empty pointer gets a new definition with the row's ID; a definition
// held already is configured again in place and keeps its ID, so whoever holds it sees the new
// values. Texts arrive in the ANSI code page, yes/no columns as 0 or -1 (any non-zero is yes).
// Severities are kept within the A&E range 1 to 1000 (the template's default of 0 gives 1); the
// stored rows stay as they are.

#include "platform/com/ComPtr.h"
#include "runtime/ae/IKeldaAlarmDefinition.h"
#include "runtime/configload/ConfigurationAccessors.h"

HRESULT CreateDigitalAlarmDefinition(const CDigitalAlarmDefinitionsAccessor& record,
                                     CComPtr<IKeldaDigitalAlarmDefinition>& definition);
HRESULT CreateLimitAlarmDefinition(const CLimitAlarmDefinitionsAccessor& record,
                                   CComPtr<IKeldaLimitAlarmDefinition>& definition);

// A stored severity within 1 to 1000.
DWORD AlarmSeverity(LONG stored);
