#include "configurator/document/SearchStringList.h"

#include <algorithm>

void CSearchStringList::AddString(const std::string& text) {
  std::erase(m_strings, text);
  m_strings.insert(m_strings.begin(), text);
  if (m_strings.size() > kMaxCount) m_strings.pop_back();
}
