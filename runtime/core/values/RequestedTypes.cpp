/*
 * Decides whether an item of one type may be requested as another. The level picks the rule, and
 * levels 1 to 3 build on IsLossless, which accepts the same type, text for scalars, or a listed
 * widening. From level 1 to 4 each level allows no more than the one before.
 */
#include "runtime/core/values/RequestedTypes.h"

#include <initializer_list>

namespace {

bool IsOneOf(VARTYPE type, std::initializer_list<VARTYPE> types) {
  for (VARTYPE candidate : types)
    if (candidate == type) return true;
  return false;
}

// VT_BOOL is not in the list, so level 1 adds no conversions to or from it.
bool IsStrictNumeric(VARTYPE type) {
  return IsOneOf(type, {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_CY});
}

// The widenings that keep every value of the canonical type.
bool IsLosslessWidening(VARTYPE canonical, VARTYPE requested) {
  // Signed types do not widen to unsigned ones, which cannot hold -1. VT_I4 to VT_R4 is left out
  // because 16777217 would become 16777216.
  switch (canonical) {
    case VT_I1: return IsOneOf(requested, {VT_I2, VT_I4, VT_R4, VT_R8, VT_CY});
    case VT_UI1: return IsOneOf(requested, {VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_CY});
    case VT_I2: return IsOneOf(requested, {VT_I4, VT_R4, VT_R8, VT_CY});
    case VT_UI2: return IsOneOf(requested, {VT_I4, VT_UI4, VT_R4, VT_R8, VT_CY});
    case VT_I4:
    case VT_UI4: return IsOneOf(requested, {VT_R8, VT_CY});
    case VT_R4:
    case VT_CY: return requested == VT_R8;
    case VT_BOOL: return IsOneOf(requested, {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8});
    default: return false;
  }
}

bool IsLossless(VARTYPE canonical, VARTYPE requested) {
  if (requested == canonical) return true;
  // An array type matches only itself; not even VT_BSTR is accepted for it.
  if ((canonical & VT_ARRAY) != 0) return false;
  return requested == VT_BSTR || IsLosslessWidening(canonical, requested);
}

}  // namespace

bool IsRequestedTypeAllowed(DWORD level, VARTYPE canonical, VARTYPE requested) {
  const bool scalar = (canonical & VT_ARRAY) == 0;
  switch (level) {
    case 0:
    case 5: return true;
    case 1:
      return IsLossless(canonical, requested) || (scalar && IsStrictNumeric(canonical) && IsStrictNumeric(requested));
    case 2:
      return IsLossless(canonical, requested) ||
             (scalar && requested == VT_R4 && IsOneOf(canonical, {VT_I4, VT_CY, VT_UI4}));
    case 3: return IsLossless(canonical, requested);
    case 4: return requested == canonical;
    default: return false;
  }
}
