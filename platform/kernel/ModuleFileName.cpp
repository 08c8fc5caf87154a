// GetModuleFileName: the running program's path, read from /proc/self/exe.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "platform/kernel/system.h"

namespace {

// The program's path, or empty (with the last error set) when it cannot be read or the module is
// not the program itself.
std::string ProgramPath(HMODULE module) {
  if (module != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return {};
  }
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return {};
    }
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// As the platform: a buffer too small receives size-1 characters and a terminator, the call answers
// size and ERROR_INSUFFICIENT_BUFFER; otherwise the length without the terminator.
template <class Char, class Text>
DWORD CopyPath(const Text& path, Char* buffer, DWORD size) {
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
  std::copy_n(path.begin(), copied, buffer);
  buffer[copied] = Char{};
  if (copied < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(copied);
}

std::wstring Widen(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

template <class Char>
DWORD ModuleFileName(HMODULE module, Char* buffer, DWORD size) {
  if (buffer == nullptr && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string path = ProgramPath(module);
  if (path.empty()) return 0;
  if constexpr (std::is_same_v<Char, char>) {
    return CopyPath(path, buffer, size);
  } else {
    return CopyPath(Widen(path), buffer, size);
  }
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) { return ModuleFileName(module, buffer, size); }

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) { return ModuleFileName(module, buffer, size); }
