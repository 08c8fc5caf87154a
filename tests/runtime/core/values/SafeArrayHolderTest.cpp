/*
 * Checks the owning wrapper around a SAFEARRAY and the free functions that report an array's
 * element type, count and byte size. The holder creates or attaches an array, and gives it up by
 * destroying or detaching it.
 */
#include "runtime/core/values/SafeArrayHolder.h"

#include <gtest/gtest.h>

#include "platform/automation/oleauto.h"

namespace {

TEST(SafeArrayHolderTest, CreatesDescribesAndDestroysAVector) {
  CSafeArrayHolder holder;
  // The lower bound is 2 and the length 3, so the upper bound is 2 + 3 - 1 = 4 and the data takes
  // 3 * 8 = 24 bytes.
  ASSERT_TRUE(holder.CreateVector(VT_R8, 2, 3));
  EXPECT_EQ(holder.GetDim(), 1u);
  EXPECT_EQ(holder.GetElemsize(), sizeof(double));
  LONG bound = 0;
  EXPECT_EQ(holder.GetLBound(1, &bound), S_OK);
  EXPECT_EQ(bound, 2);
  EXPECT_EQ(holder.GetUBound(1, &bound), S_OK);
  EXPECT_EQ(bound, 4);
  EXPECT_EQ(holder.ElementType(), VT_R8);
  EXPECT_EQ(holder.ElementCount(), 3u);
  EXPECT_EQ(holder.ByteSize(), 24u);

  double value = 2.5;
  // Indexes count from the lower bound: index 3 is the second element, found at offset 1 in the
  // raw data.
  LONG index = 3;
  EXPECT_EQ(holder.PutElement(&index, &value), S_OK);
  void* data = nullptr;
  ASSERT_EQ(holder.AccessData(&data), S_OK);
  EXPECT_EQ(static_cast<double*>(data)[1], 2.5);
  EXPECT_EQ(holder.UnaccessData(), S_OK);

  EXPECT_EQ(holder.Destroy(), S_OK);
  EXPECT_EQ(holder.Get(), nullptr);
  // Destroying an empty holder succeeds.
  EXPECT_EQ(holder.Destroy(), S_OK);
}

TEST(SafeArrayHolderTest, DestroyOfALockedArrayKeepsIt) {
  CSafeArrayHolder holder;
  ASSERT_TRUE(holder.CreateVector(VT_I4, 0, 1));
  void* data = nullptr;
  ASSERT_EQ(holder.AccessData(&data), S_OK);
  // Accessing the data locks the array. The holder has to keep the pointer when destruction fails,
  // or the array could never be freed.
  EXPECT_EQ(holder.Destroy(), DISP_E_ARRAYISLOCKED);
  EXPECT_NE(holder.Get(), nullptr);
  holder.UnaccessData();
  EXPECT_EQ(holder.Destroy(), S_OK);
}

TEST(SafeArrayHolderTest, AttachAndDetachNeverDestroy) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  CSafeArrayHolder holder;
  holder.Attach(array);
  EXPECT_EQ(holder.ElementType(), VT_BSTR);
  EXPECT_EQ(holder.Detach(), array);
  EXPECT_EQ(holder.Get(), nullptr);
  // Detach returned ownership, so the test destroys the array itself.
  SafeArrayDestroy(array);
}

TEST(SafeArrayFactsTest, ElementTypeCountAndSize) {
  // A bound is the element count and then the lower bound: 3 * 4 = 12 elements of 2 bytes make 24.
  SAFEARRAYBOUND bounds[2] = {{3, 0}, {4, 1}};
  SAFEARRAY* matrix = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(SafeArrayElementCount(matrix), 12u);
  EXPECT_EQ(SafeArrayByteSize(matrix), 24u);
  SafeArrayDestroy(matrix);

  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  EXPECT_EQ(SafeArrayElementType(variants), VT_VARIANT);
  EXPECT_EQ(SafeArrayElementCount(variants), 0u);
  SafeArrayDestroy(variants);

  EXPECT_EQ(SafeArrayElementType(nullptr), VT_EMPTY);
  EXPECT_EQ(SafeArrayElementCount(nullptr), 0u);
}

}  // namespace
