// The wire forms of strings, BSTR, VARIANT, SAFEARRAY and interface pointers in NDR 2.0.

#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/automation/VariantTypes.h"
#include "platform/com/dispatch.h"
#include "platform/dcom/NdrMarshal.h"
#include "platform/dcom/ObjRefContext.h"
#include "platform/dcom/Orpc.h"

namespace platform::dcom {

namespace {

// A blob whose byte count is this value reads as a null BSTR. WriteBstr never uses it for null: it
// sends a null pointer instead.
constexpr DWORD kNullBstrBytes = 0xFFFFFFFF;
// Sizes the fixed bound arrays in ReadSafeArrayBody, so both directions must refuse more
// dimensions before touching them.
constexpr UINT kMaxArrayDims = 8;

// The discriminant of the element union. The first four arms stand for a width, not a type: any
// scalar of that many bytes travels in them.
enum ESafeArrayType : DWORD {
  kSfI1 = VT_I1,
  kSfI2 = VT_I2,
  kSfI4 = VT_I4,
  kSfI8 = VT_I8,
  kSfBstr = VT_BSTR,
  kSfUnknown = VT_UNKNOWN,
  kSfDispatch = VT_DISPATCH,
  kSfVariant = VT_VARIANT,
};

// The descriptor bits sent with an array. The reader tests only kFadfHaveVarType; the element type
// it finds settles the rest.
enum EFeatures : USHORT {
  kFadfHaveVarType = 0x0080,
  kFadfBstr = 0x0100,
  kFadfUnknown = 0x0200,
  kFadfDispatch = 0x0400,
  kFadfVariant = 0x0800,
};

// The bytes of a value that travels as its own bytes; 0 for every other type.
DWORD ScalarBytes(VARTYPE vt) {
  // The pointer-sized integers give 0 as well, which makes SafeArrayShape and the VARIANT arms
  // refuse them. DECIMAL gives 0 because its parts are written one by one.
  switch (vt) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_DECIMAL:
    case VT_VARIANT:
    case VT_INT_PTR:
    case VT_UINT_PTR:
      return 0;
    default:
      return automation::ArrayElementSize(vt);
  }
}

// How an element type travels in a SAFEARRAY: its union arm and the size the wire names.
bool SafeArrayShape(VARTYPE vt, DWORD* sfType, DWORD* wireBytes, USHORT* features) {
  *features = kFadfHaveVarType;
  if (const DWORD bytes = ScalarBytes(vt); bytes != 0) {
    // Indexed by width: a 4-byte scalar, integer or float, takes kSfI4. The zeros fill the widths
    // that have no arm.
    static constexpr DWORD kArms[9] = {0, kSfI1, kSfI2, 0, kSfI4, 0, 0, 0, kSfI8};
    *sfType = kArms[bytes], *wireBytes = bytes;
    return true;
  }
  // These sizes are what the wire names, not what the element takes in memory: a BSTR counts 4
  // even where a pointer is 8 bytes.
  switch (vt) {
    case VT_BSTR:
      *sfType = kSfBstr, *wireBytes = 4, *features |= kFadfBstr;
      return true;
    case VT_UNKNOWN:
      *sfType = kSfUnknown, *wireBytes = 4, *features |= kFadfUnknown;
      return true;
    case VT_DISPATCH:
      *sfType = kSfDispatch, *wireBytes = 4, *features |= kFadfDispatch;
      return true;
    case VT_VARIANT:
      *sfType = kSfVariant, *wireBytes = 16, *features |= kFadfVariant;
      return true;
    default:
      return false;
  }
}

// The element type of an array read without FADF_HAVEVARTYPE: the arm's own.
VARTYPE DefaultElementType(DWORD sfType) {
  // An unknown arm is cast through and may be cut to 16 bits. The caller compares the arm with
  // SafeArrayShape's answer, so 0x10008 becomes VT_BSTR here but then fails against kSfBstr.
  switch (sfType) {
    case kSfI1:
      return VT_UI1;
    case kSfI2:
      return VT_I2;
    case kSfI4:
      return VT_I4;
    case kSfI8:
      return VT_I8;
    default:
      return static_cast<VARTYPE>(sfType);
  }
}

void WriteElement(CNdrWriter& writer, VARTYPE vt, const BYTE* element, DWORD wireBytes) {
  // For the pointer types only the referent id is written in place; the content is deferred, so
  // the element must stay alive and unmoved until the writer is flushed.
  switch (vt) {
    case VT_BSTR:
      WriteBstr(writer, *reinterpret_cast<const BSTR*>(element));
      return;
    case VT_UNKNOWN:
      WriteInterface(writer, *reinterpret_cast<IUnknown* const*>(element), IID_IUnknown);
      return;
    case VT_DISPATCH:
      // The slot holds an IDispatch*, which is read as the IUnknown* it derives from; the IID
      // tells which interface is marshalled.
      WriteInterface(writer, *reinterpret_cast<IUnknown* const*>(element), IID_IDispatch);
      return;
    case VT_VARIANT:
      WriteVariant(writer, *reinterpret_cast<const VARIANT*>(element));
      return;
    default:
      // PutRaw copies bytes as they are, so the alignment has to be made by hand first.
      writer.Align(wireBytes);
      writer.PutRaw(element, wireBytes);
  }
}

bool ReadElement(CNdrReader& reader, VARTYPE vt, BYTE* element, DWORD wireBytes) {
  // Strings, interfaces and VARIANTs are filled in by a deferred read that keeps the element's
  // address, so the array may not move or be freed before the flush.
  switch (vt) {
    case VT_BSTR:
      return ReadBstr(reader, *reinterpret_cast<BSTR*>(element));
    case VT_UNKNOWN:
      return ReadInterface(reader, IID_IUnknown, reinterpret_cast<void**>(element));
    case VT_DISPATCH:
      return ReadInterface(reader, IID_IDispatch, reinterpret_cast<void**>(element));
    case VT_VARIANT:
      return ReadVariant(reader, *reinterpret_cast<VARIANT*>(element));
    default:
      // Scalars are read as unsigned integers of their width, so that Get aligns them and swaps
      // their bytes for a big-endian sender. A double passes through as a ULONGLONG with its bits
      // unchanged.
      switch (wireBytes) {
        case 1:
          return reader.Get(*element);
        case 2:
          return reader.Get(*reinterpret_cast<WORD*>(element));
        case 4:
          return reader.Get(*reinterpret_cast<DWORD*>(element));
        default:
          return reader.Get(*reinterpret_cast<ULONGLONG*>(element));
      }
  }
}

// wireSAFEARRAY: its dimension count as conformance, the descriptor, the encapsulated union with
// its element array behind a pointer, the bounds (last dimension first).
void WriteSafeArrayBody(CNdrWriter& writer, VARTYPE vt, SAFEARRAY* array) {
  DWORD sfType = 0;
  DWORD wireBytes = 0;
  USHORT features = 0;
  // Refused before the first byte is written: the error is recorded in the writer and the body is
  // left out.
  if (!SafeArrayShape(vt, &sfType, &wireBytes, &features) || array->cDims == 0 || array->cDims > kMaxArrayDims) {
    writer.SetError(DISP_E_BADVARTYPE);
    return;
  }
  // The union's element count is the product over the dimensions: a 2 by 3 array sends 6.
  ULONGLONG total = 1;
  for (UINT d = 0; d < array->cDims; ++d) total *= array->rgsabound[d].cElements;
  writer.Put<DWORD>(array->cDims);
  writer.Put<USHORT>(array->cDims);
  writer.Put<USHORT>(features);
  writer.Put<DWORD>(wireBytes);
  // The element type rides in the upper half of the lock count, where ReadSafeArrayBody looks for
  // it: VT_I4 (3) goes out as 0x00030000.
  writer.Put<DWORD>(static_cast<DWORD>(vt) << 16);
  writer.Put<DWORD>(sfType);
  writer.Put<DWORD>(static_cast<DWORD>(total));
  const BYTE* data = static_cast<const BYTE*>(array->pvData);
  // The local distance between elements. It can differ from wireBytes, so the two must not be
  // exchanged: stride walks the memory, wireBytes goes on the wire.
  const ULONG stride = array->cbElements;
  // The elements follow later, after the bounds below. Only the data pointer is captured, so the
  // array must outlive the flush.
  writer.PutPointer(true, [&writer, vt, data, stride, total, wireBytes] {
    writer.Put<DWORD>(static_cast<DWORD>(total));
    for (ULONGLONG i = 0; i < total; ++i) WriteElement(writer, vt, data + i * stride, wireBytes);
  });
  // rgsabound already keeps the last dimension first, which is the wire's order, so it is copied
  // straight through.
  for (UINT d = 0; d < array->cDims; ++d) {
    writer.Put<DWORD>(array->rgsabound[d].cElements);
    writer.Put<LONG>(array->rgsabound[d].lLbound);
  }
}

bool ReadSafeArrayBody(CNdrReader& reader, SAFEARRAY*& array) {
  DWORD conformance = 0;
  USHORT dims = 0;
  USHORT features = 0;
  DWORD wireBytes = 0;
  DWORD locks = 0;
  DWORD sfType = 0;
  DWORD size = 0;
  bool present = false;
  if (!reader.Get(conformance) || !reader.Get(dims) || !reader.Get(features) || !reader.Get(wireBytes) ||
      !reader.Get(locks) || !reader.Get(sfType) || !reader.Get(size) || !reader.GetPointer(present))
    return false;
  // Checked before the loop below, which fills a fixed array of kMaxArrayDims bounds.
  if (dims == 0 || dims > kMaxArrayDims || conformance != dims) return reader.Fail();
  SAFEARRAYBOUND wire[kMaxArrayDims];
  ULONGLONG total = 1;
  for (UINT d = 0; d < dims; ++d) {
    if (!reader.Get(wire[d].cElements) || !reader.Get(wire[d].lLbound)) return false;
    total *= wire[d].cElements;
    // Each element takes at least one byte, so a product above the bytes left is a lie. Testing
    // after every dimension also stops the product before it can wrap.
    if (total > reader.Remaining()) return reader.Fail();
  }
  const VARTYPE vt = (features & kFadfHaveVarType) != 0 ? static_cast<VARTYPE>(locks >> 16) : DefaultElementType(sfType);
  DWORD expectedType = 0;
  DWORD expectedBytes = 0;
  USHORT expectedFeatures = 0;
  // Type, arm, element size and element count must all agree with each other. The element pointer
  // is required even for an array of no elements.
  if (!SafeArrayShape(vt, &expectedType, &expectedBytes, &expectedFeatures) || expectedType != sfType ||
      expectedBytes != wireBytes || size != total || !present)
    return reader.Fail();
  SAFEARRAYBOUND bounds[kMaxArrayDims];
  // SafeArrayCreate wants the first dimension first. A 2 by 3 array arrives as 3, 2 and is turned
  // back into 2, 3.
  for (UINT d = 0; d < dims; ++d) bounds[d] = wire[dims - 1 - d];
  SAFEARRAY* made = SafeArrayCreate(vt, dims, bounds);
  if (made == nullptr) return reader.Fail();
  // Handed over before any element is read, so that whoever owns the VARIANT destroys the array if
  // a later element fails.
  array = made;
  reader.Defer([&reader, made, vt, total, wireBytes] {
    DWORD count = 0;
    // A VARIANT names 16 bytes but takes only a 4-byte referent id in place, hence the cap at 4.
    // The count must then match the bounds exactly, since the array was allocated from them.
    if (!reader.GetCount(count, std::min<DWORD>(wireBytes, 4)) || count != total) return reader.Fail();
    BYTE* data = static_cast<BYTE*>(made->pvData);
    for (ULONGLONG i = 0; i < total; ++i) {
      if (!ReadElement(reader, vt, data + i * made->cbElements, wireBytes)) return false;
    }
    return true;
  });
  return true;
}

void WriteDecimal(CNdrWriter& writer, const DECIMAL& decimal) {
  // Sixteen bytes in all: 2 reserved, scale, sign, 4 high and 8 low. The reserved word is sent as
  // zero because inside a VARIANT it overlays the type field.
  writer.Align(8);
  writer.Put<USHORT>(0);
  writer.Put<BYTE>(decimal.scale);
  writer.Put<BYTE>(decimal.sign);
  writer.Put<ULONG>(decimal.Hi32);
  writer.Put<ULONGLONG>(decimal.Lo64);
}

bool ReadDecimal(CNdrReader& reader, DECIMAL& decimal) {
  USHORT reserved = 0;
  // Filled aside and copied only when complete, so a short message leaves the target and the
  // VARIANT type it overlays untouched.
  DECIMAL read{};
  if (!reader.Align(8) || !reader.Get(reserved) || !reader.Get(read.scale) || !reader.Get(read.sign) ||
      !reader.Get(read.Hi32) || !reader.Get(read.Lo64))
    return false;
  decimal = read;
  return true;
}

// The union arm of a wireVARIANT for a type that is not an array.
void WriteArm(CNdrWriter& writer, const VARIANT& value) {
  const VARTYPE vt = value.vt;
  if (vt == VT_EMPTY || vt == VT_NULL) return;
  if (vt == VT_DECIMAL) {
    WriteDecimal(writer, value.decVal);
    return;
  }
  // A VARIANT held directly in a VARIANT is refused here; it can only travel behind VT_BYREF or as
  // an array element.
  if (ScalarBytes(vt) == 0 && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) {
    writer.SetError(DISP_E_BADVARTYPE);
    return;
  }
  // The plain union members share one address, so llVal's serves for each type. The byte count is
  // 0 for BSTR and interfaces, which WriteElement does not use for them.
  WriteElement(writer, vt, reinterpret_cast<const BYTE*>(&value.llVal), ScalarBytes(vt));
}

bool ReadArm(CNdrReader& reader, VARTYPE vt, VARIANT& value) {
  if (vt == VT_EMPTY || vt == VT_NULL) return true;
  if (vt == VT_DECIMAL) return ReadDecimal(reader, value.decVal);
  // Must accept the same types as WriteArm. The type comes from the message, as value.vt is not
  // set yet.
  if (ScalarBytes(vt) == 0 && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) return reader.Fail();
  return ReadElement(reader, vt, reinterpret_cast<BYTE*>(&value.llVal), ScalarBytes(vt));
}

// PSAFEARRAY: a unique pointer to the unique pointer to the wireSAFEARRAY.
void WriteArrayPointer(CNdrWriter& writer, VARTYPE element, SAFEARRAY* array) {
  // A null array is a null outer pointer; once the outer one is present the inner one always is.
  // Each level is deferred on its own, which puts the body after both.
  writer.PutPointer(array != nullptr, [&writer, array, element] {
    writer.PutPointer(true, [&writer, array, element] { WriteSafeArrayBody(writer, element, array); });
  });
}

bool ReadArrayPointer(CNdrReader& reader, SAFEARRAY*& array) {
  // Cleared at once, so the owner can destroy it whatever fails later. A null pointer at either
  // level is accepted and leaves it null.
  array = nullptr;
  bool outer = false;
  if (!reader.GetPointer(outer)) return false;
  if (outer) {
    // Both lambdas hold a reference to the caller's slot, so it must stay in place until the
    // flush.
    reader.Defer([&reader, &array] {
      bool inner = false;
      if (!reader.GetPointer(inner)) return false;
      if (inner) reader.Defer([&reader, &array] { return ReadSafeArrayBody(reader, array); });
      return true;
    });
  }
  return true;
}

// The memory a VT_BYREF's referent takes: its value's own.
std::size_t ReferentBytes(VARTYPE vt) {
  // Callers pass the type with or without VT_BYREF. VT_BYREF | VT_ARRAY | VT_I4 takes one
  // SAFEARRAY*, however many elements the array has.
  const VARTYPE base = vt & ~VT_BYREF;
  return (base & VT_ARRAY) != 0 ? sizeof(SAFEARRAY*) : automation::ArrayElementSize(base);
}

// The referent of a VT_BYREF arm, behind the arm's unique pointer.
void WriteReferent(CNdrWriter& writer, VARTYPE base, const void* referent) {
  // VT_ARRAY is tested first because it is combined with an element type. A VARIANT referent goes
  // through WriteVariant, which refuses a further VT_BYREF inside it.
  if ((base & VT_ARRAY) != 0) {
    WriteArrayPointer(writer, base & VT_TYPEMASK, *static_cast<SAFEARRAY* const*>(referent));
  } else if (base == VT_VARIANT) {
    WriteVariant(writer, *static_cast<const VARIANT*>(referent));
  } else if (base == VT_DECIMAL) {
    WriteDecimal(writer, *static_cast<const DECIMAL*>(referent));
  } else {
    WriteElement(writer, base, static_cast<const BYTE*>(referent), ScalarBytes(base));
  }
}

bool ReadReferent(CNdrReader& reader, VARTYPE base, void* referent) {
  // The branches mirror WriteReferent. The referent was zeroed by ReadBody and already belongs to
  // the VARIANT, so a partial read is freed along with it.
  if ((base & VT_ARRAY) != 0) return ReadArrayPointer(reader, *static_cast<SAFEARRAY**>(referent));
  if (base == VT_VARIANT) return ReadVariant(reader, *static_cast<VARIANT*>(referent));
  if (base == VT_DECIMAL) return ReadDecimal(reader, *static_cast<DECIMAL*>(referent));
  return ReadElement(reader, base, static_cast<BYTE*>(referent), ScalarBytes(base));
}

// Frees what a referent read from the wire holds and leaves it zero.
void EmptyReferent(VARTYPE base, void* referent) {
  if ((base & VT_ARRAY) != 0) {
    SafeArrayDestroy(*static_cast<SAFEARRAY**>(referent));
  } else if (base == VT_VARIANT) {
    VariantClear(static_cast<VARIANT*>(referent));
  } else if (base == VT_BSTR) {
    SysFreeString(*static_cast<BSTR*>(referent));
  } else if ((base == VT_UNKNOWN || base == VT_DISPATCH) && *static_cast<IUnknown**>(referent) != nullptr) {
    (*static_cast<IUnknown**>(referent))->Release();
  }
  // Zeroing drops the freed pointers and turns a VARIANT into VT_EMPTY, so emptying a second time
  // finds nothing to free.
  std::memset(referent, 0, ReferentBytes(base));
}

}  // namespace

