// Port names as the configuration stores them, mapped to device paths.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/serial/serial.h"

namespace platform::serial {
namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kDefaultDevice[] = "/dev/ttyS";

// The path mapped by the value valueName: ERROR_FILE_NOT_FOUND when there is no such key or value,
// ERROR_BAD_PATHNAME when the value is no absolute path, else the registry's error.
DWORD ReadMapping(const std::string& valueName, std::string& mapped) {
  mapped.clear();
  HKEY key = nullptr;
  if (const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortMapKey, 0, KEY_QUERY_VALUE, &key);
      opened != ERROR_SUCCESS) {
    return static_cast<DWORD>(opened);
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  LONG status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size);
  if (status == ERROR_SUCCESS) status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  mapped.assign(reinterpret_cast<const char*>(data.data()), std::min<std::size_t>(size, data.size()));
  mapped.resize(std::min(mapped.size(), mapped.find('\0')));
  return type == REG_SZ && !mapped.empty() && mapped.front() == '/' ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
}

}  // namespace

DWORD ResolvePortPath(const std::string& name, std::string& path) {
  path.clear();
  if (!name.empty() && name.front() == '/') {
    path = name;
    return ERROR_SUCCESS;
  }
  const std::string device = name.rfind(kDevicePrefix, 0) == 0 ? name.substr(sizeof kDevicePrefix - 1) : name;
  const std::string digits = device.size() > 3 ? device.substr(3) : std::string();
  const bool isComName = device.size() > 3 && device.size() <= 12 &&
                         std::toupper(static_cast<unsigned char>(device[0])) == 'C' &&
                         std::toupper(static_cast<unsigned char>(device[1])) == 'O' &&
                         std::toupper(static_cast<unsigned char>(device[2])) == 'M' && digits.front() != '0' &&
                         digits.find_first_not_of("0123456789") == std::string::npos;
  if (!isComName) return ERROR_FILE_NOT_FOUND;
  std::string mapped;
  const DWORD error = ReadMapping("COM" + digits, mapped);
  // Only a map that says nothing of the port gives the default; one that cannot be read gives its error.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    path = kDefaultDevice + std::to_string(std::stoul(digits) - 1);
    return ERROR_SUCCESS;
  }
  if (error == ERROR_SUCCESS) path = mapped;
  return error;
}

}  // namespace platform::serial
