/*
 * Turns one VARIANT into the flat byte image that a data stream carries. Describe examines the
 * value and yields a StreamImage; VariantDataSize answers that image's size, and
 * WriteStreamItemValue sends the same parts through a CStreamWriter that only moves forward. The
 * writer knows no end of its buffer, so a caller sizes the destination with VariantDataSize first
 * and keeps the value unchanged until it is written.
 */
#include "runtime/core/values/StreamValue.h"

#include <cstring>

#include "platform/automation/oleauto.h"
#include "runtime/core/values/SafeArrayHolder.h"

namespace {

constexpr DWORD kVariantImageSize = 16;
constexpr DWORD kStringLengthSize = 4;
constexpr DWORD kStringTerminatorSize = 2;
constexpr DWORD kArrayHeaderSize = 24;
constexpr char32_t kReplacementCharacter = 0xFFFD;

enum class ImageKind { kScalar, kString, kArray };

// What one value's image holds; VariantDataSize and WriteStreamItemValue share it so that the
// size announced is always the size written.
struct StreamImage {
  ImageKind kind = ImageKind::kScalar;
  DWORD textBytes = 0;
  // Borrowed from the described VARIANT, which must outlive the image; null when the VARIANT holds
  // no array.
  SAFEARRAY* array = nullptr;
  ULONG elementSize = 0;
  ULONG elementCount = 0;
  // True only if the elements are plain values and the array has data; otherwise zeros of the same
  // total length are written.
  bool copyElements = false;

  // Text "AB" takes 16 + 4 + 4 + 2 = 26 bytes, and three VT_I4 elements take 16 + 24 + 12 = 52.
  // The product cannot wrap, because Describe sets the count to 0 for larger arrays.
  DWORD Size() const {
    switch (kind) {
      case ImageKind::kString: return kVariantImageSize + kStringLengthSize + textBytes + kStringTerminatorSize;
      case ImageKind::kArray: return kVariantImageSize + kArrayHeaderSize + elementSize * elementCount;
      default: return kVariantImageSize;
    }
  }
};

// Bytes of the value field that a by-value scalar uses; 0 for pointer-typed values.
DWORD ScalarValueBytes(VARTYPE vt) {
  // The type is compared together with its flags, so VT_BYREF | VT_I4 falls to the default and its
  // address is not taken for a number.
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_ERROR: case VT_INT: case VT_UINT: case VT_HRESULT: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: case VT_FILETIME: return 8;
    default: return 0;
  }
}

// VT_DECIMAL is named apart because it does not fit the 8-byte value field, though its elements
// are plain bytes too.
bool IsValueElementType(VARTYPE vt) { return vt == VT_DECIMAL || ScalarValueBytes(vt) != 0; }

// Element size in the 32-bit image of elements that are not copied.
ULONG ZeroedElementSize(VARTYPE vt, ULONG cbElements) {
  switch (vt) {
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return 4;
    case VT_VARIANT: return 16;
    default: return cbElements;
  }
}

bool IsSurrogatePair(char32_t c) { return c > 0xFFFF && c <= 0x10FFFF; }

