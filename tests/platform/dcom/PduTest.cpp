// PDU headers and bind bodies, and the NDR primitives under them, against byte strings written
// out by hand from DCE 1.1 RPC.

#include <gtest/gtest.h>

#include "tests/platform/dcom/HexBytes.h"

#include <string>
#include <vector>

#include "platform/dcom/Pdu.h"

namespace platform::dcom {
namespace {

using test::Hex;

// The resolver's interface, as a bind proposes it.
constexpr SSyntax kResolver = {{0x99fcfec4, 0x5260, 0x101b, {0xbb, 0xcb, 0x00, 0xaa, 0x00, 0x21, 0x34, 0x7a}}, 0, 0};

// Each row is one 16-byte header, differing from a good one in the point its name gives. The data
// representation's first byte sets the byte order of the lengths and call id: 10 reads 1800 as 24,
// 00 reads 0018 as 24. In the last row 32 bytes cannot hold the 16-byte header, an 8-byte security
// trailer and 16 bytes of verifier.
TEST(PduTest, HeadersOfEitherByteOrderAndTheirRefusals) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    WORD fragLength;
    DWORD callId;
  } cases[] = {
      {"little-endian request", "05 00 00 03 10000000 1800 0000 07000000", true, 24, 7},
      {"big-endian request", "05 00 00 03 00000000 0018 0000 00000007", true, 24, 7},
      {"minor version 1", "05 01 0b 03 10000000 4800 0000 01000000", true, 72, 1},
      {"version 4", "04 00 00 03 10000000 1800 0000 07000000", false, 0, 0},
      {"minor version 2", "05 02 00 03 10000000 1800 0000 07000000", false, 0, 0},
      {"unknown type", "05 00 1e 03 10000000 1800 0000 07000000", false, 0, 0},
      {"EBCDIC characters", "05 00 00 03 11000000 1800 0000 07000000", false, 0, 0},
      {"VAX floats", "05 00 00 03 10010000 1800 0000 07000000", false, 0, 0},
      {"shorter than its header", "05 00 00 03 10000000 0f00 0000 07000000", false, 0, 0},
      {"verifier longer than the fragment", "05 00 00 03 10000000 2000 1000 07000000", false, 0, 0},
  };
  for (const Case& c : cases) {
    SPduHeader header;
    const std::vector<BYTE> bytes = Hex(c.bytes);
    // The decoder gets a bare pointer with no length, so a mistyped row has to stop here.
    ASSERT_EQ(bytes.size(), kPduHeaderBytes) << c.name;
    EXPECT_EQ(DecodePduHeader(bytes.data(), &header), c.valid) << c.name;
    // The zeros in a refused row are fillers and are never compared.
    if (!c.valid) continue;
    EXPECT_EQ(header.fragLength, c.fragLength) << c.name;
    EXPECT_EQ(header.callId, c.callId) << c.name;
  }
  // Every byte of the call id differs, so a wrong byte order shows: 0x01020304 must come out as
  // 04030201.
  SPduHeader header{EPduType::kBindAck, kPfcFirstFragment | kPfcLastFragment, false, 0x44, 0x10, 0x01020304};
  BYTE encoded[kPduHeaderBytes];
  EncodePduHeader(header, encoded);
  EXPECT_EQ(std::vector<BYTE>(encoded, encoded + kPduHeaderBytes), Hex("05 00 0c 03 10000000 4400 1000 04030201"));
}

TEST(PduTest, BindBodiesBothWays) {
  // max_xmit 5840, max_recv 5840, no group; one context: the resolver with NDR 2.0 and NDR64.
  const std::vector<BYTE> bind = Hex(
      "d016 d016 00000000 01 00 0000"
      "0000 02 00 c4fefc99 6052 1b10 bbcb00aa0021347a 0000 0000"
      "045d888a eb1c c911 9fe808002b104860 0200 0000"
      "33057171 babe 3749 8319b5dbef9ccc36 0100 0000");
  // The body is read and then written back from what was read, so a field lost or misplaced either
  // way breaks the final byte comparison.
  CNdrReader reader(bind.data(), bind.size());
  SBindBody body;
  ASSERT_TRUE(ReadBindBody(reader, &body));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(body.maxXmitFrag, 5840);
  ASSERT_EQ(body.contexts.size(), 1u);
  EXPECT_EQ(body.contexts[0].abstractSyntax, kResolver);
  ASSERT_EQ(body.contexts[0].transferSyntaxes.size(), 2u);
  EXPECT_EQ(body.contexts[0].transferSyntaxes[0], kNdr20);
  EXPECT_EQ(body.contexts[0].transferSyntaxes[1], kNdr64);
  CNdrWriter writer;
  WriteBindBody(writer, body);
  EXPECT_EQ(writer.Bytes(), bind);

  // The answer: secondary address "135" padded to 4, NDR 2.0 accepted, NDR64 refused.
  SBindAckBody ack{5840, 5840, 0x1234, "135",
                   {{kAcceptance, 0, kNdr20}, {kProviderRejection, kTransferSyntaxesNotSupported, SSyntax{}}}};
  CNdrWriter ackWriter;
  WriteBindAckBody(ackWriter, ack);
  // The address length 4 counts the terminating zero. The text therefore ends at offset 14, and
  // two zero bytes bring the result count to 16. The refused result still carries a full 20-byte
  // syntax, all zeros.
  const std::vector<BYTE> expected = Hex(
      "d016 d016 34120000 0400 31333500 0000 02 00 0000"
      "0000 0000 045d888a eb1c c911 9fe808002b104860 0200 0000"
      "0200 0200 00000000 0000 0000 0000000000000000 0000 0000");
  EXPECT_EQ(ackWriter.Bytes(), expected);
  // Reads the handwritten bytes, not the writer's output, so matching mistakes in reader and
  // writer cannot cancel out.
  CNdrReader ackReader(expected.data(), expected.size());
  SBindAckBody read;
  ASSERT_TRUE(ReadBindAckBody(ackReader, &read));
  EXPECT_EQ(read.secondaryAddress, "135");
  ASSERT_EQ(read.results.size(), 2u);
  EXPECT_EQ(read.results[1].reason, kTransferSyntaxesNotSupported);
}

