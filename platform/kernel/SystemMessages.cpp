// FormatMessageA for system texts: the English texts of the Win32 errors and HRESULTs that the
// system returns. Codes of other message tables (OPC, OLE DB) have no system text.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/kernel/system.h"

namespace {

// Turns a system error code into its English text. FormatMessageA checks the flags, finds the text
// by binary search in a sorted constant table, lays it out for the requested line width, and then
// either copies it to the caller's buffer or returns it in a new block. Such a block belongs to
// the caller, who gives it back through LocalFree. The table never changes at run time, so lookups
// need no lock.
struct SystemMessage {
  DWORD code;
  // A string literal, so FindSystemMessage can hand out the pointer with nothing to copy or free.
  // It is stored without a line end, which Layout adds.
  const char* text;
};

// Win32 codes (HRESULTs of FACILITY_WIN32 are looked up by their code) and HRESULTs, in ascending
// order of code; every text is delivered with "\r\n" appended.
constexpr SystemMessage kSystemMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {20, "The system cannot find the device specified."},
    {21, "The device is not ready."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {158, "The segment is already unlocked."},
    {161, "The specified path is invalid."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {298, "Too many posts were made to a semaphore."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1004, "Invalid flags."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1015, "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or "
           "the system's memory image of the file is corrupted, or the file could not be recovered because the "
           "alternate copy or log was absent or corrupted."},
    {1016, "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
           "write out, or flush, one of the files that contain the system's image of the registry."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1021, "Cannot create a stable subkey under a volatile parent key."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1121, "A serial I/O operation completed because the timeout period expired. (The IOCTL_SERIAL_XOFF_COUNTER "
           "did not reach zero.)"},
    {1131, "A potential deadlock condition has been detected."},
    {1167, "The device is not connected."},
    {1168, "Element not found."},
    {1400, "Invalid window handle."},
    {1460, "This operation returned because the timeout period expired."},
    {0x00040000, "Use the registry database to provide the requested information"},
    {0x00040130, "Data has same FORMATETC"},
    {0x00080012, "Not all the requested interfaces were available"},
    {0x8000000A, "The data necessary to complete this operation is not yet available."},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80010001, "Call was rejected by callee."},
    {0x80010105, "The server threw an exception."},
    {0x80010106, "Cannot change thread mode after it is set."},
    {0x80010108, "The object invoked has disconnected from its clients."},
    {0x8001011F, "This operation returned because the timeout period expired."},
    {0x80020001, "Unknown interface."},
    {0x80020003, "Member not found."},
    {0x80020004, "Parameter not found."},
    {0x80020005, "Type mismatch."},
    {0x80020006, "Unknown name."},
    {0x80020007, "No named arguments."},
    {0x80020008, "Bad variable type."},
    {0x80020009, "Exception occurred."},
    {0x8002000A, "Out of present range."},
    {0x8002000B, "Invalid index."},
    {0x8002000C, "Unknown language."},
    {0x8002000D, "Memory is locked."},
    {0x8002000E, "Invalid number of parameters."},
    {0x8002000F, "Parameter not optional."},
    {0x80020010, "Invalid callee."},
    {0x80020011, "Does not support a collection."},
    {0x80020012, "Division by zero."},
    {0x8002801D, "Library not registered."},
    {0x8002802B, "Element not found."},
    {0x80030001, "Unable to perform requested operation."},
    {0x80030005, "Access Denied."},
    {0x80030008, "There is insufficient memory available to complete operation."},
    {0x80030009, "Invalid pointer error."},
    {0x8003001D, "A disk error occurred during a write operation."},
    {0x8003001E, "A disk error occurred during a read operation."},
    {0x80030057, "Invalid parameter error."},
    {0x80030070, "There is insufficient disk space to complete operation."},
    {0x80040003, "This implementation doesn't take advises"},
    {0x80040004, "There is no connection for this connection ID"},
    {0x80040064, "Invalid FORMATETC structure"},
    {0x80040065, "Invalid DVTARGETDEVICE structure"},
    {0x80040066, "Invalid STDGMEDIUM structure"},
    {0x80040067, "Invalid STATDATA structure"},
    {0x80040068, "Invalid lindex"},
    {0x80040069, "Invalid tymed"},
    {0x8004006A, "Invalid clipboard format"},
    {0x8004006B, "Invalid aspect(s)"},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
    {0x80040150, "Could not read key from registry"},
    {0x80040151, "Could not write key to registry"},
    {0x80040152, "Could not find the key in the registry"},
    {0x80040153, "Invalid value for registry"},
    {0x80040154, "Class not registered"},
    {0x80040155, "Interface not registered"},
    {0x800401F0, "CoInitialize has not been called."},
    {0x800401F1, "CoInitialize has already been called."},
    {0x800401F3, "Invalid class string"},
    {0x800401F5, "Application not found"},
    {0x800401F8, "DLL for class not found"},
    {0x800401F9, "Error in the DLL"},
    {0x800401FB, "Object is not registered"},
    {0x800401FC, "Object is already registered"},
    {0x800401FD, "Object is not connected to server"},
    // Connection-point codes; the self-registration codes share these values.
    {0x80040200, "There is no connection for this connection ID"},
    {0x80040201, "This implementation's limit for advisory connections has been reached"},
    {0x80040202, "Connection attempt failed"},
    {0x80040203, "Must use a derived interface to connect"},
    {0x80080005, "Server execution failed"},
    {0x80080008, "Object server is stopping when OLE service contacts it"},
};

// The binary search in FindSystemMessage needs this order, so an entry added in the wrong place
// stops the build instead of making some codes impossible to find. Codes compare as unsigned
// numbers, which puts the HRESULTs starting with 0x8 after all the Win32 codes. Two neighbours
// with equal codes would pass this check, and the search would then return the first of them.
static_assert(std::is_sorted(std::begin(kSystemMessages), std::end(kSystemMessages),
                             [](const SystemMessage& a, const SystemMessage& b) { return a.code < b.code; }));

// Returns null for a code without an entry.
const char* FindSystemMessage(DWORD code) {
  // Strips the wrapping from a Win32 error carried in an HRESULT, so both forms share one entry:
  // 0x80070005 becomes 5, "Access is denied." Other HRESULTs, such as 0x80004005, are searched
  // with their full value.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFF;  // HRESULT_FROM_WIN32
  const auto* found = std::lower_bound(std::begin(kSystemMessages), std::end(kSystemMessages), code,
                                       [](const SystemMessage& entry, DWORD value) { return entry.code < value; });
  // lower_bound gives the first entry not below the code, which need not be the code itself: 7 is
  // absent and lands on the entry for 8. Codes above the last entry give the end, which must be
  // ruled out before the entry is read.
  return found != std::end(kSystemMessages) && found->code == code ? found->text : nullptr;
}

// The width field: 0 keeps the text's own line end; FORMAT_MESSAGE_MAX_WIDTH_MASK drops it; any
// other width breaks lines at blanks so that no line is longer (a longer word stands on its own).
std::string Layout(std::string_view text, DWORD width) {
  // No wrapping is done here, so even a long text stays on one line.
  if (width == 0) return std::string(text) + "\r\n";
  if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) return std::string(text);
  std::string out;
  std::size_t lineLength = 0;
  while (!text.empty()) {
    // Without another blank, find returns npos, and the min turns that into the rest of the text
    // as the last word.
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    // The 1 counts the blank that would join the word to the line. For "Access is denied." at
    // width 10, "Access is" takes 9, and "denied." would make it 17, so the line breaks there. The
    // test for a started line keeps a word longer than the width from putting an empty line before
    // itself.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += "\r\n";
      lineLength = 0;
    } else if (lineLength > 0) {
      // Added only between words of the same line; at a break the line end takes the place of the
      // blank.
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    // Skips the word and the blank after it. The last word has no blank, so end + 1 would be one
    // past the size, and remove_prefix must not be given more than the size.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out + "\r\n";
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD messageId, DWORD /*languageId*/, LPSTR buffer,
                     DWORD size, void* /*arguments*/) {
  const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  // With this flag, buffer is really the address of the caller's pointer. Clearing it before the
  // other checks means that the caller finds null there after every later failure.
  if (allocate && buffer != nullptr) *reinterpret_cast<LPSTR*>(buffer) = nullptr;
  // Only the system table is served: a call must ask for it, and a format string supplied by the
  // caller is refused.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_FROM_STRING) != 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The texts are English whatever the language asked for, and none has inserts.
  const char* text = FindSystemMessage(messageId);
  if (text == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // The low byte of the flags is the line width, from 0 to 255, and 255 is the mask value that
  // Layout treats specially.
  const std::string message = Layout(text, flags & FORMAT_MESSAGE_MAX_WIDTH_MASK);
  if (allocate) {
    // When allocating, size is a minimum for the block and not a limit. Code 5 gives 17 characters
    // plus the line end, so 20 bytes with the terminator; a size of 64 makes the block 64 bytes.
    // It must come from malloc, because LocalFree passes it to free.
    auto* memory = static_cast<char*>(std::malloc(std::max<std::size_t>(message.size() + 1, size)));
    if (memory == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(memory, message.c_str(), message.size() + 1);
    *reinterpret_cast<LPSTR*>(buffer) = memory;
  } else {
    // The terminator must fit too: a message of 19 characters needs a size of 20. A buffer that is
    // too small is left untouched, with no shortened text in it.
    if (message.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, message.c_str(), message.size() + 1);
  }
  // The length without the terminator. No text in the table is empty, so 0 is returned only on
  // failure.
  return static_cast<DWORD>(message.size());
}

// Releases the blocks that FormatMessageA allocates, so memory from another allocator must not be
// passed in. Null is accepted, as free ignores it, and the null result is the platform's sign of
// success.
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