// Surrogate codes standing alone and codes above 0x10FFFF have no UTF-16 form.
bool IsEncodable(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Must count exactly what WriteUtf16Text writes. A code that cannot be encoded counts as 1, like
// the replacement character written for it; 'A' followed by U+1F600 gives 1 + 2 = 3 units.
DWORD Utf16Units(BSTR text) {
  DWORD units = 0;
  const UINT length = SysStringLen(text);
  for (UINT i = 0; i < length; ++i) units += IsSurrogatePair(static_cast<char32_t>(text[i])) ? 2 : 1;
  return units;
}

StreamImage Describe(const VARIANT* value) {
  StreamImage image;
  if (value->vt == VT_BSTR) {
    image.kind = ImageKind::kString;
    image.textBytes = Utf16Units(value->bstrVal) * 2;
  } else if ((value->vt & VT_ARRAY) && !(value->vt & VT_BYREF)) {
    image.kind = ImageKind::kArray;
    image.array = value->parray;
    // A null or dimensionless array keeps size and count 0, so just the 24-byte descriptor follows
    // the VARIANT.
    if (image.array != nullptr && image.array->cDims != 0) {
      const VARTYPE elementType = SafeArrayElementType(image.array);
      image.copyElements = IsValueElementType(elementType) && image.array->pvData != nullptr;
      image.elementSize =
          image.copyElements ? image.array->cbElements : ZeroedElementSize(elementType, image.array->cbElements);
      image.elementCount = image.array->rgsabound[0].cElements;
      // A value too large for a 32-bit stream is described as empty rather than cut.
      const ULONGLONG bytes = static_cast<ULONGLONG>(image.elementSize) * image.elementCount;
      // The limit is 0xFFFFFFD7: 0x20000000 elements of 8 bytes make 0x100000000, so the count
      // becomes 0.
      if (bytes > 0xFFFFFFFFull - kVariantImageSize - kArrayHeaderSize) image.elementCount = 0;
    }
  }
  return image;
}

class CStreamWriter {
 public:
  explicit CStreamWriter(BYTE* destination) : m_start(destination), m_next(destination) {}

  void Bytes(ULONGLONG value, DWORD count) {
    // Shifting puts the lowest byte first on any host: 0x1234 as a word becomes 34 12.
    for (DWORD i = 0; i < count; ++i) *m_next++ = static_cast<BYTE>(value >> (8 * i));
  }
  void Word(WORD value) { Bytes(value, 2); }
  void Dword(DWORD value) { Bytes(value, 4); }
  void Copy(const void* data, DWORD count) {
    std::memcpy(m_next, data, count);
    m_next += count;
  }
  void Zeros(DWORD count) {
    std::memset(m_next, 0, count);
    m_next += count;
  }
  DWORD Written() const { return static_cast<DWORD>(m_next - m_start); }

 private:
  BYTE* m_start;
  BYTE* m_next;
};

void WriteVariantImage(CStreamWriter& out, const VARIANT* value) {
  out.Word(value->vt);
  // A DECIMAL also occupies the reserved words, so it has its own layout: 2 + 1 + 1 + 4 + 8 = 16
  // bytes.
  if (value->vt == VT_DECIMAL) {
    const DECIMAL& decimal = value->decVal;
    out.Bytes(decimal.scale, 1);
    out.Bytes(decimal.sign, 1);
    out.Dword(decimal.Hi32);
    out.Bytes(decimal.Lo64, 8);
    return;
  }
  out.Zeros(6);
  const DWORD valueBytes = ScalarValueBytes(value->vt);
  out.Bytes(value->ullVal, valueBytes);
  // The rest of the union may hold leftovers of another member, so zeros fill the field up to 8
  // bytes.
  out.Zeros(8 - valueBytes);
}

void WriteUtf16Text(CStreamWriter& out, BSTR text) {
  const UINT length = SysStringLen(text);
  for (UINT i = 0; i < length; ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (!IsEncodable(c)) c = kReplacementCharacter;
    if (IsSurrogatePair(c)) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200
      // give 0xDE00.
      c -= 0x10000;
      out.Word(static_cast<WORD>(0xD800 + (c >> 10)));
      out.Word(static_cast<WORD>(0xDC00 + (c & 0x3FF)));
    } else {
      out.Word(static_cast<WORD>(c));
    }
  }
}

void WriteArrayImage(CStreamWriter& out, const StreamImage& image) {
  const SAFEARRAY* array = image.array;
  const DWORD dims = array == nullptr ? 0 : array->cDims;
  const DWORD features = array == nullptr ? 0 : array->fFeatures;
  // Two 16-bit fields in one write: one dimension with features 0x80 gives 0x00800001.
  out.Dword(dims | (features << 16));
  out.Dword(image.elementSize);
  out.Dword(0);  // lock count: the image describes an unlocked array
  out.Dword(0);  // data pointer
  out.Dword(image.elementCount);
  out.Dword(array == nullptr || array->cDims == 0 ? 0 : static_cast<DWORD>(array->rgsabound[0].lLbound));
  const DWORD dataBytes = image.elementSize * image.elementCount;
  // copyElements implies a non-null array with data, so no further test is needed before the copy.
  if (image.copyElements) {
    out.Copy(array->pvData, dataBytes);
  } else {
    out.Zeros(dataBytes);
  }
}

}  // namespace

DWORD VariantDataSize(const VARIANT* value) { return value == nullptr ? 0 : Describe(value).Size(); }

DWORD WriteStreamItemValue(BYTE* destination, const VARIANT* value) {
  if (destination == nullptr || value == nullptr) return 0;
  const StreamImage image = Describe(value);
  CStreamWriter out(destination);
  WriteVariantImage(out, value);
  if (image.kind == ImageKind::kString) {
    out.Dword(image.textBytes);
    WriteUtf16Text(out, value->bstrVal);
    // The terminator is not part of textBytes; Size adds it separately.
    out.Word(0);
  } else if (image.kind == ImageKind::kArray) {
    WriteArrayImage(out, image);
  }
  return out.Written();
}
