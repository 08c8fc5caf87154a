// Decoding outside bytes: every malformed shape is refused before anything is allocated for it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rpc/Frame.h"
#include "platform/rpc/Marshal.h"

namespace {

using namespace platform::rpc;

// Each int becomes one byte, so wider fields are spelled out low byte first: {3, 0} is the 16-bit
// type VT_I4.
std::vector<BYTE> Bytes(std::initializer_list<int> values) { return std::vector<BYTE>(values.begin(), values.end()); }

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct MalformedCase {
  const char* name;
  std::vector<BYTE> bytes;
};

class MalformedVariantTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedVariantTest, IsRefused) {
  CRpcReader reader(GetParam().bytes.data(), GetParam().bytes.size());
  // No VariantInit comes first: ReadVariant itself must leave VT_EMPTY behind when it fails, even
  // on input without a single byte.
  VARIANT value;
  EXPECT_FALSE(ReadVariant(reader, value));
  EXPECT_EQ(value.vt, VT_EMPTY);
}

// Each level is a 12-byte array header whose only element is the VARIANT that follows, and the
// innermost is a VT_I4 of 0. A depth of 2 gives 2 * 12 + 6 = 30 bytes.
std::vector<BYTE> NestedArrays(int depth) {
  std::vector<BYTE> bytes;
  for (int i = 0; i < depth; ++i) {
    // VT_ARRAY | VT_VARIANT, one dimension of one element from 0.
    const BYTE level[] = {0x0C, 0x20, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), std::begin(level), std::end(level));
  }
  bytes.push_back(3);  // VT_I4
  bytes.push_back(0);
  for (int i = 0; i < 4; ++i) bytes.push_back(0);
  return bytes;
}

