#pragma once
// The "?" parameters of one generated statement, in the order of their marks, and the buffer they
// are bound from. Each parameter lies in the buffer as its status, its length and its value:
// texts as their UTF-8 bytes (DBTYPE_STR) or wide characters (DBTYPE_WSTR) without terminator,
// by-reference texts as a pointer to a copy the list owns, reals and dates as a double, other
// types as the column's own value. The buffer and the copies live until the list is bound anew or
// destroyed.

#include <vector>

#include "platform/com/ComVariant.h"
#include "platform/oledb/ManualAccessor.h"
#include "platform/oledb/oledb.h"

class ParameterList {
 public:
  ParameterList() = default;
  ParameterList(const ParameterList&) = delete;
  ParameterList& operator=(const ParameterList&) = delete;
  ~ParameterList();

  struct Entry {
    CComVariant value;
    DBTYPE type;
  };
  const std::vector<Entry>& Entries() const { return entries_; }
  size_t Count() const { return entries_.size(); }

 private:
  friend void AddParameter(ParameterList& list, const VARIANT& value, DBTYPE type);
  friend void BindParameters(ParameterList& list, CManualAccessor& accessor);
  friend void FreeParameterBuffers(ParameterList& list);

  std::vector<Entry> entries_;
  BYTE* buffer_ = nullptr;
  std::vector<void*> copies_;
};

// Appends a copy of value bound as type (a text given to a DBTYPE_VARIANT column binds as DBTYPE_STR).
void AddParameter(ParameterList& list, const VARIANT& value, DBTYPE type);
// Builds the buffer and makes the accessor's parameter bindings over it; nothing when the list is
// empty. A value that cannot take its binding's type throws COLEDBException (50019); no memory
// throws std::bad_alloc.
void BindParameters(ParameterList& list, CManualAccessor& accessor);
void FreeParameterBuffers(ParameterList& list);
