#pragma once
// The product node class that represents a row of a table read with TAccessor. The exchange makes
// one for a new row and, before the node is hung anywhere and again whenever the row changes
// without a new name, hands it the row as the node's own record (ProductRecord) through its
// InitFromRecord; it reaches the class through the node's C++ object (ICPPObject).

#include <type_traits>
#include <utility>

#include "runtime/configload/ProductRecords.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelDevice.h"
#include "runtime/modbus/QuarnelPort.h"
#include "runtime/modbus/TessalyClassBranchFolder.h"
#include "runtime/modbus/TessalyClassBranchRoot.h"
#include "runtime/modbus/TessalyFolder.h"

// The node class of each record, chosen by overload; declared only, for ProductNode.
CTessalyClassBranchRoot* ProductNodeOf(const CTemplateFoldersRootAccessor&);
CTessalyClassBranchFolder* ProductNodeOf(const CTemplateFoldersAccessor&);
CQuarnelPort* ProductNodeOf(const CPortsAccessor&);
CQuarnelDevice* ProductNodeOf(const CDevicesAccessor&);
CTessalyFolder* ProductNodeOf(const CRecursiveTemplateFoldersAccessor&);
CQuarnelDataItem* ProductNodeOf(const CDataItemsAccessor&);
CTessalyClassBranch2DataItem* ProductNodeOf(const CTessalyClassBranch2DataItemsAccessor&);

template <class TAccessor>
using ProductNode = std::remove_pointer_t<decltype(ProductNodeOf(std::declval<const TAccessor&>()))>;
