#include "platform/rpc/RpcReader.h"

#include "platform/rpc/WireLimits.h"

namespace platform::rpc {

bool CRpcReader::GetBytes(void* data, std::size_t length) {
  if (failed_ || Remaining() < length) return Fail();
  if (length != 0) std::memcpy(data, data_, length);
  data_ += length;
  return true;
}

bool CRpcReader::GetCount(DWORD& count, std::size_t minBytes, bool nullable) {
  if (!Get(count)) return false;
  if (count == kNullCount) return nullable ? true : Fail();
  if (minBytes != 0 && count > Remaining() / minBytes) return Fail();
  return true;
}

bool CRpcReader::GetString(std::wstring& text, bool& isNull) {
  DWORD units = 0;
  text.clear();
  if (!GetCount(units, sizeof(WORD), true)) return false;
  isNull = units == kNullCount;
  if (isNull) return true;
  text.reserve(units);
  for (DWORD i = 0; i < units; ++i) {
    WORD unit = 0;
    Get(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      WORD low = 0;
      std::memcpy(&low, data_, sizeof(low));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        data_ += sizeof(low);
        ++i;
        text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        continue;
      }
    }
    text.push_back(static_cast<wchar_t>(unit));  // a lone surrogate stays as it came
  }
  return true;
}

bool CRpcReader::Enter() {
  if (depth_ >= kMaxDepth) return Fail();
  ++depth_;
  return true;
}

}  // namespace platform::rpc
