/*
 * Turns VARIANTs, their arrays and their strings into message bytes and back. A VARIANT travels as
 * its type word followed by its value, which goes through the array pair or the single-element
 * pair of functions. An element that is itself a VARIANT returns to WriteVariant or ReadVariant,
 * so nesting is handled by recursion. Writer and reader must keep the same field order, because
 * little beyond type words and counts describes the data. A bad type is recorded on the writer,
 * while a failed read returns false up the whole chain.
 */
#include "platform/rpc/Marshal.h"

#include <vector>

#include "platform/automation/VariantTypes.h"
#include "platform/com/dispatch.h"

namespace platform::rpc {

namespace {

// Sizes the fixed bounds array in ReadSafeArray, which rejects a larger count before filling it.
constexpr UINT kMaxArrayDims = 8;

// Bytes of one value of a base type that travels as its own bytes; 0 for the others.
std::size_t PlainBytes(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_DECIMAL:
    case VT_VARIANT:
      // Pointers mean nothing to the receiver, and a DECIMAL's reserved word overlays a VARIANT's
      // type field, so these types are written piece by piece.
      return 0;
    default:
      return automation::ArrayElementSize(vt);
  }
}

// What the automation layer itself holds and frees: never references or records.
bool IsSupportedType(VARTYPE vt) { return (vt & VT_BYREF) == 0 && automation::IsValidVariantType(vt); }

// One value of the base type vt at element, which lies in a VARIANT's union or in an array's data.
void WriteElement(CRpcWriter& writer, VARTYPE vt, const void* element) {
  if (const std::size_t bytes = PlainBytes(vt); bytes != 0) {
    // Copied in memory layout with no conversion, so both ends must agree on size and byte order.
    writer.PutBytes(element, bytes);
    return;
  }
  switch (vt) {
    case VT_BSTR: {
      const BSTR text = *static_cast<const BSTR*>(element);
      // The length comes from the BSTR's prefix, so embedded nulls survive.
      writer.PutString(text, SysStringLen(text));
      break;
    }
    case VT_DECIMAL: {
      const auto& value = *static_cast<const DECIMAL*>(element);
      // 1 + 1 + 4 + 8 = 14 bytes travel, without the reserved word of the 16-byte structure.
      writer.Put<BYTE>(value.scale);
      writer.Put<BYTE>(value.sign);
      writer.Put<ULONG>(value.Hi32);
      writer.Put<ULONGLONG>(value.Lo64);
      break;
    }
    case VT_UNKNOWN:
      WriteInterface(writer, *static_cast<IUnknown* const*>(element), IID_IUnknown);
      break;
    case VT_DISPATCH:
      WriteInterface(writer, reinterpret_cast<IUnknown*>(*static_cast<IDispatch* const*>(element)), IID_IDispatch);
      break;
    case VT_VARIANT:
      WriteVariant(writer, *static_cast<const VARIANT*>(element));
      break;
    default:
      break;
  }
}

bool ReadElement(CRpcReader& reader, VARTYPE vt, void* element) {
  if (const std::size_t bytes = PlainBytes(vt); bytes != 0) return reader.GetBytes(element, bytes);
  switch (vt) {
    case VT_BSTR:
      return ReadBstr(reader, *static_cast<BSTR*>(element));
    case VT_DECIMAL: {
      auto& value = *static_cast<DECIMAL*>(element);
      return reader.Get(value.scale) && reader.Get(value.sign) && reader.Get(value.Hi32) && reader.Get(value.Lo64);
    }
    case VT_UNKNOWN:
      return ReadInterface(reader, IID_IUnknown, static_cast<void**>(element));
    case VT_DISPATCH:
      return ReadInterface(reader, IID_IDispatch, static_cast<void**>(element));
    case VT_VARIANT:
      return ReadVariant(reader, *static_cast<VARIANT*>(element));
    default:
      return reader.Fail();
  }
}

// A SAFEARRAY: dimension count (0 = null array), bounds from the first dimension on, elements
// in memory order.
void WriteSafeArray(CRpcWriter& writer, VARTYPE base, SAFEARRAY* array) {
  if (array == nullptr) {
    writer.Put<USHORT>(0);
    return;
  }
  const UINT dims = array->cDims;
  writer.Put<USHORT>(static_cast<USHORT>(dims));
  ULONGLONG total = 1;
  for (UINT d = 0; d < dims; ++d) {
    // rgsabound is stored last dimension first, while SafeArrayCreate takes the first dimension
    // first. With two dimensions, d = 0 reads rgsabound[1].
    const SAFEARRAYBOUND& bound = array->rgsabound[dims - 1 - d];
    writer.Put<ULONG>(bound.cElements);
    writer.Put<LONG>(bound.lLbound);
    total *= bound.cElements;
  }
  const auto* data = static_cast<const BYTE*>(array->pvData);
  // Elements are contiguous, so one flat index covers all dimensions; a bound of zero makes total
  // 0 and writes none.
  for (ULONGLONG i = 0; i < total; ++i) WriteElement(writer, base, data + i * array->cbElements);
}

bool ReadSafeArray(CRpcReader& reader, VARTYPE base, SAFEARRAY*& array) {
  array = nullptr;
  USHORT dims = 0;
  if (!reader.Get(dims)) return false;
  if (dims == 0) return true;
  if (dims > kMaxArrayDims) return reader.Fail();
  SAFEARRAYBOUND bounds[kMaxArrayDims];
  ULONGLONG total = 1;
  for (UINT d = 0; d < dims; ++d) {
    if (!reader.Get(bounds[d].cElements) || !reader.Get(bounds[d].lLbound)) return false;
    // Checked after each factor, so total is small again before the next multiplication. With 100
    // bytes remaining, 10 by 20 elements fails at 200.
    total *= bounds[d].cElements;
    // Every element takes at least one byte on the wire (a VARIANT two, a string four).
    if (total > reader.Remaining()) return reader.Fail();
  }
  // Tightens the check before memory is allocated: 50 doubles need 400 bytes, although 50 would
  // pass the check above.
  const std::size_t least = base == VT_VARIANT ? 2 : base == VT_BSTR ? 4 : PlainBytes(base) != 0 ? PlainBytes(base) : 1;
  if (total * least > reader.Remaining()) return reader.Fail();
  SAFEARRAY* read = SafeArrayCreate(base, dims, bounds);
  if (read == nullptr) return reader.Fail();
  auto* data = static_cast<BYTE*>(read->pvData);
  for (ULONGLONG i = 0; i < total; ++i) {
    if (!ReadElement(reader, base, data + i * read->cbElements)) {
      // SafeArrayCreate zeroes the data, so destroying a partly filled array frees what was read
      // and skips the rest.
      SafeArrayDestroy(read);
      return false;
    }
  }
  array = read;
  return true;
}

}  // namespace

