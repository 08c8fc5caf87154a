#pragma once
// What the address-space exchange asks of a node made for a row of a table whose record is
// TRecord: to take the row's values (its name among them, so that the parent files it under the
// row's name). The exchange reaches it through the node's C++ object (ICPPObject), calls it
// before the node is hung anywhere and again whenever the row changes without a new name, and
// ignores its result. configuration serves the row's conversion, signal and alarm definitions
// (IKeldaConfigurationTables) and, for the product's nodes, IQuarnelConfiguration.

#include "runtime/core/IKeldaConfiguration.h"

template <class TRecord>
class IRecordNode {
 public:
  virtual HRESULT InitFromRecord(const TRecord& record, IKeldaConfiguration* configuration) = 0;

 protected:
  ~IRecordNode() = default;
};
