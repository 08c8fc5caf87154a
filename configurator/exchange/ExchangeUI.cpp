#include "configurator/exchange/ExchangeUI.h"

namespace {

IExchangeUI* g_ui = nullptr;

}  // namespace

void SetExchangeUI(IExchangeUI* ui) { g_ui = ui; }

IExchangeUI* GetExchangeUI() { return g_ui; }

SCsvOptions CurrentCsvOptions() { return g_ui != nullptr ? g_ui->GetCsvOptions() : SCsvOptions(); }

char CsvOptionsDelimiter(const SCsvOptions& options) {
  switch (options.DelimiterType) {
    case 0:
      return '\t';
    case 2:
      // A character beyond ASCII has no one byte: its first would split other characters of the file.
      return options.Delimiter.empty() || static_cast<unsigned char>(options.Delimiter.front()) >= 0x80
                 ? ','
                 : options.Delimiter.front();
    default:
      return ',';
  }
}

std::string ExchangeQtFilter(const std::string& filter) {
  std::string entries;
  // "name\npattern\n" pairs up to an empty name.
  size_t at = 0;
  while (at < filter.size()) {
    const size_t nameEnd = filter.find('\n', at);
    if (nameEnd == std::string::npos || nameEnd == at) break;
    const size_t patternEnd = filter.find('\n', nameEnd + 1);
    if (patternEnd == std::string::npos) break;
    const std::string name = filter.substr(at, nameEnd - at);
    const std::string pattern = filter.substr(nameEnd + 1, patternEnd - nameEnd - 1);
    if (!entries.empty()) entries += ";;";
    // Qt takes the patterns from the name's parentheses.
    entries += name.find('(') == std::string::npos ? name + " (" + pattern + ")" : name;
    at = patternEnd + 1;
  }
  return entries;
}