bool ReadBstr(CRpcReader& reader, BSTR& text) {
  text = nullptr;
  std::wstring read;
  bool isNull = false;
  if (!reader.GetString(read, isNull)) return false;
  if (isNull) return true;
  // A string of length zero that is not null becomes an allocated empty BSTR, so the two stay
  // distinct.
  text = SysAllocStringLen(read.data(), static_cast<UINT>(read.size()));
  return text != nullptr || reader.Fail();
}

bool ReadTaskString(CRpcReader& reader, wchar_t*& text) {
  text = nullptr;
  bool isNull = false;
  return reader.GetString(
      [&reader, &text](std::size_t characters) {
        // The assignment sets text and also gives GetString the buffer. It comes from AllocateRead
        // and has no BSTR prefix, so SysFreeString must not be used on it.
        return text = static_cast<wchar_t*>(AllocateRead(reader, characters * sizeof(wchar_t), alignof(wchar_t)));
      },
      isNull);
}

void WriteVariant(CRpcWriter& writer, const VARIANT& value) {
  const VARTYPE vt = value.vt;
  // Splits the type word: VT_ARRAY | VT_BSTR is 0x2008, giving base 8 and isArray true.
  const VARTYPE base = vt & VT_TYPEMASK;
  const bool isArray = (vt & VT_ARRAY) != 0;
  // Tested before anything is written, so an unsupported value adds no bytes.
  if (!IsSupportedType(vt)) {
    writer.SetError(DISP_E_BADVARTYPE);
    return;
  }
  writer.Put<VARTYPE>(vt);
  if (isArray) {
    WriteSafeArray(writer, base, value.parray);
  } else if (base == VT_DECIMAL) {
    // decVal starts at the beginning of the VARIANT, unlike the other members, which share the
    // address of llVal. VT_EMPTY and VT_NULL send the type word alone.
    WriteElement(writer, base, &value.decVal);
  } else if (base != VT_EMPTY && base != VT_NULL) {
    WriteElement(writer, base, &value.llVal);
  }
}

bool ReadVariant(CRpcReader& reader, VARIANT& value) {
  // Leaves a valid empty VARIANT on each early return.
  VariantInit(&value);
  VARTYPE vt = 0;
  if (!reader.Get(vt)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  const bool isArray = (vt & VT_ARRAY) != 0;
  if (!IsSupportedType(vt)) return reader.Fail();
  // Counts nesting, since arrays of VARIANTs can contain further arrays; Leave below runs whether
  // or not the value was read.
  if (!reader.Enter()) return false;
  bool ok = true;
  if (isArray) {
    ok = ReadSafeArray(reader, base, value.parray);
  } else if (base == VT_DECIMAL) {
    ok = ReadElement(reader, base, &value.decVal);
  } else if (base != VT_EMPTY && base != VT_NULL) {
    ok = ReadElement(reader, base, &value.llVal);
  }
  reader.Leave();
  if (!ok) {
    // Only resets the type and frees nothing: a failed array has already been destroyed and a
    // failed string was not allocated.
    VariantInit(&value);
    return false;
  }
  value.vt = vt;  // after the value: a DECIMAL overlays the type field
  return true;
}

}  // namespace platform::rpc
