#pragma once
// The product node class that represents a row of a table read with TAccessor. The exchange makes
// one for a new row and, before the node is hung anywhere and again whenever the row changes
// without a new name, hands it the row as the node's own record (ProductRecord) through its
// InitFromRecord; it reaches the class through the node's C++ object (ICPPObject).

#include "runtime/configload/ProductRecords.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelDevice.h"
#include "runtime/modbus/QuarnelPort.h"
#include "runtime/modbus/TessalyClassBranchFolder.h"
#include "runtime/modbus/TessalyClassBranchRoot.h"
#include "runtime/modbus/TessalyFolder.h"

template <class TAccessor>
struct SProductNode;

template <>
struct SProductNode<CTemplateFoldersRootAccessor> {
  using Type = CTessalyClassBranchRoot;
};

template <>
struct SProductNode<CTemplateFoldersAccessor> {
  using Type = CTessalyClassBranchFolder;
};

template <>
struct SProductNode<CPortsAccessor> {
  using Type = CQuarnelPort;
};

template <>
struct SProductNode<CDevicesAccessor> {
  using Type = CQuarnelDevice;
};

template <>
struct SProductNode<CRecursiveTemplateFoldersAccessor> {
  using Type = CTessalyFolder;
};

template <>
struct SProductNode<CDataItemsAccessor> {
  using Type = CQuarnelDataItem;
};

template <>
struct SProductNode<CTessalyClassBranch2DataItemsAccessor> {
  using Type = CTessalyClassBranch2DataItem;
};
