#pragma once
// One row of a configuration table, as the configuration loading hands it to the factories of
// conversions and simulation signals: every column is read by the name the schema gives it.
//
// The loader implements it over the rows it fetched; tests implement it over fixed values.
// Column names compare without regard to case, as the database compares them. A column the row
// does not have, a NULL, or a value that cannot be given as the asked type answers a failure;
// the factories pass that failure on and change nothing of the object they were refreshing.

#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"

class IConfigurationRecord {
 public:
  // A 32-bit integer column.
  virtual HRESULT GetLong(LPCWSTR column, LONG* value) const = 0;
  // A 64-bit floating-point column.
  virtual HRESULT GetDouble(LPCWSTR column, double* value) const = 0;

 protected:
  ~IConfigurationRecord() = default;
};
