/*
 * Passes the elements of an OLE array one by one through the archive's variant format, Store and
 * Load keeping the same field order so that Load can check size and type before it creates an
 * array.
 */
#include "configurator/document/ArchiveOleSafeArray.h"

#include "configurator/database/OleException.h"

namespace {

// A string element sits in the array as a pointer, so its size is the pointer's, not the text's.
size_t ElementSize(VARTYPE element) { return element == VT_BSTR ? sizeof(BSTR) : CDataArchive::ScalarSize(element); }

}  // namespace

void CArchiveOleSafeArray::Store(CDataArchive& archive, const VARIANT& value) {
  SAFEARRAY* array = value.parray;
  LONG lower = 0;
  LONG upper = -1;
  if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) || lower != 0 ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)))
    throw COleException(DISP_E_TYPEMISMATCH);
  const VARTYPE element = value.vt & VT_TYPEMASK;
  // The upper bound is inclusive: 2 means three elements, -1 means none.
  const DWORD count = static_cast<DWORD>(upper + 1);
  archive.WriteDword(count);
  archive.WriteDword(SafeArrayGetElemsize(array));
  archive.WriteWord(value.vt);
  for (LONG index = 0; index < static_cast<LONG>(count); ++index) {
    CComVariant copy;
    if (FAILED(SafeArrayGetElement(array, &index, &copy.llVal))) throw COleException(DISP_E_TYPEMISMATCH);
    // Set only after the element has arrived; from here the variant's destructor frees a copied
    // string.
    copy.vt = element;
    archive.WriteVariant(copy);
  }
}

void CArchiveOleSafeArray::Load(CDataArchive& archive, VARIANT& value) {
  const VARTYPE type = value.vt;
  // Emptied before anything can throw, so the caller is not left with an array type and no valid
  // parray.
  value.vt = VT_EMPTY;
  const VARTYPE element = type & VT_TYPEMASK;
  const DWORD count = archive.ReadCount(2 + (element == VT_BSTR ? 4 : CDataArchive::ScalarSize(element)));
  const DWORD elementSize = archive.ReadDword();
  if (archive.ReadWord() != type || elementSize != ElementSize(element)) throw CDataArchive::CFormatError();
  if (count < 1) return;
  SAFEARRAY* array = SafeArrayCreateVector(element, 0, count);
  if (array == nullptr) throw CDataArchive::CFormatError();
  try {
    for (LONG index = 0; index < static_cast<LONG>(count); ++index) {
      CComVariant item;
      archive.ReadVariant(item);
      if (item.vt != element) throw CDataArchive::CFormatError();
      // SafeArrayPutElement takes a BSTR itself but the address of a scalar. It stores a copy, so
      // item still frees its own.
      void* source = element == VT_BSTR ? static_cast<void*>(item.bstrVal) : static_cast<void*>(&item.llVal);
      if (FAILED(SafeArrayPutElement(array, &index, source))) throw CDataArchive::CFormatError();
    }
  } catch (...) {
    SafeArrayDestroy(array);
    throw;
  }
  value.parray = array;
  value.vt = type;
}
