#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/com/global.h"
#include "platform/kernel/system.h"

namespace {

TEST(GlobalMemoryTest, BlocksRecordSizeAndLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(10u, GlobalSize(block));
  auto* data = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(nullptr, data);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0, data[i]);
  std::memcpy(data, "abcdefghij", 10);
  EXPECT_EQ(data, GlobalLock(block));
  EXPECT_EQ(block, GlobalHandle(data));
  EXPECT_NE(FALSE, GlobalUnlock(block));  // still locked once
  EXPECT_EQ(FALSE, GlobalUnlock(block));
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
  EXPECT_EQ(FALSE, GlobalUnlock(block));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_LOCKED), GetLastError());

  HGLOBAL grown = GlobalReAlloc(block, 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(20u, GlobalSize(grown));
  auto* bytes = static_cast<char*>(GlobalLock(grown));
  EXPECT_EQ(0, std::memcmp(bytes, "abcdefghij", 10));
  EXPECT_EQ(0, bytes[19]);
  GlobalUnlock(grown);
  EXPECT_EQ(nullptr, GlobalFree(grown));
}

TEST(GlobalMemoryTest, UnknownHandlesAreRefused) {
  EXPECT_EQ(nullptr, GlobalFree(nullptr));
  int local = 0;
  HGLOBAL bogus = &local;
  EXPECT_EQ(bogus, GlobalFree(bogus));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(nullptr, GlobalLock(bogus));
  EXPECT_EQ(0u, GlobalSize(bogus));
  EXPECT_EQ(FALSE, GlobalUnlock(bogus));
  EXPECT_EQ(nullptr, GlobalHandle(bogus));
  EXPECT_EQ(nullptr, GlobalAlloc(0x8000, 4));  // unknown flag

  HGLOBAL fixed = GlobalAlloc(GPTR, 0);
  ASSERT_NE(nullptr, fixed);
  EXPECT_EQ(0u, GlobalSize(fixed));
  EXPECT_EQ(nullptr, GlobalFree(fixed));
  EXPECT_EQ(fixed, GlobalFree(fixed)) << "a second free is refused, not a double free";
}

TEST(ClipboardFormatTest, FixedIdsForTheSystemsFormats) {
  struct Case {
    const char* name;
    UINT id;
  };
  const Case cases[] = {
      {"OPCSTMFORMATDATA", 0xC000},
      {"OPCSTMFORMATDATATIME", 0xC001},
      {"OPCSTMFORMATWRITECOMPLETE", 0xC002},
      {"opcstmformatdata", 0xC000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id, RegisterClipboardFormatA(c.name)) << c.name;
  char name[64];
  EXPECT_EQ(20, GetClipboardFormatNameA(0xC001, name, sizeof(name)));
  EXPECT_STREQ("OPCSTMFORMATDATATIME", name);
  EXPECT_EQ(3, GetClipboardFormatNameA(0xC001, name, 4));  // truncated, terminated
  EXPECT_STREQ("OPC", name);
  EXPECT_EQ(0u, RegisterClipboardFormatA(nullptr));
  EXPECT_EQ(0u, RegisterClipboardFormatA(""));
}

TEST(ClipboardFormatTest, OtherNamesGetStableDistinctIds) {
  const UINT first = RegisterClipboardFormatA("Quarnel Test Format");
  EXPECT_GE(first, 0xC100u);
  EXPECT_EQ(first, RegisterClipboardFormatA("QUARNEL TEST FORMAT"));
  std::set<UINT> ids{first};
  for (int i = 0; i < 200; ++i) {
    const UINT id = RegisterClipboardFormatA(("name " + std::to_string(i)).c_str());
    EXPECT_GE(id, 0xC100u);
    EXPECT_LE(id, 0xFFFFu);
    ids.insert(id);
  }
  EXPECT_EQ(201u, ids.size());
}

}  // namespace