void WriteString(CNdrWriter& writer, const wchar_t* text) {
  // The terminator is counted: "ab" sends 3, 0, 3 and then three units, 18 bytes. The text must
  // not be null; the codec writes a null pointer for that case.
  const std::size_t length = std::wcslen(text) + 1;
  writer.Put<DWORD>(static_cast<DWORD>(length));
  writer.Put<DWORD>(0);
  writer.Put<DWORD>(static_cast<DWORD>(length));
  for (std::size_t i = 0; i < length; ++i) writer.Put<WORD>(static_cast<WORD>(text[i]));
}

bool ReadString(CNdrReader& reader, wchar_t*& text) {
  text = nullptr;
  DWORD maximum = 0;
  DWORD offset = 0;
  DWORD actual = 0;
  // GetCount limits actual to the bytes left, so the allocation below cannot be blown up by a
  // false count.
  if (!reader.Get(maximum) || !reader.Get(offset) || !reader.GetCount(actual, sizeof(WORD))) return false;
  if (offset != 0 || actual > maximum) return reader.Fail();
  auto* read = static_cast<wchar_t*>(CoTaskMemAlloc((actual + 1) * sizeof(wchar_t)));
  if (read == nullptr) return reader.Fail();
  for (DWORD i = 0; i < actual; ++i) {
    WORD unit = 0;
    reader.Get(unit);
    read[i] = static_cast<wchar_t>(unit);
  }
  // A string ends at its first terminator; a peer that leaves it out still gets one.
  read[actual] = L'\0';
  // Given to the caller even when the reader has failed, so that the memory has an owner to free
  // it.
  text = read;
  return !reader.Failed();
}

