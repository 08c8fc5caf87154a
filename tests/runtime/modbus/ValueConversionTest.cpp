// Registers and bits to item values and back: formats, word swap, bit fields, strings and vectors.
#include <gtest/gtest.h>

#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "runtime/core/values/SafeArrayHolder.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelValueConversion.h"

namespace {

// Only these four fields are set here; tests that need a bit field, a string length or a vector
// set those on the returned copy.
SValueLayout Layout(LONG format, DWORD count, BOOL wordSwap = FALSE) {
  SValueLayout layout;
  layout.registerType = 4;
  layout.dataFormat = format;
  layout.registerCount = count;
  layout.wordSwap = wordSwap;
  return layout;
}

// The register count is derived: two DINT elements at two registers each span 4 registers. The
// lower bound of 1 differs from the usual 0, so a read that dropped it would show.
SValueLayout VectorLayout(LONG format, LONG elements, DWORD perValue) {
  SValueLayout layout = Layout(format, static_cast<DWORD>(elements) * perValue);
  layout.vector = 1;
  layout.lowerBound = 1;
  layout.elementCount = elements;
  return layout;
}

CComVariant Typed(double number, VARTYPE vt) {
  CComVariant value(number);
  EXPECT_EQ(value.ChangeType(vt), S_OK);
  return value;
}

CComVariant Read(const SValueLayout& layout, std::vector<WORD> registers) {
  CComVariant value;
  EXPECT_EQ(RegistersToValue(layout, registers.data(), &value), S_OK);
  return value;
}

// With a failure code as expected, the returned registers carry no meaning and the callers ignore
// them.
std::vector<WORD> Write(const SValueLayout& layout, const VARIANT& value, HRESULT expected = S_OK) {
  std::vector<WORD> registers;
  EXPECT_EQ(ValueToRegisters(layout, value, &registers), expected);
  return registers;
}

// The array starts at index 0 while VectorLayout asks for lower bound 1, so the successful writes
// also show that the client's own bound need not match the item's.
CComVariant Array(VARTYPE vt, std::vector<LONG> elements) {
  CSafeArrayHolder array;
  EXPECT_TRUE(array.CreateVector(vt, 0, static_cast<ULONG>(elements.size())));
  for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
    CComVariant element(elements[i]);
    EXPECT_EQ(element.ChangeType(vt), S_OK);
    // The value members of a VARIANT share one address, so a pointer to lVal serves VT_I2 and
    // VT_R4 elements as well.
    EXPECT_EQ(array.PutElement(&i, &element.lVal), S_OK);
  }
  CComVariant value;
  value.vt = static_cast<VARTYPE>(vt | VT_ARRAY);
  // The holder gives the array up and the variant frees it; without the detach both would own it.
  value.parray = array.Detach();
  return value;
}

TEST(ValueConversionTest, ScalarRegistersGiveTheFormatsValue) {
  // The first register is the low word: 2 * 65536 + 1 = 131073. Swapped, the first is the high
  // word: 1 * 65536 + 2 = 65538.
  EXPECT_EQ(Read(Layout(kFormatDint, 2), {0x0001, 0x0002}).lVal, 131073);
  EXPECT_EQ(Read(Layout(kFormatDint, 2, TRUE), {0x0001, 0x0002}).lVal, 65538);
  // 4294967295 does not fit a signed 32-bit VT_I4, but a double holds it exactly.
  const CComVariant udint = Read(Layout(kFormatUdint, 2), {0xFFFF, 0xFFFF});
  EXPECT_EQ(udint.vt, VT_R8);
  EXPECT_EQ(udint.dblVal, 4294967295.0);
  const CComVariant real = Read(Layout(kFormatReal, 2), {0x0000, 0x3FC0});  // 1.5f
  EXPECT_EQ(real.vt, VT_R4);
  EXPECT_EQ(real.fltVal, 1.5f);
  EXPECT_EQ(Read(Layout(kFormatInt, 1), {0xFFFE}).iVal, -2);
  EXPECT_EQ(Read(Layout(kFormatUint, 1), {0xFFFE}).uiVal, 0xFFFE);
  // The whole register counts, not just bit 0 or the low byte, which is zero here.
  EXPECT_EQ(Read(Layout(kFormatBool, 1), {0x0100}).boolVal, VARIANT_TRUE);
  CComVariant unknown;
  WORD r = 0;
  EXPECT_EQ(RegistersToValue(Layout(99, 1), &r, &unknown), E_FAIL);
}

