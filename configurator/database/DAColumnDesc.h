#pragma once
// The descriptor of one column of a table definition: the row accessor's binding of the column
// (ordinal, offsets into the row buffer, type, parts) and what the table's field map and the
// structure check say of it. One per binding, in binding order, which is the column's stored
// order in the database.
//
// A binding that the field map does not name keeps an empty ColumnName: it is selected as NULL,
// never written and not checked for existence.

#include <string>

#include "platform/oledb/oledb.h"

enum EColumnRole : int {
  kRoleNone = -1,
  kRoleID = 0,
  kRoleParentID = 1,
  kRoleLookup = 2,
  kRoleRecursiveParentID = 3,
  kRoleLongValue = 4,  // read through a command of its own
  kRoleSequence = 6,   // change number
};

struct DAColumnDesc : DBBINDING {
  DAColumnDesc();
  DAColumnDesc(const DAColumnDesc& other);
  DAColumnDesc& operator=(const DAColumnDesc& other);
  ~DAColumnDesc();

  // Copies the binding's fields (the object description deep).
  void SetBinding(const DBBINDING& binding);

  std::string ColumnName;
  std::string LookupTable;      // the referenced table of a lookup column
  int HeaderStringId = -1;      // list header; -1: never a list column
  BOOL Computed = FALSE;        // computed by the document: never stored, selected or written
  int Role = kRoleNone;
  int ListOrder = 0;            // 1-based position in the field map
  BOOL Visible = FALSE;
  int ListWidth = 0;
  int ListFormat = 0;           // 0 left, 1 right
  BOOL ExistsInDb = FALSE;
  BOOL Nullable = FALSE;
  BOOL HasDefault = FALSE;
  BOOL DefaultIsResource = FALSE;  // DefaultText names a string resource
  std::string DefaultText;         // as the database reports it, outer parentheses removed
  int RecursionDepth = 64;

 private:
  void CopyObject();
};
