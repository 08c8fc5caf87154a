#pragma once
// An ID allocator: new row IDs from the named sequences of table IDSequences (the sequence of a
// table is named after it). IDs reserved ahead live in memory only; the numbers in the table never
// go down, so no ID is handed out twice, and those reserved but unused are lost with the allocator.

#include <string>

#include "platform/com/ComVariant.h"

class CIDsBase {
 public:
  CIDsBase() = default;
  virtual ~CIDsBase() = default;
  CIDsBase(const CIDsBase&) = delete;
  CIDsBase& operator=(const CIDsBase&) = delete;

  // The next free ID as VT_I4; throws COLEDBException (50015 with the name) when none can be had.
  virtual CComVariant GetNewID(const std::string& sequence) = 0;
  // Reserves ahead so that at least count IDs are cached.
  virtual void PreReserveIDs(const std::string&, long) {}
  // How many IDs of the sequence are cached.
  virtual LONG CachedCount(const std::string&) const { return 0; }
  // Whether IDSequences exists with both columns; unless silent, tells the user what is missing.
  virtual bool CheckTable(bool silent) = 0;
  // A new sequence holding 101.
  virtual void CreateSequence(const std::string& sequence) = 0;
  // Drops the sequence's cached IDs.
  virtual void ForgetSequence(const std::string&) {}
  // Drops every cached ID: after a rolled-back transaction in which they may have been reserved.
  virtual void ForgetAll() {}
};
