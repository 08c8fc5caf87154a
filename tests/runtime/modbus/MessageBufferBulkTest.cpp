// Writes of many bytes at once, which the frame codec uses, against the byte-wise writes they stand for.

#include <gtest/gtest.h>

#include <vector>

#include "runtime/modbus/MessageBuffer.h"

namespace {

using Bytes = std::vector<BYTE>;

// Fills the buffer first and sets the position last, since each write moves it. The position may
// lie outside the content, as with -3 or 9 on four bytes.
CMessageBuffer Buffer(const Bytes& bytes, LONG position) {
  CMessageBuffer buffer(0, TRUE);
  for (BYTE b : bytes) buffer.WriteByte(b);
  buffer.SetPosition(position);
  return buffer;
}

Bytes Content(const CMessageBuffer& buffer) { return Bytes(buffer.Bytes().begin(), buffer.Bytes().end()); }

TEST(MessageBufferBulk, WriteBytesActsAsByteWiseWrites) {
  const Bytes start = {1, 2, 3, 4};
  const Bytes written = {0xA0, 0xA1, 0xA2};
  // Covers positions before, inside, at and past the end. At position 2 three bytes overwrite 3
  // and 4 and append the last, giving 1, 2, A0, A1, A2. A count of 0 must change neither content
  // nor position.
  for (LONG position : {-3, 0, 1, 2, 3, 4, 9}) {
    for (std::size_t count = 0; count <= written.size(); ++count) {
      CMessageBuffer expected = Buffer(start, position);
      for (std::size_t i = 0; i < count; ++i) expected.WriteByte(written[i]);
      CMessageBuffer actual = Buffer(start, position);
      actual.WriteBytes(std::span<const BYTE>(written).first(count));
      EXPECT_EQ(Content(actual), Content(expected)) << "position " << position << ", " << count << " bytes";
      EXPECT_EQ(actual.GetPosition(), expected.GetPosition()) << "position " << position << ", " << count << " bytes";
    }
  }
}

TEST(MessageBufferBulk, ExtendAppendsZerosToFillInPlace) {
  // The position is 0, yet the zeros go after the last byte: Extend works at the end of the
  // content and leaves the position there.
  CMessageBuffer buffer = Buffer({7, 8}, 0);
  const std::span<BYTE> added = buffer.Extend(3);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(Content(buffer), (Bytes{7, 8, 0, 0, 0}));
  // The span is a view of the buffer's own bytes, so writing through it changes the content
  // without another call.
  added[2] = 9;
  EXPECT_EQ(buffer.PeekByte(4), 9);
  EXPECT_TRUE(buffer.AtEnd());
}

TEST(MessageBufferBulk, CopyFromItselfReadsAndWritesAtTheSharedPosition) {
  CMessageBuffer buffer = Buffer({1, 2, 3, 4, 5}, 0);
  buffer.CopyFrom(buffer, 4);  // 1 read at 0 and written at 1, 3 at 2 and 3, 5 at 4 and appended; then the end
  EXPECT_EQ(Content(buffer), (Bytes{1, 1, 3, 3, 5, 5}));
  EXPECT_TRUE(buffer.AtEnd());
}

}  // namespace