void WriteBstr(CNdrWriter& writer, BSTR text) {
  writer.PutPointer(text != nullptr, [&writer, text] {
    // The length comes from the BSTR itself, so embedded nulls travel and no terminator is sent:
    // "ab" goes out as 2, 4, 2 and two units.
    const UINT length = SysStringLen(text);
    writer.Put<DWORD>(length);
    writer.Put<DWORD>(length * 2);
    writer.Put<DWORD>(length);
    for (UINT i = 0; i < length; ++i) writer.Put<WORD>(static_cast<WORD>(text[i]));
  });
}

bool ReadBstr(CNdrReader& reader, BSTR& text) {
  text = nullptr;
  bool present = false;
  if (!reader.GetPointer(present)) return false;
  if (!present) return true;
  reader.Defer([&reader, &text] {
    DWORD maximum = 0;
    DWORD bytes = 0;
    DWORD length = 0;
    if (!reader.Get(maximum) || !reader.Get(bytes) || !reader.GetCount(length, sizeof(WORD)) || maximum != length)
      return reader.Fail();
    // Collected aside, so a BSTR is allocated only once every unit has arrived.
    std::wstring read(length, L'\0');
    for (DWORD i = 0; i < length; ++i) {
      WORD unit = 0;
      reader.Get(unit);
      read[i] = static_cast<wchar_t>(unit);
    }
    if (reader.Failed()) return false;
    // Tested after the units are consumed, so the reader stands at the next referent; text stays
    // null.
    if (bytes == kNullBstrBytes) return true;
    text = SysAllocStringLen(read.data(), length);
    return text != nullptr || reader.Fail();
  });
  return true;
}

