#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/kernel/system.h"

namespace {

constexpr DWORD kSystemFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

std::string SystemText(DWORD code, DWORD flags = kSystemFlags) {
  char buffer[1024] = {};
  const DWORD length = FormatMessageA(flags, nullptr, code, LOCALE_SYSTEM_DEFAULT, buffer, 1024, nullptr);
  EXPECT_EQ(length, std::string(buffer).size());
  return buffer;
}

TEST(FormatMessageTest, KnownCodesAnswerTheirEnglishTextWithTheLineEnd) {
  struct Case {
    HRESULT code;
    const char* text;
  };
  for (const Case& c : {
           Case{E_FAIL, "Unspecified error\r\n"},
           Case{E_INVALIDARG, "The parameter is incorrect.\r\n"},
           Case{E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
           Case{E_NOINTERFACE, "No such interface supported\r\n"},
           Case{DISP_E_TYPEMISMATCH, "Type mismatch.\r\n"},
           Case{CONNECT_E_NOCONNECTION, "There is no connection for this connection ID\r\n"},
           Case{REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
           Case{ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
           Case{ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore.\r\n"},
           Case{S_OK, "The operation completed successfully.\r\n"},
       }) {
    EXPECT_EQ(SystemText(static_cast<DWORD>(c.code)), c.text) << std::hex << c.code;
  }
}

// The Win32, COM, class-object, connection-point and automation codes that the server returns all
// have their system text.
TEST(FormatMessageTest, EveryGenericCodeHasAText) {
  const std::int64_t codes[] = {
      ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
      ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_FORMAT, ERROR_INVALID_DATA,
      ERROR_OUTOFMEMORY, ERROR_NOT_READY, ERROR_WRITE_FAULT, ERROR_READ_FAULT, ERROR_GEN_FAILURE,
      ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_NOT_SUPPORTED, ERROR_FILE_EXISTS, ERROR_INVALID_PARAMETER,
      ERROR_BROKEN_PIPE, ERROR_OPEN_FAILED, ERROR_BUFFER_OVERFLOW, ERROR_DISK_FULL, ERROR_CALL_NOT_IMPLEMENTED,
      ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME, ERROR_ALREADY_EXISTS, ERROR_MOD_NOT_FOUND, ERROR_BAD_PATHNAME,
      ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_DIRECTORY, ERROR_NOT_OWNER, ERROR_TOO_MANY_POSTS,
      ERROR_OPERATION_ABORTED, ERROR_IO_INCOMPLETE, ERROR_IO_PENDING, ERROR_NOACCESS, ERROR_CANTOPEN, ERROR_CANTREAD,
      ERROR_CANTWRITE, ERROR_REGISTRY_CORRUPT, ERROR_REGISTRY_IO_FAILED, ERROR_KEY_DELETED,
      ERROR_CHILD_MUST_BE_VOLATILE, ERROR_INVALID_FLAGS, ERROR_NO_UNICODE_TRANSLATION, ERROR_INVALID_WINDOW_HANDLE,
      ERROR_TIMEOUT, ERROR_DEVICE_NOT_CONNECTED, ERROR_NOT_FOUND, ERROR_SEM_TIMEOUT, ERROR_NOT_LOCKED,
      ERROR_BAD_UNIT, ERROR_COUNTER_TIMEOUT, ERROR_POSSIBLE_DEADLOCK, S_OK, S_FALSE, E_UNEXPECTED, E_NOTIMPL,
      E_NOINTERFACE, E_POINTER, E_HANDLE, E_ABORT, E_FAIL, E_ACCESSDENIED, E_OUTOFMEMORY, E_INVALIDARG, E_PENDING,
      CLASS_E_NOAGGREGATION, CLASS_E_CLASSNOTAVAILABLE, REGDB_E_READREGDB, REGDB_E_WRITEREGDB, REGDB_E_KEYMISSING,
      REGDB_E_INVALIDVALUE, REGDB_E_CLASSNOTREG, REGDB_E_IIDNOTREG, CO_E_NOTINITIALIZED, CO_E_ALREADYINITIALIZED,
      CO_E_CLASSSTRING, CO_E_APPNOTFOUND, CO_E_DLLNOTFOUND, CO_E_ERRORINDLL, CO_E_OBJNOTREG, CO_E_OBJISREG,
      CO_E_OBJNOTCONNECTED, CO_S_NOTALLINTERFACES, CO_E_SERVER_EXEC_FAILURE, CO_E_SERVER_STOPPING,
      RPC_E_CHANGED_MODE, RPC_E_DISCONNECTED, RPC_E_SERVERFAULT, RPC_E_CALL_REJECTED, RPC_E_TIMEOUT,
      SELFREG_E_TYPELIB, SELFREG_E_CLASS, TYPE_E_ELEMENTNOTFOUND, TYPE_E_LIBNOTREGISTERED, CONNECT_E_NOCONNECTION,
      CONNECT_E_ADVISELIMIT, CONNECT_E_CANNOTCONNECT, CONNECT_E_OVERRIDDEN, OLE_E_ADVISENOTSUPPORTED,
      OLE_E_NOCONNECTION, OLE_S_USEREG, DISP_E_UNKNOWNINTERFACE, DISP_E_MEMBERNOTFOUND, DISP_E_PARAMNOTFOUND,
      DISP_E_TYPEMISMATCH, DISP_E_UNKNOWNNAME, DISP_E_NONAMEDARGS, DISP_E_BADVARTYPE, DISP_E_EXCEPTION,
      DISP_E_OVERFLOW, DISP_E_BADINDEX, DISP_E_UNKNOWNLCID, DISP_E_ARRAYISLOCKED, DISP_E_BADPARAMCOUNT,
      DISP_E_PARAMNOTOPTIONAL, DISP_E_BADCALLEE, DISP_E_NOTACOLLECTION, DISP_E_DIVBYZERO};
  for (std::int64_t code : codes) {
    EXPECT_NE(SystemText(static_cast<DWORD>(code)), "") << std::hex << code;
  }
}

TEST(FormatMessageTest, CodesOfOtherMessageTablesHaveNoSystemText) {
  for (HRESULT code : {OPC_E_INVALIDHANDLE, OPC_E_BADTYPE, DB_E_NOTABLE, MakeHResult(0x8004FFFF), HRESULT{4711}}) {
    char buffer[64] = "untouched";
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(kSystemFlags, nullptr, static_cast<DWORD>(code), 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  }
}

TEST(FormatMessageTest, AllocatedBufferIsFreedWithLocalFree) {
  LPSTR text = nullptr;
  const DWORD length = FormatMessageA(kSystemFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                                      static_cast<DWORD>(E_POINTER), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 17u);
  EXPECT_STREQ(text, "Invalid pointer\r\n");
  EXPECT_EQ(LocalFree(text), nullptr);

  text = reinterpret_cast<LPSTR>(0x1);
  EXPECT_EQ(FormatMessageA(kSystemFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, static_cast<DWORD>(OPC_E_PUBLIC),
                           0, reinterpret_cast<LPSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(text, nullptr);
}

TEST(FormatMessageTest, SmallBufferAndUnsupportedSourcesFail) {
  char buffer[8];
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(kSystemFlags, nullptr, static_cast<DWORD>(E_FAIL), 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "text", 0, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FormatMessageA(kSystemFlags, nullptr, static_cast<DWORD>(E_FAIL), 0, nullptr, 8, nullptr), 0u);
}

TEST(FormatMessageTest, WidthDropsOrBreaksLines) {
  EXPECT_EQ(SystemText(static_cast<DWORD>(E_FAIL), kSystemFlags | FORMAT_MESSAGE_MAX_WIDTH_MASK), "Unspecified error");
  EXPECT_EQ(SystemText(ERROR_INSUFFICIENT_BUFFER, kSystemFlags | 20),
            "The data area passed\r\nto a system call is\r\ntoo small.\r\n");
}

}  // namespace