// Counts in the body come from the peer and must be checked against the bytes that follow. The
// second body is refused although nothing is cut off, and the third has 4 of the 20 bytes a syntax
// takes.
TEST(PduTest, BindBodiesThatClaimMoreThanTheyHoldAreRefused) {
  const std::vector<std::string> cases = {
      // 255 contexts in 44 bytes.
      "d016 d016 00000000 ff 00 0000 0000 01 00 c4fefc99 6052 1b10 bbcb00aa0021347a 0000 0000",
      // A context with no transfer syntax.
      "d016 d016 00000000 01 00 0000 0000 00 00 c4fefc99 6052 1b10 bbcb00aa0021347a 0000 0000",
      // A transfer syntax cut short.
      "d016 d016 00000000 01 00 0000 0000 01 00 c4fefc99 6052 1b10 bbcb00aa0021347a 0000 0000 045d888a",
  };
  for (const std::string& text : cases) {
    const std::vector<BYTE> bytes = Hex(text);
    CNdrReader reader(bytes.data(), bytes.size());
    SBindBody body;
    EXPECT_FALSE(ReadBindBody(reader, &body)) << text;
  }
}

TEST(NdrTest, AlignmentReferentsAndTheOrderOfDeferredReferents) {
  CNdrWriter writer;
  // Each value is aligned to its own size: the WORD skips to offset 2, the ULONGLONG to 8, with
  // zeros in the gaps.
  writer.Put<BYTE>(1);
  writer.Put<WORD>(2);
  writer.Put<ULONGLONG>(3);
  // A structure of two pointers; the first one's referent holds a pointer of its own, whose
  // referent comes right after it, before the second pointer's referent.
  writer.PutPointer(true, [&writer] {
    // Runs only during the flush, so the inner pointer draws its id last: the outer two have
    // 0x00020000 and 0x00020004, this one 0x00020008.
    writer.Put<DWORD>(0xAAAAAAAA);
    writer.PutPointer(true, [&writer] { writer.Put<DWORD>(0xCCCCCCCC); });
  });
  writer.PutPointer(true, [&writer] { writer.Put<DWORD>(0xBBBBBBBB); });
  // A null pointer is a zero id with no referent, so it needs no callback.
  writer.PutPointer(false, nullptr);
  writer.FlushDeferred();
  EXPECT_EQ(writer.Bytes(), Hex("01 00 0200 00000000 0300000000000000"
                                "00000200 04000200 00000000"
                                "aaaaaaaa 08000200 cccccccc bbbbbbbb"));
}

TEST(NdrTest, ReaderChecksBoundsCountsAndDepth) {
  const std::vector<BYTE> bytes = Hex("01 00 0200 ffffff7f 0300000000000000");
  CNdrReader reader(bytes.data(), bytes.size());
  BYTE b = 0;
  WORD w = 0;
  DWORD count = 0;
  ULONGLONG q = 0;
  EXPECT_TRUE(reader.Get(b) && reader.Get(w));
  EXPECT_FALSE(reader.GetCount(count, 1));  // 2^31 elements in 8 bytes
  // A second reader takes the same four bytes as a plain DWORD: 0x7fffffff is refused as a count,
  // not as a value.
  CNdrReader again(bytes.data(), bytes.size());
  EXPECT_TRUE(again.Get(b) && again.Get(w) && again.Get(count) && again.Get(q));
  EXPECT_EQ(q, 3u);
  EXPECT_TRUE(again.AtEnd());
  EXPECT_FALSE(again.Get(b));

  const std::vector<BYTE> big = Hex("00000102 0304");
  CNdrReader bigEndian(big.data(), big.size(), true);
  // Read as little-endian, these would be 0x02010000 and 0x0403.
  DWORD value = 0;
  EXPECT_TRUE(bigEndian.Get(value) && bigEndian.Get(w));
  EXPECT_EQ(value, 0x102u);
  EXPECT_EQ(w, 0x304);

  // Referents nested deeper than the reader allows fail without exhausting the stack.
  CNdrReader deep(bytes.data(), bytes.size());
  // The callback captures itself by reference and defers itself again on each run, so the chain
  // has no end of its own.
  std::function<bool()> nest = [&deep, &nest] {
    deep.Defer(nest);
    return true;
  };
  deep.Defer(nest);
  // Every callback returns true, so the failure can only come from the reader's own depth limit.
  EXPECT_FALSE(deep.FlushDeferred());
  EXPECT_TRUE(deep.Failed());
}

}  // namespace
}  // namespace platform::dcom
