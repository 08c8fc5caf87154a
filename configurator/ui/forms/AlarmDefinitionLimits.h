#pragma once
// The fields both alarm definition forms share, with their limits.

#include <string>

#include "platform/kernel/types.h"

class CDataExchange;

// Milliseconds between evaluations: 50 to 100000000.
void DDX_UpdateRate(CDataExchange* pDX, int id, UINT& milliseconds);
// An alarm message text: at most 255 characters.
void DDX_MessageBody(CDataExchange* pDX, int id, std::wstring& text);
// An event severity: 1 to 1000.
void DDX_Severity(CDataExchange* pDX, int id, UINT& severity);
