#pragma once
// The rows of one group of a row store, in the order they were added; the group owns them.

#include <memory>
#include <vector>

#include "configurator/database/DataAccessBase.h"

class CItemData {
 public:
  void Add(std::unique_ptr<CRowValues> row) { m_rows.push_back(std::move(row)); }
  size_t GetSize() const { return m_rows.size(); }
  const CRowValues& GetAt(size_t index) const { return *m_rows.at(index); }
  // The rows themselves, for a level that takes them over (it leaves the taken ones empty).
  std::vector<std::unique_ptr<CRowValues>>& Rows() { return m_rows; }

 private:
  std::vector<std::unique_ptr<CRowValues>> m_rows;
};
