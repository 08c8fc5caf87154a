/*
 * Turns the find options, histories and ticks into lists of strings and back, with two helpers
 * that move such a list to and from one registry value. Load and Save each open the key for the
 * length of one call and return without effect when that fails. Load changes only what a
 * well-formed value covers, so everything else keeps its present state, and the kinds must already
 * be in the caller's list. Load parses the text that Save builds, so a change of format has to be
 * made in both.
 */
#include "configurator/document/FindSettings.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/registry/registry.h"

namespace {

// The strings of a REG_MULTI_SZ value, empty ones dropped; false when it is absent or malformed.
bool ReadStrings(HKEY key, const char* name, std::vector<std::string>& strings) {
  strings.clear();
  std::vector<BYTE> buffer(CFindSettings::kValueSize);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size());
  // A value longer than the buffer makes the query fail, so it counts as absent and is not read in
  // part.
  if (RegQueryValueExA(key, name, nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS) return false;
  // The length is tested first because the two looks at the end need at least two bytes.
  if (type != REG_MULTI_SZ || size < 2 || buffer[size - 1] != 0 || buffer[size - 2] != 0) return false;
  std::string current;
  for (DWORD i = 0; i < size; ++i) {
    if (buffer[i] != 0) {
      current += static_cast<char>(buffer[i]);
    } else if (!current.empty()) {
      strings.push_back(current);
      current.clear();
    }
  }
  return true;
}

// Strings that do not fit are left out; one more NUL ends the value.
void WriteStrings(HKEY key, const char* name, const std::vector<std::string>& strings) {
  std::vector<BYTE> buffer;
  for (const std::string& text : strings) {
    // One byte stays free for the closing NUL: in an empty buffer a text of 8190 bytes still fits
    // (8190 + 1 < 8192), one of 8191 does not. The loop goes on, as a shorter string may still
    // fit.
    if (buffer.size() + text.size() + 1 >= CFindSettings::kValueSize) continue;
    buffer.insert(buffer.end(), text.begin(), text.end());
    buffer.push_back(0);
  }
  buffer.push_back(0);
  RegSetValueExA(key, name, 0, REG_MULTI_SZ, buffer.data(), static_cast<DWORD>(buffer.size()));
}

void LoadHistory(HKEY key, const char* name, CSearchStringList& history) {
  std::vector<std::string> strings;
  if (!ReadStrings(key, name, strings)) return;
  history.RemoveAll();
  // Added last to first, the reverse of the order in which Save writes the strings.
  for (auto text = strings.rbegin(); text != strings.rend(); ++text) history.AddString(*text);
}

class CFindKey {
 public:
  CFindKey() {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, CFindSettings::kKeyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &m_key, nullptr) != ERROR_SUCCESS)
      m_key = nullptr;
  }
  ~CFindKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  // A copy would close the same key handle a second time.
  CFindKey(const CFindKey&) = delete;
  CFindKey& operator=(const CFindKey&) = delete;
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace

void CFindSettings::Load(CSearchItemList& kinds) {
  const CFindKey key;
  if (key.Get() == nullptr) return;
  std::vector<std::string> strings;
  if (ReadStrings(key.Get(), "Options", strings)) {
    for (const std::string& option : strings) {
      const size_t equals = option.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = option.substr(0, equals);
      const long value = std::strtol(option.c_str() + equals + 1, nullptr, 10);
      if (strcasecmp(name.c_str(), "MatchCase") == 0) {
        if (value != 0) matchCase = TRUE;
      } else if (strcasecmp(name.c_str(), "MatchWholeWords") == 0) {
        if (value != 0) wholeWords = TRUE;
      } else if (strcasecmp(name.c_str(), "SearchArea") == 0) {
        searchArea = value < 0 || value > 1 ? kAllItems : static_cast<int>(value);
      }
    }
  }
  LoadHistory(key.Get(), "Find", findHistory);
  LoadHistory(key.Get(), "Replace", replaceHistory);
  if (!ReadStrings(key.Get(), "SearchItemsSettings", strings)) return;
  // Backwards, so that of two entries for the same kind the earlier one is applied last and holds.
  for (auto text = strings.rbegin(); text != strings.rend(); ++text) {
    std::istringstream tokens(*text);
    std::vector<long> numbers;
    std::string token;
    while (tokens >> token) numbers.push_back(std::strtol(token.c_str(), nullptr, 10));
    // A short entry is padded with zeros, since its first two numbers are read without a further
    // check.
    numbers.resize(std::max<size_t>(numbers.size(), 2), 0);
    for (CSearchItem& kind : kinds) {
      if (kind.objectTypeId != static_cast<UINT>(numbers[0])) continue;
      kind.ticked = static_cast<BOOL>(numbers[1]);
      for (CItemColumn& column : kind.columns) {
        // The numbers from the third on are column positions: "7 1 2 5" ticks kind 7 and its
        // columns 2 and 5 and unticks its other columns.
        column.ticked = std::find(numbers.begin() + 2, numbers.end(), column.position) != numbers.end();
      }
    }
  }
}

void CFindSettings::Save(const CSearchItemList& kinds) const {
  const CFindKey key;
  if (key.Get() == nullptr) return;
  WriteStrings(key.Get(), "Options",
               {"MatchCase=" + std::to_string(matchCase), "MatchWholeWords=" + std::to_string(wholeWords),
                "SearchArea=" + std::to_string(searchArea)});
  WriteStrings(key.Get(), "Find", findHistory.GetStrings());
  WriteStrings(key.Get(), "Replace", replaceHistory.GetStrings());
  std::vector<std::string> settings;
  for (const CSearchItem& kind : kinds) {
    std::string text = std::to_string(kind.objectTypeId) + " " + std::to_string(kind.ticked);
    for (const CItemColumn& column : kind.columns) {
      if (column.ticked) text += " " + std::to_string(column.position);
    }
    settings.push_back(text);
  }
  WriteStrings(key.Get(), "SearchItemsSettings", settings);
}
