/*
 * Checks small helpers: counting out-of-memory results, converting flags and bits, classing
 * quality words and throwing the last Win32 error. The out-of-memory count is shared by all
 * threads and outlives a test, so those tests compare with a reading taken first.
 */
#include "runtime/core/util/CoreUtils.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/kernel/system.h"

namespace {

TEST(TrackOutOfMemoryTest, CountsOnlyOutOfMemory) {
  const ULONG before = GetOutOfMemoryCount();
  EXPECT_EQ(TrackOutOfMemory(E_FAIL), E_FAIL);
  EXPECT_EQ(TrackOutOfMemory(S_OK), S_OK);
  EXPECT_EQ(GetOutOfMemoryCount(), before);
  EXPECT_EQ(TrackOutOfMemory(E_OUTOFMEMORY), E_OUTOFMEMORY);
  EXPECT_EQ(GetOutOfMemoryCount(), before + 1);
}

TEST(TrackOutOfMemoryTest, CountsFromManyThreadsAtOnce) {
  const ULONG before = GetOutOfMemoryCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) TrackOutOfMemory(E_OUTOFMEMORY);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads times 1000 calls; an increment lost to a race would leave less than 4000.
  EXPECT_EQ(GetOutOfMemoryCount(), before + 4000);
}

TEST(SmallUtilitiesTest, FlagsBitsAndMinimum) {
  EXPECT_EQ(ToSFalse(TRUE), S_OK);
  EXPECT_EQ(ToSFalse(7), S_OK);
  EXPECT_EQ(ToSFalse(FALSE), S_FALSE);
  EXPECT_EQ(VariantBoolToInt(VARIANT_TRUE), 1);
  EXPECT_EQ(VariantBoolToInt(2), 1);
  EXPECT_EQ(VariantBoolToInt(VARIANT_FALSE), 0);
  // A signed comparison would take 0xFFFF as -1 and return it instead of 3.
  EXPECT_EQ(Min16(3, 0xFFFF), 3);
  EXPECT_EQ(Min16(0xFFFF, 0xFFFE), 0xFFFE);

  // 0x1234 is 0001 0010 0011 0100; read backwards it is 0010 1100 0100 1000, or 0x2C48.
  const struct {
    WORD in;
    WORD out;
  } reversals[] = {{0x0001, 0x8000}, {0x8000, 0x0001}, {0x00FF, 0xFF00}, {0x1234, 0x2C48}, {0xFFFF, 0xFFFF}, {0, 0}};
  for (const auto& r : reversals) EXPECT_EQ(ReverseBits16(r.in), r.out) << r.in;

  // Points at itself merely to start out non-null, so the reset is visible.
  void* handle = &handle;
  InitNullHandle(&handle);
  EXPECT_EQ(handle, nullptr);
}

TEST(QualityClassTest, ClassesByTheLowByte) {
  // The top two bits of the low byte decide: 00 bad, 01 uncertain, 11 good. 0x80 has 10 and
  // belongs to no class; 0x1C0 is good because the high byte is ignored.
  const struct {
    WORD quality;
    bool bad, uncertain, good;
  } cases[] = {{0x00, true, false, false},  {0x18, true, false, false},  {0x3F, true, false, false},
               {0x40, false, true, false},  {0x7F, false, true, false},  {0x80, false, false, false},
               {0xC0, false, false, true},  {0xD8, false, false, true},  {0x1C0, false, false, true},
               {0x140, false, true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsQualityBad(c.quality), c.bad) << c.quality;
    EXPECT_EQ(IsQualityUncertain(c.quality), c.uncertain) << c.quality;
    EXPECT_EQ(IsQualityGood(c.quality), c.good) << c.quality;
  }
}

TEST(RaiseLastWin32ErrorTest, ThrowsTheLastErrorAsHResult) {
  // A plain code is wrapped, so 2 becomes 0x80070002, while a value that is already a failure
  // HRESULT passes unchanged. Zero must become E_FAIL, or a success code would be thrown.
  const struct {
    DWORD lastError;
    HRESULT raised;
  } cases[] = {{ERROR_ACCESS_DENIED, E_ACCESSDENIED},
               {ERROR_FILE_NOT_FOUND, MakeHResult(0x80070002)},
               {0x8004000Eu, MakeHResult(0x8004000E)},
               {0, E_FAIL}};
  for (const auto& c : cases) {
    SetLastError(c.lastError);
    try {
      RaiseLastWin32Error();
      ADD_FAILURE() << "nothing raised";
    } catch (const CWin32Error& error) {
      EXPECT_EQ(error.Error(), c.raised) << c.lastError;
    }
  }
}

}  // namespace
