/*
 * Takes values off the front of one message body by moving a single cursor. The failed state is
 * sticky: GetBytes refuses once it is set, so callers may test late. Strings pass through GetCount
 * first, which proves their units are present, and then through Decode, which checks nothing
 * itself.
 */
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
  // Dividing cannot overflow as count * minBytes could: with 10 bytes left and 2 per element, 5
  // passes and 6 fails.
  if (minBytes != 0 && count > Remaining() / minBytes) return Fail();
  return true;
}

bool CRpcReader::GetString(std::wstring& text, bool& isNull) {
  DWORD units = 0;
  text.clear();
  if (!GetCount(units, sizeof(WORD), true)) return false;
  isNull = units == kNullCount;
  if (isNull) return true;
  text.resize(units);
  // Surrogate pairs merge, so fewer characters than units may come out.
  text.resize(Decode(units, text.data()));
  return true;
}

std::size_t CRpcReader::Decode(DWORD units, wchar_t* text) {
  // The count was checked against what is left: every unit is there.
  const auto unitAt = [this](DWORD index) {
    WORD unit = 0;
    std::memcpy(&unit, data_ + std::size_t{index} * sizeof(WORD), sizeof(WORD));
    return unit;
  };
  std::size_t written = 0;
  for (DWORD i = 0; i < units; ++i) {
    const WORD unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const WORD low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        text[written++] = static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    text[written++] = static_cast<wchar_t>(unit);  // a lone surrogate stays as it came
  }
  data_ += std::size_t{units} * sizeof(WORD);
  return written;
}

bool CRpcReader::Enter() {
  if (depth_ >= kMaxDepth) return Fail();
  ++depth_;
  return true;
}

}  // namespace platform::rpc
