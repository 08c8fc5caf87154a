#include "platform/registry/HiveFormat.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/registry/Utf8.h"
#include "platform/registry/registry.h"

namespace platform::registry {

namespace {

constexpr std::string_view kMagic = "Quarnel registry hive 1";

struct TypeName {
  DWORD type;
  std::string_view name;
};
constexpr TypeName kTextTypes[] = {{REG_SZ, "sz"}, {REG_EXPAND_SZ, "expand_sz"}, {REG_MULTI_SZ, "multi_sz"}};

void AppendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xF]);
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte >= 0x80) {
          if (const std::size_t length = text::ValidSequenceLength(text, i); length != 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
          }
        }
        if (byte < 0x20 || byte >= 0x7F) {
          out += "\\x";
          AppendHexByte(out, byte);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void AppendValue(std::string& out, const RegValue& value) {
  if (value.name.empty())
    out.push_back('@');
  else
    AppendQuoted(out, value.name);
  out.push_back('=');
  for (const TypeName& text : kTextTypes) {
    if (text.type == value.type) {
      out.append(text.name).push_back(':');
      AppendQuoted(out, value.data);
      out.push_back('\n');
      return;
    }
  }
  if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
    out += "dword:";
    for (int i = 3; i >= 0; --i) AppendHexByte(out, static_cast<unsigned char>(value.data[i]));
  } else {
    out += "hex(" + std::to_string(value.type) + "):";
    for (std::size_t i = 0; i < value.data.size(); ++i) {
      if (i != 0) out.push_back(',');
      AppendHexByte(out, static_cast<unsigned char>(value.data[i]));
    }
  }
  out.push_back('\n');
}

// Keys in depth-first order without recursion. A header is written for a key with values and for a
// key without subkeys; the others are implied by their subkeys' headers, so the text grows with the
// keys' paths only once, not once per level.
void AppendKeys(std::string& out, const KeyNode& root) {
  struct Pending {
    const KeyNode* key;
    std::size_t parentPathLength;
  };
  std::string path;
  std::vector<Pending> pending{{&root, 0}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const KeyNode& key = *next.key;
    path.resize(next.parentPathLength);  // only descendants of the parent were visited since
    if (&key != &root) {
      if (!path.empty()) path.push_back('\\');
      path += key.Name();
    }
    if (!key.Values().empty() || (&key != &root && key.Subkeys().empty())) out.append("\n[").append(path).append("]\n");
    for (const RegValue& value : key.Values()) AppendValue(out, value);
    for (auto it = key.Subkeys().rbegin(); it != key.Subkeys().rend(); ++it) pending.push_back({it->second.get(), path.size()});
  }
}

