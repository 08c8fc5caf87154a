/*
 * Checks the rules of a growing byte buffer with one position that reads and writes share. Small
 * buffers are filled and rewound, then read, overwritten, copied or dumped, and the tests compare
 * the bytes, the size and the position afterwards. Reads and peeks outside the content give zero,
 * writes past the end append, and words follow the byte order chosen when the buffer is made.
 */
#include <gtest/gtest.h>

#include "runtime/modbus/MessageBuffer.h"

namespace {

// Rewinds after filling, because the writes leave the position at the end, where a read would
// fail.
CMessageBuffer Buffer(std::initializer_list<BYTE> bytes, BOOL bigEndian = TRUE) {
  CMessageBuffer buffer(static_cast<DWORD>(bytes.size()), bigEndian);
  for (BYTE b : bytes) buffer.WriteByte(b);
  buffer.Rewind();
  return buffer;
}

TEST(MessageBuffer, WriteOverwritesInsideAndAppendsAtTheEnd) {
  CMessageBuffer buffer = Buffer({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A});
  buffer.SetPosition(2);
  buffer.WriteByte(0x77);
  EXPECT_EQ(buffer.Size(), 6u);
  EXPECT_EQ(buffer.PeekByte(2), 0x77);
  EXPECT_EQ(buffer.GetPosition(), 3);
  buffer.SetPosition(6);
  buffer.WriteByte(0x88);
  EXPECT_EQ(buffer.Size(), 7u);
  EXPECT_TRUE(buffer.AtEnd());
  buffer.SetPosition(40);  // past the end: appends, never leaves a gap
  buffer.WriteByte(0x99);
  EXPECT_EQ(buffer.Size(), 8u);
  EXPECT_EQ(buffer.PeekByte(7), 0x99);
}

TEST(MessageBuffer, WordsFollowTheBufferByteOrder) {
  CMessageBuffer big = Buffer({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A});
  EXPECT_EQ(big.PeekWord(4), 0x000A);
  EXPECT_EQ(big.GetPosition(), 0);
  WORD word = 0;
  ASSERT_TRUE(big.ReadWord(word));
  EXPECT_EQ(word, 0x0103);
  EXPECT_EQ(big.GetPosition(), 2);

  CMessageBuffer little = Buffer({0x01, 0x03});
  EXPECT_EQ(little.PeekWord(0), 0x0103);
  CMessageBuffer reversed = Buffer({0x01, 0x03}, FALSE);
  EXPECT_EQ(reversed.PeekWord(0), 0x0301);
  // Clearing drops the bytes but keeps the byte order: 0x1234 is still stored low byte first, as
  // 34 12.
  reversed.Clear();
  reversed.WriteWord(0x1234);
  EXPECT_EQ(reversed.PeekByte(0), 0x34);
  EXPECT_EQ(reversed.PeekByte(1), 0x12);
}

TEST(MessageBuffer, ReadsOutsideTheContentGiveZeroAndDoNotMove) {
  CMessageBuffer buffer = Buffer({0xAB});
  // Starts as 0xFFFF to show that a failed read sets the result to 0. The single byte is not used
  // up and can still be read below.
  WORD word = 0xFFFF;
  EXPECT_FALSE(buffer.ReadWord(word));
  EXPECT_EQ(word, 0);
  EXPECT_EQ(buffer.GetPosition(), 0);
  BYTE byte = 0;
  EXPECT_TRUE(buffer.ReadByte(byte));
  EXPECT_EQ(byte, 0xAB);
  EXPECT_FALSE(buffer.ReadByte(byte));
  EXPECT_EQ(buffer.GetPosition(), 1);
  for (LONG index : {-1, 1, 1000}) EXPECT_EQ(buffer.PeekByte(index), 0) << index;
  EXPECT_EQ(buffer.PeekWord(0), 0);
  buffer.SetPosition(-5);
  EXPECT_FALSE(buffer.ReadByte(byte));
}

TEST(MessageBuffer, CopyFromAdvancesTheSourceAndStopsAtItsEnd) {
  CMessageBuffer source = Buffer({1, 2, 3});
  CMessageBuffer target(8, TRUE);
  target.CopyFrom(source, 0);
  target.CopyFrom(source, -3);
  EXPECT_EQ(target.Size(), 0u);
  target.CopyFrom(source, 2);
  EXPECT_EQ(source.GetPosition(), 2);
  // Only one byte is left in the source, so a request for ten copies that one and ends without an
  // error.
  target.CopyFrom(source, 10);
  EXPECT_EQ(target.Size(), 3u);
  EXPECT_EQ(target.PeekByte(2), 3);
}

TEST(MessageBuffer, HexDump) {
  EXPECT_EQ(CMessageBuffer(0, TRUE).HexDump(), L"0: ");
  EXPECT_EQ(Buffer({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}).HexDump(), L"6: 01 03 00 00 00 01");
  EXPECT_EQ(Buffer({0xAB, 0xff}).HexDump(), L"2: ab ff");
}

TEST(MessageBuffer, ClearEmptiesAndRewinds) {
  CMessageBuffer buffer = Buffer({1, 2, 3});
  buffer.SetPosition(2);
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.GetPosition(), 0);
  EXPECT_TRUE(buffer.AtEnd());
}

}  // namespace