namespace {

// A wireVARIANT's body, a VT_BYREF one's too: WriteVariant lets none through, WriteVariantRef does.
void WriteBody(CNdrWriter& writer, const VARIANT& value) {
  const VARTYPE vt = value.vt;
  writer.Align(8);
  // Taken after the alignment: the size patched in at the end counts from here.
  const std::size_t start = writer.Bytes().size();
  const std::size_t size = writer.Reserve32();
  writer.Put<DWORD>(0);
  writer.Put<USHORT>(vt);
  writer.Put<USHORT>(0);
  writer.Put<USHORT>(0);
  writer.Put<USHORT>(0);
  writer.Put<DWORD>(vt);  // the union's discriminant; each arm aligns itself
  // VT_BYREF goes first because it may be combined with VT_ARRAY. WriteVariantRef has already
  // refused a null referent, so the pointer is written as present.
  if ((vt & VT_BYREF) != 0) {
    const void* referent = value.byref;
    const VARTYPE base = vt & ~VT_BYREF;
    writer.PutPointer(true, [&writer, base, referent] { WriteReferent(writer, base, referent); });
  } else if ((vt & VT_ARRAY) != 0) {
    WriteArrayPointer(writer, vt & VT_TYPEMASK, value.parray);
  } else {
    WriteArm(writer, value);
  }
  // The size counts 8-byte units, rounded up, without the deferred referents. The header and
  // discriminant take 20 bytes, so a VT_I4 makes 24 and gives 3; an 8-byte scalar is aligned to
  // 24, ends at 32 and gives 4.
  writer.Patch32(size, static_cast<DWORD>((writer.Bytes().size() - start + 7) / 8));
}

void WriteVariantBody(CNdrWriter& writer, const void* context) {
  WriteBody(writer, *static_cast<const VARIANT*>(context));
}

// byRef: the body may be a VT_BYREF one's (an element of rgVarRef).
bool ReadBody(CNdrReader& reader, VARIANT& value, bool byRef) {
  DWORD size = 0;
  DWORD reserved = 0;
  VARTYPE vt = 0;
  USHORT reserved1 = 0, reserved2 = 0, reserved3 = 0;
  DWORD discriminant = 0;
  if (!reader.Align(8) || !reader.Get(size) || !reader.Get(reserved) || !reader.Get(vt) || !reader.Get(reserved1) ||
      !reader.Get(reserved2) || !reader.Get(reserved3) || !reader.Get(discriminant))
    return false;
  // Peers name an array's arm by the whole type or by VT_ARRAY (with VT_BYREF for a reference) alone.
  const bool isRef = (vt & VT_BYREF) != 0;
  // For VT_ARRAY | VT_I4 (0x2003) the discriminant may be 0x2003 or 0x2000; with VT_BYREF (0x6003)
  // it may be 0x6003 or 0x6000.
  const bool isArray = (vt & VT_ARRAY) != 0;
  if ((isRef && !byRef) || !automation::IsValidVariantType(vt) ||
      (discriminant != vt && !(isArray && discriminant == (VT_ARRAY | (vt & VT_BYREF)))))
    return reader.Fail();
  if (isRef) {
    // The referent is the VARIANT's from the start, so that its owner frees whatever was read of it.
    void* referent = CoTaskMemAlloc(ReferentBytes(vt));
    if (referent == nullptr) return reader.Fail();
    // Zeroed before the VARIANT points to it, so that clearing after a failure meets null pointers
    // and not stray bytes.
    std::memset(referent, 0, ReferentBytes(vt));
    value.vt = vt;
    value.byref = referent;
    bool present = false;
    if (!reader.GetPointer(present)) return false;
    if (!present) return reader.Fail();  // a reference to nothing
    const VARTYPE base = vt & ~VT_BYREF;
    reader.Defer([&reader, base, referent] { return ReadReferent(reader, base, referent); });
    return true;
  }
  if (!isArray) {
    // On failure the type stays VT_EMPTY, as ReadPointerTo set it. A BSTR or interface slot is
    // already null here and is filled by its deferred read.
    if (!ReadArm(reader, vt, value)) return false;
    value.vt = vt;  // after the value: a DECIMAL overlays the type field
    return true;
  }
  // The type can come first for an array: ReadArrayPointer nulls parray before its first read can
  // fail.
  value.vt = vt;
  return ReadArrayPointer(reader, value.parray);
}

bool ReadVariantBody(CNdrReader& reader, void* context) {
  return ReadBody(reader, *static_cast<VARIANT*>(context), false);
}

bool ReadVariantRefBody(CNdrReader& reader, void* context) {
  return ReadBody(reader, *static_cast<VARIANT*>(context), true);
}

bool ReadPointerTo(CNdrReader& reader, VARIANT& value, CNdrReader::ReadDeferred body) {
  // Before anything can fail, so the owner may clear the VARIANT in every case. Its address is
  // kept for the deferred body and must not change until the flush.
  VariantInit(&value);
  bool present = false;
  if (!reader.GetPointer(present)) return false;
  if (!present) return reader.Fail();  // a VARIANT is never null
  reader.Defer(body, &value);
  return true;
}

}  // namespace

