/*
 * Pairs the transfer of a field with its limit check; the transfer comes first because the check
 * tests the member that a save has just filled.
 */
#include "configurator/ui/forms/AlarmDefinitionLimits.h"

#include "platform/ui/DataExchange.h"

void DDX_UpdateRate(CDataExchange* pDX, int id, UINT& milliseconds) {
  DDX_Text(pDX, id, milliseconds);
  DDV_MinMaxUInt(pDX, milliseconds, 50, 100000000);
}

void DDX_MessageBody(CDataExchange* pDX, int id, std::wstring& text) {
  DDX_Text(pDX, id, text);
  DDV_MaxChars(pDX, text, 255);
}

void DDX_Severity(CDataExchange* pDX, int id, UINT& severity) {
  DDX_Text(pDX, id, severity);
  DDV_MinMaxUInt(pDX, severity, 1, 1000);
}
