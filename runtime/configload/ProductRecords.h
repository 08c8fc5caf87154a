#pragma once
// A row of an address-space table as the product node of that table takes it: the columns by name,
// NULL lookups as 0, and the objects the row names by ID looked up in the configuration (null when
// there is none). Conversion and alarm definitions are looked up only for non-zero IDs, the
// simulation signal for every row. RowProblem says why a row cannot fill its node (an enumeration
// outside its values), or nothing when it can.

#include <string>

#include "runtime/configload/AddressSpaceAccessors.h"
#include "runtime/core/interfaces/IKeldaConfiguration.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

STemplateRootRecord ProductRecord(const CTemplateFoldersRootAccessor& row, IKeldaConfiguration* configuration);
STemplateFolderRecord ProductRecord(const CTemplateFoldersAccessor& row, IKeldaConfiguration* configuration);
SPortRecord ProductRecord(const CPortsAccessor& row, IKeldaConfiguration* configuration);
SDeviceRecord ProductRecord(const CDevicesAccessor& row, IKeldaConfiguration* configuration);
SFolderRecord ProductRecord(const CRecursiveTemplateFoldersAccessor& row, IKeldaConfiguration* configuration);
SDataItemRecord ProductRecord(const CDataItemsAccessor& row, IKeldaConfiguration* configuration);
SDataItemRecord ProductRecord(const CTessalyClassBranch2DataItemsAccessor& row, IKeldaConfiguration* configuration);

std::wstring RowProblem(const CPortsAccessor& row);
std::wstring RowProblem(const CDataItemsAccessor& row);
std::wstring RowProblem(const CTessalyClassBranch2DataItemsAccessor& row);
// The other tables hold no enumeration.
template <class TRecord>
std::wstring RowProblem(const TRecord&) {
  return {};
}