// Each case breaks one rule. ShortValue has two of the four bytes a VT_I4 needs, and the string
// claims 0x7FFFFFFF characters but brings one. In ElementsBeyondFrame, 2^31 * 2^31 elements of 4
// bytes make 2^64 bytes, which wraps to 0 in 64 bits, so a plain product would look small enough.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MalformedVariantTest,
    ::testing::Values(MalformedCase{"Empty", {}}, MalformedCase{"ShortValue", Bytes({3, 0, 1, 2})},
                      MalformedCase{"ByReference", Bytes({3, 0x40, 0, 0, 0, 0, 0, 0, 0, 0})},
                      MalformedCase{"Record", Bytes({36, 0})},
                      // An array type no VARIANT may hold: it could never be freed again.
                      MalformedCase{"PointerSizedArray", Bytes({37, 0x20, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5,
                                                                6, 7, 8})},
                      MalformedCase{"StringLongerThanFrame", Bytes({8, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0})},
                      MalformedCase{"TooManyDimensions", Bytes({3, 0x20, 9, 0})},
                      // Two dimensions of 2^31 elements each: far more than the bytes that follow.
                      MalformedCase{"ElementsBeyondFrame", Bytes({3, 0x20, 2, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0,
                                                                  0x80, 0, 0, 0, 0})},
                      MalformedCase{"NestedTooDeep", NestedArrays(kMaxDepth + 1)}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(MarshalTest, NestingWithinTheLimitIsRead) {
  // The innermost value is a VARIANT too, so kMaxDepth - 1 arrays make kMaxDepth nested VARIANTs.
  const std::vector<BYTE> bytes = NestedArrays(kMaxDepth - 1);
  CRpcReader reader(bytes.data(), bytes.size());
  VARIANT value;
  ASSERT_TRUE(ReadVariant(reader, value));
  EXPECT_TRUE(reader.AtEnd());
  VariantClear(&value);
}

TEST(MarshalTest, HeadersOutsideTheFormatAreRefused) {
  BYTE header[kHeaderBytes];
  SFrameHeader decoded;
  // A body of exactly kMaxBodyBytes is still accepted: the cap is inclusive.
  EncodeHeader({kMaxBodyBytes, EFrameKind::kRelease, 9}, header);
  EXPECT_TRUE(DecodeHeader(header, decoded));
  EXPECT_EQ(decoded.callId, 9u);
  // Pairs of a byte offset and the value written there.
  for (auto change : {std::make_pair(0, 0x00), std::make_pair(4, 0x01), std::make_pair(8, 0x00),
                      std::make_pair(8, 0x06), std::make_pair(10, 0x01)}) {
    // Encoded afresh each time, so that the one changed byte is the only reason for the refusal.
    EncodeHeader({kMaxBodyBytes, EFrameKind::kRelease, 9}, header);
    header[change.first] = static_cast<BYTE>(change.second);
    EXPECT_FALSE(DecodeHeader(header, decoded)) << "byte " << change.first;
  }
}

TEST(MarshalTest, StringsKeepCharactersOutsideTheBasicPlane) {
  CRpcWriter writer;
  writer.PutString(L"a\U0001F600b");
  // A 4-byte count and four UTF-16 units, as the character outside the basic plane takes two: 12
  // bytes.
  EXPECT_EQ(writer.Bytes().size(), 4u + 4 * 2);
  CRpcReader reader(writer.Bytes().data(), writer.Bytes().size());
  std::wstring text;
  bool isNull = true;
  ASSERT_TRUE(reader.GetString(text, isNull));
  EXPECT_FALSE(isNull);
  EXPECT_EQ(text, L"a\U0001F600b");
}

// The units as they come, read as a string and as a task string, which agree; units the message
// does not hold make both fail.
TEST(MarshalTest, StringUnitsDecodeAlikeIntoEitherString) {
  // The count is kept apart from the units so that it can claim more than there are. Surrogates
  // without a partner are kept as they are; in "high before another high" the first stays alone
  // and the second joins 0xDE00 to make U+1F600.
  const struct {
    const char* name;
    std::vector<WORD> units;
    DWORD count;
    const wchar_t* expected;  // null: the read fails
  } cases[] = {
      {"empty", {}, 0, L""},
      {"plain", {'a', 'b'}, 2, L"ab"},
      {"pair", {'a', 0xD83D, 0xDE00, 'b'}, 4, L"a\U0001F600b"},
      {"high at the end", {'a', 0xD83D}, 2, L"a\xD83D"},
      {"high before another high", {0xD83D, 0xD83D, 0xDE00}, 3, L"\xD83D\U0001F600"},
      {"lone low", {0xDE00, 'a'}, 2, L"\xDE00" L"a"},
      {"fewer units than counted", {'a', 'b'}, 3, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> bytes(sizeof(DWORD) + c.units.size() * sizeof(WORD));
    std::memcpy(bytes.data(), &c.count, sizeof(DWORD));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!c.units.empty()) std::memcpy(bytes.data() + sizeof(DWORD), c.units.data(), c.units.size() * sizeof(WORD));
    CRpcReader reader(bytes.data(), bytes.size());
    std::wstring text;
    bool isNull = true;
    EXPECT_EQ(reader.GetString(text, isNull), c.expected != nullptr) << c.name;
    // A second reader over the same bytes, because the first has already moved past them.
    CRpcReader taskReader(bytes.data(), bytes.size());
    wchar_t* taskText = nullptr;
    EXPECT_EQ(ReadTaskString(taskReader, taskText), c.expected != nullptr) << c.name;
    if (c.expected != nullptr) {
      EXPECT_FALSE(isNull) << c.name;
      EXPECT_EQ(text, c.expected) << c.name;
      ASSERT_NE(taskText, nullptr) << c.name;
      EXPECT_EQ(std::wstring(taskText), c.expected) << c.name;
      EXPECT_TRUE(reader.AtEnd() && taskReader.AtEnd()) << c.name;
    }
    // Runs for failed reads too, so ReadTaskString must then leave either null or a block that can
    // be freed.
    CoTaskMemFree(taskText);
  }
  const DWORD null = kNullCount;
  CRpcReader reader(reinterpret_cast<const BYTE*>(&null), sizeof(null));
  // Starts as a non-null pointer, so the null checked below must have been written by the read.
  wchar_t* taskText = reinterpret_cast<wchar_t*>(&reader);
  EXPECT_TRUE(ReadTaskString(reader, taskText));
  EXPECT_EQ(taskText, nullptr);
}

// A stub frees an empty array as one element (it is never null), so that element must be made.
TEST(MarshalTest, AnEmptyArrayHasOneEmptyElementToFree) {
  CRpcWriter writer;
  const wchar_t* none = nullptr;
  WriteArray<const wchar_t*>(writer, &none, 0);
  CRpcReader reader(writer.Bytes().data(), writer.Bytes().size());
  wchar_t** texts = nullptr;
  // Starts at 7 so that the 0 must come from ReadArray.
  DWORD count = 7;
  ASSERT_TRUE(ReadArray(reader, texts, count));
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(texts[0], nullptr);
  // Frees one element although the count is 0, as a stub does, which is why texts[0] has to exist
  // and be null.
  FreeArray(texts, 1);
}

}  // namespace
