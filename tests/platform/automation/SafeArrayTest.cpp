// SAFEARRAY: creation, bounds, locks, element ownership, copies and resizing.

#include <limits>

#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {
namespace {

// Destroys the array at the end of the test.
struct ArrayOwner {
  // May be null: SafeArrayDestroy accepts null with S_OK, so a failed creation adds no second
  // error here. A lock left behind makes the destroy fail, and with it the test.
  SAFEARRAY* array;
  ~ArrayOwner() { EXPECT_EQ(SafeArrayDestroy(array), S_OK); }
};

TEST(SafeArray, VectorHasItsShapeAndType) {
  struct Case {
    VARTYPE vt;
    UINT size;
    // Expected flags without FADF_HAVEVARTYPE, which the loop adds for every type.
    USHORT features;
  };
  const Case cases[] = {{VT_I1, 1, 0},
                        {VT_BOOL, 2, 0},
                        {VT_R4, 4, 0},
                        {VT_ERROR, 4, 0},
                        {VT_CY, 8, 0},
                        {VT_DATE, 8, 0},
                        {VT_DECIMAL, sizeof(DECIMAL), 0},
                        {VT_BSTR, sizeof(BSTR), FADF_BSTR},
                        {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN},
                        {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH},
                        {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT}};
  for (const Case& c : cases) {
    // Five elements from -2 end at -2 + 5 - 1 = 2. The negative lower bound shows that bounds are
    // signed.
    ArrayOwner owner{SafeArrayCreateVector(c.vt, -2, 5)};
    ASSERT_NE(owner.array, nullptr) << c.vt;
    EXPECT_EQ(SafeArrayGetDim(owner.array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(owner.array), c.size);
    EXPECT_EQ(owner.array->fFeatures, c.features | FADF_HAVEVARTYPE);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(owner.array, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(owner.array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(owner.array, 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, 2);
  }
}

// Each creation must return null rather than a partly built array. The vector from 2 with
// 0x7FFFFFFF elements would end at 2 + 0x7FFFFFFF - 1 = 0x80000000, one past the largest LONG.
TEST(SafeArray, RefusesBadCreations) {
  // These have no array element form here: 15 falls in the gap between VT_DECIMAL (14) and VT_I1
  // (16), and VT_ARRAY is a modifier, not an element type.
  for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(VT_RECORD), VARTYPE(15), VARTYPE(VT_ARRAY | VT_I4)})
    EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
  SAFEARRAYBOUND bound{1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
  // Upper bound beyond LONG, and element counts whose byte size overflows.
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 2, 0x7FFFFFFF), nullptr);
  // The element count alone is close to 2 to the power 93, more than 64 bits hold, so a product
  // taken without checks could wrap to a small size.
  SAFEARRAYBOUND huge[3] = {{0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
  // Starts as a non-null dummy, so the check below proves that the failing call itself stored
  // null.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayAllocDescriptor(0, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, EmptyVectorHasData) {
  ArrayOwner owner{SafeArrayCreateVector(VT_I4, 0, 0)};
  ASSERT_NE(owner.array, nullptr);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(owner.array, 1, &upper), S_OK);
  // With no elements the upper bound is 0 + 0 - 1 = -1, one below the lower bound. Loops from
  // lower to upper then run zero times.
  EXPECT_EQ(upper, -1);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(owner.array, &data), S_OK);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(SafeArrayUnaccessData(owner.array), S_OK);
}

TEST(SafeArray, BoundsAreChecked) {
  ArrayOwner owner{SafeArrayCreateVector(VT_I4, 10, 3)};
  LONG value = 0, bound = 0;
  // Valid indices are 10 to 12, so 9 and 13 are the nearest misses. The extremes test the
  // arithmetic: subtracting the lower bound 10 from the smallest LONG does not fit in 32 bits.
  for (LONG index : {9, 13, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}) {
    EXPECT_EQ(SafeArrayGetElement(owner.array, &index, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(SafeArrayPutElement(owner.array, &index, &value), DISP_E_BADINDEX) << index;
  }
  // Dimensions are numbered from 1, so 0 is as wrong as 2 is for a vector.
  EXPECT_EQ(SafeArrayGetLBound(owner.array, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(owner.array, 2, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(owner.array, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(owner.array->cLocks, 0u);  // failed element calls leave no lock behind
}

TEST(SafeArray, MultipleDimensionsVaryTheFirstFastest) {
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};  // dimension 1: 1..2, dimension 2: 0..2
  ArrayOwner owner{SafeArrayCreate(VT_I2, 2, bounds)};
  ASSERT_NE(owner.array, nullptr);
  EXPECT_EQ(owner.array->rgsabound[0].cElements, 3u);  // the descriptor lists the last dimension first
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(owner.array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(owner.array, 2, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 2);
  for (LONG j = 0; j < 3; ++j)
    for (LONG i = 1; i <= 2; ++i) {
      LONG indices[2] = {i, j};
      SHORT value = static_cast<SHORT>(10 * i + j);
      ASSERT_EQ(SafeArrayPutElement(owner.array, indices, &value), S_OK);
    }
  const SHORT* data = static_cast<const SHORT*>(owner.array->pvData);
  // The offset is (i - 1) + 2 * j. The value 21 belongs to i = 2, j = 1, so it lands at 1 + 2 = 3.
  const SHORT expected[6] = {10, 20, 11, 21, 12, 22};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], expected[k]) << k;
  // Only the second index is out of range, so each dimension has to be checked against its own
  // bounds.
  LONG indices[2] = {2, 3};
  SHORT value = 0;
  EXPECT_EQ(SafeArrayGetElement(owner.array, indices, &value), DISP_E_BADINDEX);
}

TEST(SafeArray, LockedArrayCannotBeDestroyed) {
  // No ArrayOwner here, because the test destroys the array itself once the locks are gone.
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  // SafeArrayAccessData already holds one lock, so the count is now 2. Both kinds share the
  // counter, and SafeArrayUnlock and SafeArrayUnaccessData each take one off, in either order.
  ASSERT_EQ(SafeArrayLock(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyData(array), DISP_E_ARRAYISLOCKED);
  SAFEARRAYBOUND bound{4, 0};
  EXPECT_EQ(SafeArrayRedim(array, &bound), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(array), S_OK);
  // One lock is left, so destruction is still refused.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  // An unlock at zero must fail without changing the count; if it wrapped below zero, the destroy
  // that follows would find the array locked.
  EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, StringElementsAreCopiedInAndOut) {
  ArrayOwner owner{SafeArrayCreateVector(VT_BSTR, 0, 2)};
  LONG index = 1;
  BSTR text = SysAllocString(L"value");
  // For strings the BSTR itself is passed, not its address as with numbers. Reading an element, by
  // contrast, takes the address of a BSTR.
  ASSERT_EQ(SafeArrayPutElement(owner.array, &index, text), S_OK);
  BSTR stored = static_cast<BSTR*>(owner.array->pvData)[1];
  EXPECT_NE(stored, text);
  EXPECT_EQ(Text(stored), L"value");
  ASSERT_EQ(SafeArrayPutElement(owner.array, &index, nullptr), S_OK);  // the old string is freed
  EXPECT_EQ(static_cast<BSTR*>(owner.array->pvData)[1], nullptr);
  ASSERT_EQ(SafeArrayPutElement(owner.array, &index, text), S_OK);
  // Receives a new string that the caller must free, separate from the one in the array.
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(owner.array, &index, &out), S_OK);
  EXPECT_NE(out, static_cast<BSTR*>(owner.array->pvData)[1]);
  EXPECT_EQ(Text(out), L"value");
  SysFreeString(out);
  SysFreeString(text);
}

TEST(SafeArray, VariantAndInterfaceElementsAreOwned) {
  // Declared outside the block so that it outlives both arrays and the Var, which release their
  // references when the block ends.
  CountingUnknown object;
  {
    ArrayOwner variants{SafeArrayCreateVector(VT_VARIANT, 0, 1)};
    ArrayOwner unknowns{SafeArrayCreateVector(VT_UNKNOWN, 0, 1)};
    LONG index = 0;
    // The Var will release the pointer on destruction, so the setter adds that reference first.
    Var value = Make(VT_UNKNOWN, [&object](VARIANT* v) { v->punkVal = &object; object.AddRef(); });
    ASSERT_EQ(SafeArrayPutElement(variants.array, &index, &value), S_OK);
    // Interface pointers, like strings, are passed directly and not by address.
    ASSERT_EQ(SafeArrayPutElement(unknowns.array, &index, static_cast<IUnknown*>(&object)), S_OK);
    // One reference each for the creator, value, the VARIANT array and the IUnknown array.
    EXPECT_EQ(object.references, 4u);
    VARIANT out;
    out.vt = VT_I4;  // the destination is overwritten, not cleared
    ASSERT_EQ(SafeArrayGetElement(variants.array, &index, &out), S_OK);
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(object.references, 5u);
    // out holds a reference of its own, and clearing it brings the count from 5 back to 4.
    VariantClear(&out);
    IUnknown* pointer = nullptr;
    ASSERT_EQ(SafeArrayGetElement(unknowns.array, &index, &pointer), S_OK);
    EXPECT_EQ(pointer, &object);
    // Reading the element added a reference for the caller. With it returned, the block's end
    // drops the remaining three holders and leaves 1.
    pointer->Release();
  }
  EXPECT_EQ(object.references, 1u);
}

TEST(SafeArray, CopyIsDeepAndKeepsTheType) {
  // The dimensions run 0..1 and 5..6, so the indices {1, 6} name the last element. A copy that
  // lost the lower bounds would not find it.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 5}};
  ArrayOwner source{SafeArrayCreate(VT_BSTR, 2, bounds)};
  LONG indices[2] = {1, 6};
  BSTR text = SysAllocString(L"deep");
  ASSERT_EQ(SafeArrayPutElement(source.array, indices, text), S_OK);
  SysFreeString(text);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(source.array, &copy), S_OK);
  // Takes ownership at once, so the copy is destroyed even if a later assertion ends the test.
  ArrayOwner owner{copy};
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  EXPECT_EQ(SafeArrayGetDim(copy), 2u);
  LONG lower = 0;
  EXPECT_EQ(SafeArrayGetLBound(copy, 2, &lower), S_OK);
  EXPECT_EQ(lower, 5);
  BSTR* original = nullptr;
  BSTR* copied = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(source.array, indices, reinterpret_cast<void**>(&original)), S_OK);
  ASSERT_EQ(SafeArrayPtrOfIndex(copy, indices, reinterpret_cast<void**>(&copied)), S_OK);
  // Distinct pointers matter because both arrays free their strings; a shared one would be freed
  // twice.
  EXPECT_NE(*copied, *original);
  EXPECT_EQ(Text(*copied), L"deep");

  // Copying a null array succeeds and must overwrite this dummy with null.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, CopyDataNeedsTheSameShape) {
  ArrayOwner source{SafeArrayCreateVector(VT_VARIANT, 0, 2)};
  ArrayOwner target{SafeArrayCreateVector(VT_VARIANT, 0, 2)};
  // Has two elements like the source but starts at 1, so equal counts alone are not enough: the
  // lower bounds must match too.
  ArrayOwner other{SafeArrayCreateVector(VT_VARIANT, 1, 2)};
  LONG index = 0;
  Var text = Bstr(L"one");
  ASSERT_EQ(SafeArrayPutElement(source.array, &index, &text), S_OK);
  ASSERT_EQ(SafeArrayPutElement(target.array, &index, &I4(9)), S_OK);
  EXPECT_EQ(SafeArrayCopyData(source.array, other.array), E_INVALIDARG);
  ASSERT_EQ(SafeArrayCopyData(source.array, target.array), S_OK);
  // SafeArrayGetElement overwrites its destination without clearing it, so out must be empty here
  // or its old content would leak.
  Var out;
  ASSERT_EQ(SafeArrayGetElement(target.array, &index, &out), S_OK);
  EXPECT_EQ(Text(out->bstrVal), L"one");
}

TEST(SafeArray, RedimChangesTheLastDimension) {
  ArrayOwner owner{SafeArrayCreateVector(VT_BSTR, 0, 3)};
  for (LONG i = 0; i < 3; ++i) {
    BSTR text = SysAllocString(L"x");
    ASSERT_EQ(SafeArrayPutElement(owner.array, &i, text), S_OK);
    SysFreeString(text);
  }
  SAFEARRAYBOUND smaller{1, 0};
  ASSERT_EQ(SafeArrayRedim(owner.array, &smaller), S_OK);  // the dropped strings are freed
  SAFEARRAYBOUND larger{4, 0};
  // Going from 3 elements to 1 and then to 4 must give null in the regrown slots, not the pointers
  // of strings already freed.
  ASSERT_EQ(SafeArrayRedim(owner.array, &larger), S_OK);
  // Read only after both resizes, because resizing may move the data block.
  const BSTR* data = static_cast<const BSTR*>(owner.array->pvData);
  EXPECT_EQ(Text(data[0]), L"x");
  EXPECT_EQ(data[1], nullptr);
  EXPECT_EQ(data[3], nullptr);

  // The matrix grows from 2 by 1 to 2 by 3. Dimension 1 varies fastest, so existing elements keep
  // their offsets when the last dimension changes, and {1, 2} lands at 1 + 2 * 2 = 5, the last of
  // six.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {1, 0}};
  ArrayOwner matrix{SafeArrayCreate(VT_I4, 2, bounds)};
  SAFEARRAYBOUND lastTwo{3, 0};
  ASSERT_EQ(SafeArrayRedim(matrix.array, &lastTwo), S_OK);
  LONG indices[2] = {1, 2};
  LONG value = 5;
  EXPECT_EQ(SafeArrayPutElement(matrix.array, indices, &value), S_OK);
}

TEST(SafeArray, InterfaceIdIsKept) {
  const GUID iid = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  SAFEARRAYBOUND bound{1, 0};
  // For VT_UNKNOWN the extra argument is the interface ID to record. The parameter is a non-const
  // pointer, hence the cast.
  ArrayOwner owner{SafeArrayCreateEx(VT_UNKNOWN, 1, &bound, const_cast<GUID*>(&iid))};
  ASSERT_NE(owner.array, nullptr);
  EXPECT_NE(owner.array->fFeatures & FADF_HAVEIID, 0);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(owner.array, &copy), S_OK);
  ArrayOwner copyOwner{copy};
  // Equal flags include FADF_HAVEIID, so the copy is marked as carrying an interface ID as well.
  EXPECT_EQ(copy->fFeatures, owner.array->fFeatures);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_UNKNOWN);
}

TEST(SafeArray, DescriptorBuiltByHand) {
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 1, &array), S_OK);
  // Four elements from 1, so the valid indices are 1 to 4. The bounds must be filled in before
  // SafeArrayAllocData, which works out the block size from them.
  array->rgsabound[0] = {4, 1};
  ASSERT_EQ(SafeArrayAllocData(array), S_OK);
  LONG index = 4;
  double value = 2.5;
  EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);

  ASSERT_EQ(SafeArrayAllocDescriptor(1, &array), S_OK);
  VARTYPE vt = VT_I4;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), E_INVALIDARG);  // nothing records the type
  // No data was allocated for this one, so only the descriptor is released.
  EXPECT_EQ(SafeArrayDestroyDescriptor(array), S_OK);
}

}  // namespace
}  // namespace quarnel::test
