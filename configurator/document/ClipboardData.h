#pragma once
// Data a paste or a drop reads, by format name: the clipboard's, a drag's, or an offer of this
// process. Its bytes come from outside and are checked by whoever reads them.

#include <string>
#include <vector>

#include "platform/kernel/types.h"

class IClipboardData {
 public:
  virtual ~IClipboardData() = default;
  virtual std::vector<std::string> GetFormats() = 0;
  // False when the format is not offered or cannot be rendered.
  virtual bool GetData(const std::string& format, std::vector<BYTE>& bytes) = 0;
};
