#pragma once
// A history of searched or replacing texts: at most 20, the most recent first, no two equal
// (compared exactly, case included).

#include <string>
#include <vector>

class CSearchStringList {
 public:
  static constexpr size_t kMaxCount = 20;

  // Moves an equal text to the head, or puts the text there and drops the oldest beyond 20.
  void AddString(const std::string& text);
  void RemoveAll() { m_strings.clear(); }
  const std::vector<std::string>& GetStrings() const { return m_strings; }

 private:
  std::vector<std::string> m_strings;
};