void WriteVariant(CNdrWriter& writer, const VARIANT& value) {
  const VARTYPE vt = value.vt;
  if ((vt & VT_BYREF) != 0 || !automation::IsValidVariantType(vt)) {
    writer.SetError(DISP_E_BADVARTYPE);
    // A null pointer keeps the layout of what follows intact while the error is reported through
    // the writer.
    writer.Put<DWORD>(0);
    return;
  }
  writer.Put<DWORD>(writer.NextReferent());
  // Only the address is kept, so the VARIANT must live unchanged until the flush. The plain
  // function form spares a std::function for each VARIANT.
  writer.Defer(&WriteVariantBody, &value);
}

bool ReadVariant(CNdrReader& reader, VARIANT& value) { return ReadPointerTo(reader, value, &ReadVariantBody); }

void WriteVariantRef(CNdrWriter& writer, const VARIANT& value) {
  if ((value.vt & VT_BYREF) == 0) return WriteVariant(writer, value);
  if (!automation::IsValidVariantType(value.vt) || value.byref == nullptr) {
    // A null reference is reported as E_INVALIDARG even when the type is invalid too.
    writer.SetError(value.byref == nullptr ? E_INVALIDARG : DISP_E_BADVARTYPE);
    writer.Put<DWORD>(0);
    return;
  }
  writer.Put<DWORD>(writer.NextReferent());
  writer.Defer(&WriteVariantBody, &value);
}

