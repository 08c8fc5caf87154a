#pragma once
// A fetched row handed to the factories of conversions and simulation signals: the columns they
// ask for by name, found in a table of the record's members.

#include <cstddef>
#include <span>

#include "runtime/core/interfaces/IConfigurationRecord.h"

struct SRecordField {
  LPCWSTR name;
  bool isDouble;  // a double member, else a 32-bit integer
  size_t offset;
};

class CFieldRecord : public IConfigurationRecord {
 public:
  CFieldRecord(std::span<const SRecordField> fields, const void* record) : m_fields(fields), m_record(record) {}

  HRESULT GetLong(LPCWSTR column, LONG* value) const override;
  HRESULT GetDouble(LPCWSTR column, double* value) const override;

 private:
  // Null when the record has no column of that name and kind.
  const void* Find(LPCWSTR column, bool isDouble) const;

  std::span<const SRecordField> m_fields;
  const void* m_record;
};
