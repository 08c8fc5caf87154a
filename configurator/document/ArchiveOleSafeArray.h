#pragma once
// The body of an array value in the copied-object archive: element count, element size, the
// VARTYPE with its array bit, then each element as a variant of the element type. Only
// one-dimensional arrays with lower bound 0 travel.

#include "configurator/document/DataArchive.h"
#include "platform/com/ComVariant.h"

class CArchiveOleSafeArray {
 public:
  // Throws COleException (DISP_E_TYPEMISMATCH) for an array of another shape.
  static void Store(CDataArchive& archive, const VARIANT& value);
  // value holds the VARTYPE just read; afterwards the array, or VT_EMPTY for no elements. Throws
  // CDataArchive::CFormatError when the body does not match that type.
  static void Load(CDataArchive& archive, VARIANT& value);
};