TEST(ValueConversionTest, BitFieldsAreClampedAndNeverShiftPastTheRegister) {
  struct Case {
    WORD reg;
    BYTE number;
    BYTE count;
    DWORD expected;
  };
  // 0xABCD shifted right by 4 is 0xABC, and its low 8 bits are 0xBC. A bit number of 16 or more
  // gives 0, a count of 0 works as 1, and a count of 40 takes all 16 bits.
  const Case cases[] = {
      {0x0008, 3, 1, 1},  {0x0010, 3, 1, 0},   {0xABCD, 4, 8, 0xBC}, {0xFFFF, 16, 4, 0},
      {0xFFFF, 200, 4, 0}, {0x8000, 15, 0, 1}, {0xFFFF, 0, 40, 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BitFieldValue(c.reg, c.number, c.count), c.expected) << c.reg << " " << int(c.number);
  }
  SValueLayout layout = Layout(kFormatBool, 1);
  layout.bitField = TRUE;
  layout.bitNumber = 3;
  layout.bitCount = 1;
  EXPECT_EQ(Read(layout, {0x0008}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Read(layout, {0x0010}).boolVal, VARIANT_FALSE);
  layout.dataFormat = kFormatUdint;
  layout.registerCount = 2;
  layout.wordSwap = TRUE;  // the low register after the swap is r1
  layout.bitCount = 4;
  // 0x00F8 shifted right by 3 is 0x1F, and four bits of that are 0x0F. Without the swap the field
  // would come from the zero register.
  EXPECT_EQ(Read(layout, {0x0000, 0x00F8}).lVal, 0x0F);
}

TEST(ValueConversionTest, StringsUseTheHighByteFirstAndEndAtNul) {
  SValueLayout layout = Layout(kFormatString, 3);
  layout.dataLength = 5;
  EXPECT_STREQ(Read(layout, {0x4142, 0x4344, 0x4500}).bstrVal, L"ABCDE");
  EXPECT_STREQ(Read(layout, {0x4100, 0x4344, 0x4500}).bstrVal, L"A");
  // Byte 0xFF widens to 0xFFFF, not to 0x00FF.
  EXPECT_EQ(Read(layout, {0xFF41, 0, 0}).bstrVal[0], static_cast<wchar_t>(0xFFFF));

  layout.dataLength = 4;
  layout.registerCount = 2;
  // A short text is filled up with NULs to the full register count; a longer one is cut at
  // dataLength with no terminator, and a character that fits no byte goes out as 0xFF.
  EXPECT_EQ(Write(layout, CComVariant(L"AB")), (std::vector<WORD>{0x4142, 0x0000}));
  EXPECT_EQ(Write(layout, CComVariant(L"ABCDEF")), (std::vector<WORD>{0x4142, 0x4344}));
  EXPECT_EQ(Write(layout, CComVariant(L"\x263A")), (std::vector<WORD>{0xFF00, 0x0000}));
}

TEST(ValueConversionTest, ScalarValuesToRegisters) {
  CComVariant on(true);
  // TRUE sets all 16 bits of a register, whereas the coil below gets a plain 1.
  EXPECT_EQ(Write(Layout(kFormatBool, 1), on), std::vector<WORD>{0xFFFF});
  EXPECT_EQ(Write(Layout(kFormatDint, 2), Typed(0x00020001, VT_I4)), (std::vector<WORD>{0x0001, 0x0002}));
  EXPECT_EQ(Write(Layout(kFormatDint, 2, TRUE), Typed(0x00020001, VT_I4)), (std::vector<WORD>{0x0002, 0x0001}));
  EXPECT_EQ(Write(Layout(kFormatReal, 2), Typed(1.5, VT_R4)), (std::vector<WORD>{0x0000, 0x3FC0}));
  Write(Layout(kFormatDint, 2), Typed(1, VT_I2), E_FAIL);  // not the device type

  std::vector<LONG> bits;
  SValueLayout coil = Layout(kFormatBool, 1);
  coil.registerType = 0;
  EXPECT_EQ(ValueToBits(coil, on, &bits), S_OK);
  EXPECT_EQ(bits, std::vector<LONG>{1});
  coil.dataFormat = kFormatInt;
  EXPECT_EQ(ValueToBits(coil, on, &bits), E_FAIL);
}

TEST(ValueConversionTest, VectorsKeepBoundsAndCheckTheClientsElements) {
  const CComVariant dints = Read(VectorLayout(kFormatDint, 2, 2), {1, 0, 2, 0});
  ASSERT_EQ(dints.vt, VT_I4 | VT_ARRAY);
  LONG lower = 0;
  ASSERT_EQ(SafeArrayGetLBound(dints.parray, 1, &lower), S_OK);
  EXPECT_EQ(lower, 1);
  // With lower bound 1, index 2 is the second element, built from the registers {2, 0}.
  LONG index = 2;
  LONG second = 0;
  ASSERT_EQ(SafeArrayGetElement(dints.parray, &index, &second), S_OK);
  EXPECT_EQ(second, 2);

  const SValueLayout ints = VectorLayout(kFormatInt, 3, 1);
  EXPECT_EQ(Write(ints, Array(VT_I2, {1, 2, 3, 4})), (std::vector<WORD>{1, 2, 3}));  // only the item's length
  Write(ints, Array(VT_I2, {1, 2}), OPC_E_BADTYPE);                                   // never read past its end
  Write(ints, Array(VT_I4, {1, 2, 3}), OPC_E_BADTYPE);
  // A scalar for a vector item is a bad type, while a scalar of the wrong type for a scalar item
  // above gives E_FAIL.
  Write(ints, Typed(1, VT_I2), OPC_E_BADTYPE);
  EXPECT_EQ(Write(VectorLayout(kFormatReal, 1, 2), Array(VT_R4, {2})), (std::vector<WORD>{0x0000, 0x4000}));

  // A layout whose count cannot hold its elements is refused, not read past.
  SValueLayout broken = VectorLayout(kFormatDint, 4, 2);
  // Four DINT elements need 8 registers, but the layout now claims 2, which is also all that the
  // buffer below holds.
  broken.registerCount = 2;
  CComVariant value;
  const WORD registers[2] = {};
  EXPECT_EQ(RegistersToValue(broken, registers, &value), E_FAIL);
  Write(broken, Array(VT_I4, {1, 2, 3, 4}), E_FAIL);
}

}  // namespace