// A small cursor over one line.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  bool AtEnd() const { return pos_ == line_.size(); }
  bool Take(char c) {
    if (AtEnd() || line_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Take(std::string_view text) {
    if (line_.substr(pos_).substr(0, text.size()) != text) return false;
    pos_ += text.size();
    return true;
  }
  std::optional<unsigned> HexDigit() {
    if (AtEnd()) return std::nullopt;
    const char c = line_[pos_];
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    ++pos_;
    return digit;
  }
  std::optional<char> HexByte() {
    const auto high = HexDigit();
    const auto low = high ? HexDigit() : std::nullopt;
    if (!low) return std::nullopt;
    return static_cast<char>((*high << 4) | *low);
  }
  std::optional<std::string> Quoted() {
    if (!Take('"')) return std::nullopt;
    std::string text;
    while (!AtEnd()) {
      const char c = line_[pos_++];
      if (c == '"') return text;
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (AtEnd()) return std::nullopt;
      switch (line_[pos_++]) {
        case '\\':
          text.push_back('\\');
          break;
        case '"':
          text.push_back('"');
          break;
        case '0':
          text.push_back('\0');
          break;
        case 'n':
          text.push_back('\n');
          break;
        case 'r':
          text.push_back('\r');
          break;
        case 't':
          text.push_back('\t');
          break;
        case 'x': {
          const auto byte = HexByte();
          if (!byte) return std::nullopt;
          text.push_back(*byte);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }
  std::optional<DWORD> Decimal() {
    DWORD value = 0;
    std::size_t digits = 0;
    while (!AtEnd() && line_[pos_] >= '0' && line_[pos_] <= '9' && digits < 10) {
      value = value * 10 + static_cast<DWORD>(line_[pos_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

bool ParseValue(std::string_view line, KeyNode& key) {
  LineReader reader(line);
  std::string name;
  if (!reader.Take('@')) {
    auto quoted = reader.Quoted();
    if (!quoted) return false;
    name = std::move(*quoted);
    if (NameChars(name) > kMaxValueNameChars) return false;
  }
  if (!reader.Take('=')) return false;
  for (const TypeName& text : kTextTypes) {
    if (reader.Take(text.name) && reader.Take(':')) {
      auto data = reader.Quoted();
      if (!data || !reader.AtEnd()) return false;
      key.SetValue(name, text.type, std::move(*data));
      return true;
    }
  }
  std::string data;
  DWORD type = REG_DWORD;
  if (reader.Take("dword:")) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = reader.HexByte();
      if (!byte) return false;
      data.insert(data.begin(), *byte);
    }
  } else if (reader.Take("hex(")) {
    const auto number = reader.Decimal();
    if (!number || !reader.Take("):")) return false;
    type = *number;
    while (!reader.AtEnd()) {
      if (!data.empty() && !reader.Take(',')) return false;
      const auto byte = reader.HexByte();
      if (!byte) return false;
      data.push_back(*byte);
    }
  } else {
    return false;
  }
  if (!reader.AtEnd()) return false;
  key.SetValue(name, type, std::move(data));
  return true;
}

KeyNode* ParseKeyHeader(std::string_view path, KeyNode& root) {
  KeyNode* key = &root;
  std::size_t depth = 0;
  while (!path.empty()) {
    const std::size_t end = path.find('\\');
    const std::string_view part = path.substr(0, end);
    if (part.empty() || ++depth > kMaxKeyDepth || NameChars(part) > kMaxKeyNameChars) return nullptr;
    bool created = false;
    key = &key->Create(part, created);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    if (end != std::string_view::npos && path.empty()) return nullptr;
  }
  return key;
}

// Why a line is refused, or null when it is taken.
const char* ParseLine(std::string_view line, bool& sawMagic, KeyNode*& key, KeyNode& root) {
  if (line.empty() || line.front() == ';') return nullptr;
  if (!sawMagic) {
    sawMagic = line == kMagic;
    return sawMagic ? nullptr : "the first line that is no comment must be \"Quarnel registry hive 1\"";
  }
  if (line.front() == '[') {
    if (line.size() < 2 || line.back() != ']') return "a key line is [path], names separated by \\";
    key = ParseKeyHeader(line.substr(1, line.size() - 2), root);
    return key != nullptr ? nullptr : "the key path holds an empty name or goes beyond the depth or name limits";
  }
  return ParseValue(line, *key) ? nullptr
                                : "a value line is \"name\"=sz:\"text\", dword:8 hex digits or hex(type):bytes";
}

bool ParseLines(std::string_view text, KeyNode& root, std::string* problem) {
  bool sawMagic = false;
  KeyNode* key = &root;
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const char* refused = ParseLine(line, sawMagic, key, root)) {
      if (problem != nullptr) *problem = "line " + std::to_string(number) + ": " + refused;
      return false;
    }
  }
  if (!sawMagic && problem != nullptr) *problem = "it holds no \"Quarnel registry hive 1\" line";
  return sawMagic;
}

}  // namespace

std::string FormatHive(const KeyNode& root) {
  std::string out(kMagic);
  out.push_back('\n');
  AppendKeys(out, root);
  return out;
}

bool ParseHive(std::string_view text, KeyNode& root, std::string* problem) {
  root.Clear();
  if (ParseLines(text, root, problem)) return true;
  root.Clear();
  return false;
}

}  // namespace platform::registry