bool ReadVariantRef(CNdrReader& reader, VARIANT& value) { return ReadPointerTo(reader, value, &ReadVariantRefBody); }

void EmptyVariantRef(VARIANT& value) {
  if ((value.vt & VT_BYREF) == 0) {
    VariantClear(&value);
  } else if (value.byref != nullptr) {
    // The type and the reference stay as they are; only the value behind them is released and
    // zeroed.
    EmptyReferent(value.vt & ~VT_BYREF, value.byref);
  }
}

void ClearVariantRef(VARIANT& value) {
  if ((value.vt & VT_BYREF) != 0) {
    // The contents go before the memory that holds them. This is only for references made by
    // ReadVariantRef, whose referent came from CoTaskMemAlloc.
    EmptyVariantRef(value);
    CoTaskMemFree(value.byref);
  }
  // For a reference this only resets the type, since VariantClear does not free what a VT_BYREF
  // points to.
  VariantClear(&value);
}

void TakeVariantRef(VARIANT& reference, VARIANT* value) {
  // Whatever value held before is overwritten, not released, so the caller must pass one that owns
  // nothing.
  VariantInit(value);
  const VARTYPE base = reference.vt & ~VT_BYREF;
  if ((reference.vt & VT_BYREF) == 0) {
    *value = reference;
    VariantInit(&reference);
    return;
  }
  if (base == VT_VARIANT) {
    *value = *reference.pvarVal;
  } else if (base == VT_DECIMAL) {
    value->decVal = *reference.pdecVal;
  } else {
    // A bitwise move: for VT_BYREF | VT_BSTR the string pointer is copied, value becomes VT_BSTR,
    // and the zeroing below leaves the reference with a null string.
    std::memcpy(&value->llVal, reference.byref, ReferentBytes(base));
  }
  if (base != VT_VARIANT) value->vt = base;  // after the value: a DECIMAL overlays the type field
  // Without this both would own the same string, array or interface. The referent's memory itself
  // remains for ClearVariantRef to free.
  std::memset(reference.byref, 0, ReferentBytes(base));
}

