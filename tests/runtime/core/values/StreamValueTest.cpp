/*
 * Checks how a variant is turned into bytes for a data stream: the announced size, the exact image
 * and the behaviour with several threads. VariantDataSize says how large a buffer the caller
 * needs, and WriteStreamItemValue then fills it and returns the number of bytes written. Most
 * tests go through Image, which compares the two and guards against overruns.
 */
#include "runtime/core/values/StreamValue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/core/values/VariantUtils.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace quarnel::test {
namespace {

using Bytes = std::vector<BYTE>;

// The value's stream image; fails the test when it is not exactly VariantDataSize bytes.
Bytes Image(const VARIANT* value) {
  const DWORD size = VariantDataSize(value);
  // The 8 extra bytes of 0xCC act as a fence: a write past the announced size changes them. They
  // are cut off again before the image is returned.
  Bytes buffer(size + 8, 0xCC);
  EXPECT_EQ(WriteStreamItemValue(buffer.data(), value), size);
  EXPECT_EQ(Bytes(buffer.end() - 8, buffer.end()), Bytes(8, 0xCC)) << "written past the announced size";
  buffer.resize(size);
  return buffer;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Zeros(size_t count) { return Bytes(count, 0); }

struct SizeCase {
  const char* name;
  Var value;
  DWORD size;
};

class DataSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DataSizeTest, CountsTheStreamImage) {
  EXPECT_EQ(VariantDataSize(&GetParam().value), GetParam().size);
  EXPECT_EQ(Image(&GetParam().value).size(), GetParam().size);
}

Var ByRef() {
  // The target is static because the variant keeps its address after this function has returned.
  static LONG target = 5;
  Var value;
  value->vt = VT_BYREF | VT_I4;
  value->plVal = &target;
  return value;
}

Var VariantArray(ULONG count) {
  Var array;
  array->vt = VT_ARRAY | VT_VARIANT;
  array->parray = SafeArrayCreateVector(VT_VARIANT, 0, count);
  return array;
}

// A value starts with 16 bytes. Text adds a 4-byte length, 2 bytes per UTF-16 unit and a 2-byte
// terminator: "abc" gives 16 + 4 + 6 + 2 = 28, and so does the letter with a surrogate pair. An
// array adds a 24-byte header and its elements: ten reals give 16 + 24 + 80 = 120, three texts 40
// + 3 * 4 = 52 and two variants 40 + 2 * 16 = 72.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSizeTest,
    ::testing::Values(SizeCase{"ThreeCharacterText", Bstr(L"abc"), 28}, SizeCase{"I4", I4(1), 16},
                      SizeCase{"TenReals", R8Array(std::vector<double>(10, 1.0)), 120},
                      SizeCase{"EmptyText", Bstr(L""), 22}, SizeCase{"Empty", Empty(), 16},
                      SizeCase{"Decimal", Dec(false, 1, 0), 16}, SizeCase{"ByReference", ByRef(), 16},
                      SizeCase{"CharacterOutsideTheBmp", Bstr(L"a\U0001F600"), 28},
                      SizeCase{"ThreeTexts", BstrArray({L"a", L"bb", L"ccc"}), 52},
                      SizeCase{"TwoVariants", VariantArray(2), 72}, SizeCase{"NoElements", R8Array({}), 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamValueTest, NullTextHasNoCharacters) {
  Var text;
  text->vt = VT_BSTR;
  text->bstrVal = nullptr;
  // A null BSTR is written like an empty text, with length 0 and a terminator, so a reader cannot
  // tell them apart.
  EXPECT_EQ(Image(&text), Concat({{0x08, 0x00}, Zeros(14), Zeros(4), Zeros(2)}));
}

TEST(StreamValueTest, ScalarsByValueLittleEndian) {
  // The layout is a 2-byte type, 6 reserved bytes and an 8-byte value, lowest byte first.
  EXPECT_EQ(Image(&I4(0x12345678)), Concat({{0x03, 0x00}, Zeros(6), {0x78, 0x56, 0x34, 0x12}, Zeros(4)}));
  EXPECT_EQ(Image(&R8(1.0)), Concat({{0x05, 0x00}, Zeros(6), Zeros(6), {0xF0, 0x3F}}));
  EXPECT_EQ(Image(&Bool(true)), Concat({{0x0B, 0x00}, Zeros(6), {0xFF, 0xFF}, Zeros(6)}));
  // A decimal uses the reserved bytes too: scale 1, sign 0x80, the high part 7 and then the low
  // part 15.
  EXPECT_EQ(Image(&Dec(true, 15, 1, 7)),
            Concat({{0x0E, 0x00, 0x01, 0x80, 0x07, 0x00, 0x00, 0x00}, {0x0F}, Zeros(7)}));
}

TEST(StreamValueTest, StaleBytesOfTheValueFieldAreNotWritten) {
  Var value;
  // Fills all 8 value bytes before a 2-byte number overwrites the lowest two. The other six, and
  // the reserved word, must come out as zeros instead of leaking old memory.
  value->llVal = 0x1122334455667788;
  value->wReserved1 = 0xABCD;
  value->vt = VT_I2;
  value->iVal = -2;
  EXPECT_EQ(Image(&value), Concat({{0x02, 0x00}, Zeros(6), {0xFE, 0xFF}, Zeros(6)}));
}

TEST(StreamValueTest, PointersNeverReachTheStream) {
  CountingUnknown object;
  Var unknown;
  unknown->vt = VT_UNKNOWN;
  unknown->punkVal = &object;
  // The variant releases its reference when destroyed, so one is added for it. It is declared
  // after the object and therefore goes first.
  object.AddRef();
  EXPECT_EQ(Image(&unknown), Concat({{0x0D, 0x00}, Zeros(14)}));
  EXPECT_EQ(Image(&ByRef()), Concat({{0x03, 0x40}, Zeros(14)}));
}

TEST(StreamValueTest, TextAsUtf16WithLengthAndTerminator) {
  EXPECT_EQ(Image(&Bstr(L"AbC")),
            Concat({{0x08, 0x00}, Zeros(14), {0x06, 0x00, 0x00, 0x00}, {0x41, 0x00, 0x62, 0x00, 0x43, 0x00},
                    {0x00, 0x00}}));
  // One character outside the BMP becomes two UTF-16 units. The length counts bytes without the
  // terminator, hence 4.
  EXPECT_EQ(Image(&Bstr(L"\U0001F600")),
            Concat({{0x08, 0x00}, Zeros(14), {0x04, 0x00, 0x00, 0x00}, {0x3D, 0xD8, 0x00, 0xDE}, {0x00, 0x00}}));
}

TEST(StreamValueTest, RealArrayWithHeaderAndElementBytes) {
  const Var array = R8Array({1.5, -2.0}, 1);
  // The feature flags depend on how the array was created, so they are read from it rather than
  // assumed.
  const WORD features = array->parray->fFeatures;
  EXPECT_EQ(Image(&array),
            Concat({{0x05, 0x20},
                    Zeros(14),
                    {0x01, 0x00, static_cast<BYTE>(features), static_cast<BYTE>(features >> 8)},
                    {0x08, 0x00, 0x00, 0x00},
                    Zeros(4),
                    Zeros(4),
                    {0x02, 0x00, 0x00, 0x00},
                    {0x01, 0x00, 0x00, 0x00},
                    {0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
                    {0, 0, 0, 0, 0, 0, 0x00, 0xC0}}));
}

TEST(StreamValueTest, TextArrayElementsAreZerosOfTheirWireSize) {
  const Var array = BstrArray({L"a", L"b"});
  const Bytes image = Image(&array);
  ASSERT_EQ(image.size(), 48u);
  // The array header starts at offset 16. Offset 20 holds the element size, 4 on the wire whatever
  // the pointer size, and offset 32 the element count. From offset 40 the two elements are zeros,
  // as their strings are not streamed.
  EXPECT_EQ(Bytes(image.begin() + 20, image.begin() + 24), (Bytes{0x04, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(image.begin() + 32, image.begin() + 36), (Bytes{0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(image.begin() + 40, image.end()), Zeros(8));
}

// A cached value is streamed and compared by several deliveries at once: both only read it.
TEST(StreamValueTest, ManyThreadsMayStreamAndCompareOneValue) {
  const Var shared = BstrArray({L"a", L"b", L"c"});
  const Var other = BstrArray({L"a", L"b", L"c"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread writes to its own buffer; just the two arrays are shared.
      Bytes buffer(VariantDataSize(&shared));
      for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(VariantValuesEqual(&shared, &other));
        EXPECT_EQ(WriteStreamItemValue(buffer.data(), &shared), buffer.size());
      }
    });
  }
  // The threads hold references to local variables, so they have to finish before the test
  // returns.
  for (std::thread& thread : threads) thread.join();
}

TEST(StreamValueTest, NullArgumentsWriteNothing) {
  BYTE buffer[16] = {};
  EXPECT_EQ(VariantDataSize(nullptr), 0u);
  EXPECT_EQ(WriteStreamItemValue(buffer, nullptr), 0u);
  EXPECT_EQ(WriteStreamItemValue(nullptr, &I4(1)), 0u);
}

}  // namespace
}  // namespace quarnel::test
