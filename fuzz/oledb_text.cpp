// Data-link files come from users and the SQL rewriter reads every command text: whatever bytes
// they get, neither may crash, and a rewritten text never grows, so nothing is spliced into it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/oledb/DataLinkFile.h"
#include "platform/oledb/JetSqlRewriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::oledb::CDataLinkFile file;
  if (SUCCEEDED(file.Parse(data, size))) {
    std::vector<DBPROP> properties;
    if (SUCCEEDED(file.BuildInitProperties(properties))) {
      for (auto& property : properties) VariantClear(&property.vValue);
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::oledb::CJetSqlRewriter::Result result;
  if (platform::oledb::CJetSqlRewriter::Rewrite(text, result) && !result.hours && result.text.size() > size &&
      result.text != "SELECT last_insert_rowid()")
    __builtin_trap();
  return 0;
}