void WriteInterface(CNdrWriter& writer, IUnknown* object, REFIID iid) {
  std::vector<BYTE> objref;
  if (object != nullptr) {
    // Marshalled now and not when the referent is written, because the result decides whether the
    // pointer is null. Without a context, only a null object can be written without an error.
    const HRESULT hr = writer.objrefs != nullptr ? writer.objrefs->Marshal(object, iid, &objref) : E_UNEXPECTED;
    if (FAILED(hr)) {
      writer.SetError(hr);
      objref.clear();
    }
  }
  const bool present = !objref.empty();  // before the referent takes the bytes
  writer.PutPointer(present, [&writer, objref = std::move(objref)] { WriteInterfaceBytes(writer, objref); });
}

bool ReadInterface(CNdrReader& reader, REFIID iid, void** object) {
  *object = nullptr;
  bool present = false;
  if (!reader.GetPointer(present)) return false;
  if (!present) return true;
  // Copied because iid is a reference that may be gone when the deferred read runs.
  const IID wanted = iid;
  reader.Defer([&reader, wanted, object] {
    std::vector<BYTE> objref;
    if (!ReadInterfaceBytes(reader, &objref)) return false;
    if (reader.objrefs == nullptr) return reader.Fail();
    // The object slot was nulled on entry and is filled only here, so it must stay in place until
    // the flush.
    return reader.objrefs->Unmarshal(objref, wanted, object) || reader.Fail();
  });
  return true;
}

}  // namespace platform::dcom
