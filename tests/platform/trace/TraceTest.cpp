// Trace sources and messages: level filter, line contents, sinks, registration, many threads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/trace/trace.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {
namespace {

// Drives trace sources and messages through settings kept in a temporary registry and checks the
// lines that come out. A test writes the level and file with SetSettings, builds an OLathmere that
// reads them, and sends messages through BeginTrace, SetElement and TraceMsg. The lines are then
// read back from a TraceCapture, a file or standard error, and Split takes them apart where single
// fields matter. When settings change under an existing source, the tests call ReloadSettings
// rather than wait for it to notice.
constexpr const char* kKeyPath = "SOFTWARE\\Brevant\\Ardentis and Ardentis";
constexpr const wchar_t* kWideKeyPath = L"SOFTWARE\\Brevant\\Ardentis and Ardentis";
constexpr const char* kSettings = "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Trace";

class TraceTest : public ::testing::Test {
 protected:
  void SetSettings(DWORD level, const std::string& file) {
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level),
              ERROR_SUCCESS);
    // The size of a REG_SZ value includes its terminating null, so an empty file name is stored as
    // one byte.
    EXPECT_EQ(RegSetValueExA(key, "File", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                             static_cast<DWORD>(file.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The fields of a line: time, thread, level, source:line, then elements and text.
  struct Fields {
    std::string time, thread, level, source, rest;
  };
  // The first four fields are cut at whitespace, so none of them may contain a space; everything
  // after them is kept as it stands.
  static Fields Split(const std::string& line) {
    Fields fields;
    std::istringstream in(line);
    in >> fields.time >> fields.thread >> fields.level >> fields.source;
    // Drops the one separator that >> leaves behind, so that rest begins with the first element or
    // the text.
    in.get();
    std::getline(in, fields.rest);
    return fields;
  }
  // Checks the shape YYYY-MM-DDTHH:MM:SS.mmmZ by its length and five of its separators; the digits
  // are not looked at.
  static bool IsTime(const std::string& text) {
    return text.size() == 24 && text[4] == '-' && text[10] == 'T' && text[13] == ':' && text[19] == '.' &&
           text[23] == 'Z';
  }

  // The text goes in as an argument of %s and not as the format, so percent signs in it are plain
  // data. The answer is false when BeginTrace turns the level down, and TraceMsg is then not
  // called.
  static bool Trace(OLathmere& trace, WORD level, const wchar_t* text) {
    OTraceMsg message;
    if (!message.BeginTrace(&trace, level, "OPCComponent", 42)) return false;
    return message.TraceMsg(L"%s", text) != FALSE;
  }

  TempRegistry registry_;
  const char* elementNames_[1] = {"HRESULT"};
};

TEST_F(TraceTest, LevelFilterFollowsTheSettings) {
  TraceCapture capture;
  {
    // No settings exist yet, so the source works with its default level: 799 is dropped and 800 is
    // written.
    OLathmere defaults(kKeyPath, 1, elementNames_, nullptr);
    EXPECT_FALSE(Trace(defaults, 799, L"quiet"));
    EXPECT_TRUE(Trace(defaults, 800, L"transaction failed"));
  }
  SetSettings(200, "");
  OLathmere trace(kKeyPath, 1, elementNames_, nullptr);
  OTraceMsg message;
  EXPECT_FALSE(message.BeginTrace(&trace, 100, "OPCComponent", 1));
  // After a refused BeginTrace the message stays silent and answers FALSE, so a caller that
  // ignored the refusal still writes no line.
  EXPECT_FALSE(message.TraceMsg(L"%s", L"Entering IOPCServer::AddGroup"));
  EXPECT_TRUE(Trace(trace, 200, L"Leaving IOPCServer::AddGroup"));
  EXPECT_FALSE(message.BeginTrace(nullptr, 900, "x", 1));

  SetSettings(100, "");
  trace.ReloadSettings();
  EXPECT_TRUE(Trace(trace, 100, L"Entering IOPCServer::AddGroup"));

  const std::vector<std::string> lines = capture.Lines();
  // One line each for 800 under the default, 200 under level 200, and 100 after the reload; the
  // refused calls leave nothing.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("transaction failed"), std::string::npos);
  EXPECT_EQ(capture.Contains("quiet"), false);
}

TEST_F(TraceTest, LineHoldsTimeThreadLevelSourceElementsAndText) {
  SetSettings(0, "");
  OLathmere trace(kKeyPath, 1, elementNames_, nullptr);
  TraceCapture capture;
  OTraceMsg message;
  ASSERT_TRUE(message.BeginTrace(&trace, 200, "OPCComponent", 321));
  message.SetElement("HRESULT", "0x80004005");
  // The conversions inside the text must come out as typed, and the line break as a backslash and
  // an n, so that one message remains one line.
  ASSERT_TRUE(message.TraceMsg(L"%s", L"COPCGroup::_Read: 100% of \"%s%n\"\nnext line"));
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  const Fields fields = Split(lines[0]);
  EXPECT_TRUE(IsTime(fields.time)) << lines[0];
  // The thread field is the kernel's thread id, not the value of std::this_thread::get_id.
  EXPECT_EQ(fields.thread, std::to_string(gettid()));
  EXPECT_EQ(fields.level, "200");
  EXPECT_EQ(fields.source, "OPCComponent:321");
  EXPECT_EQ(fields.rest, "HRESULT=0x80004005 COPCGroup::_Read: 100% of \"%s%n\"\\nnext line");
}

TEST_F(TraceTest, FileSinkAppendsAndFallsBackToStandardError) {
  const std::string file = registry_.Path() + "/trace.log";
  SetSettings(100, file);
  const auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  {
    OLathmere trace(kKeyPath, 0, nullptr, nullptr);
    EXPECT_TRUE(Trace(trace, 100, L"first"));
    EXPECT_TRUE(Trace(trace, 150, L"second"));
    // Rotated by moving the file: the next settings read opens a new one.
    std::filesystem::rename(file, file + ".1");
    trace.ReloadSettings();
    EXPECT_TRUE(Trace(trace, 100, L"third"));
  }
  const std::string rotated = read(file + ".1");
  EXPECT_NE(rotated.find("first\n"), std::string::npos);
  EXPECT_NE(rotated.find("second\n"), std::string::npos);
  EXPECT_EQ(rotated.find("third"), std::string::npos);
  EXPECT_NE(read(file).find("third\n"), std::string::npos);

  // The folder does not exist, so the file cannot be opened. The message must still count as
  // written and turn up on standard error.
  SetSettings(100, registry_.Path() + "/missing/folder/trace.log");
  OLathmere unwritable(kKeyPath, 0, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Trace(unwritable, 100, L"to stderr"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("to stderr\n"), std::string::npos);
}

TEST_F(TraceTest, ManyThreadsTraceWholeLines) {
  SetSettings(0, "");
  OLathmere trace(kKeyPath, 1, elementNames_, nullptr);
  TraceCapture capture;
  constexpr int kThreads = 8;
  constexpr int kMessages = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The source is shared by all threads, while each message is local to one. The index t is
    // captured by value because the loop goes on changing it.
    threads.emplace_back([&trace, t] {
      for (int i = 0; i < kMessages; ++i) {
        OTraceMsg message;
        if (message.BeginTrace(&trace, 100, "Worker", t)) {
          message.SetElement("HRESULT", "0x00000000");
          message.TraceMsg(L"thread %d message %d end", t, i);
        }
      }
    });
  }
  // Joining first makes sure that all 8 * 200 = 1600 messages have been sent before the lines are
  // read.
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kMessages));
  // Holds the message number expected next from each thread. Lines of different threads may mix in
  // any order, but those of one thread must arrive in the order sent, so its third line has to say
  // message 2.
  std::vector<int> counts(kThreads, 0);
  for (const std::string& line : lines) {
    const Fields fields = Split(line);
    ASSERT_TRUE(IsTime(fields.time)) << line;
    ASSERT_EQ(fields.source.substr(0, 7), "Worker:") << line;
    const int t = std::stoi(fields.source.substr(7));
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    const std::string expected =
        "HRESULT=0x00000000 thread " + std::to_string(t) + " message " + std::to_string(counts[t]++) + " end";
    ASSERT_EQ(fields.rest, expected);
  }
}

TEST_F(TraceTest, RegisterWritesDefaultsAndUnregisterRemovesThem) {
  HKEY runtime = nullptr;
  // The parent key is made by the test, which lets the end show that Unregister takes away the
  // Trace key but leaves its parent.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &runtime, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(runtime);

  ASSERT_EQ(OLathmere::Register(kWideKeyPath, L"Quarnel", nullptr), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD level = 0;
  // The size goes in as the room in the buffer and comes back as the bytes stored, so it must be
  // set before the query.
  DWORD size = sizeof level;
  EXPECT_EQ(RegQueryValueExA(key, "Level", nullptr, nullptr, reinterpret_cast<BYTE*>(&level), &size), ERROR_SUCCESS);
  EXPECT_EQ(level, OLathmere::kDefaultLevel);
  RegCloseKey(key);

  // A setting changed by the administrator survives registering again.
  SetSettings(100, "/var/log/quarnel.log");
  ASSERT_EQ(OLathmere::Register(kWideKeyPath, L"Quarnel", nullptr), S_OK);
  OLathmere trace(kKeyPath, 0, nullptr, nullptr);
  EXPECT_TRUE(trace.IsWritten(100));
  EXPECT_EQ(trace.File(), "/var/log/quarnel.log");

  EXPECT_EQ(OLathmere::Unregister(nullptr), S_OK);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Marrowlog", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // With nothing left to remove, a second Unregister answers S_FALSE, which is still a success
  // code.
  EXPECT_EQ(OLathmere::Unregister(nullptr), S_FALSE);
  EXPECT_EQ(OLathmere::Register(nullptr, L"Quarnel", nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace quarnel::test
