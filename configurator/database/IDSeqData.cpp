#include "configurator/database/IDSeqData.h"

void CIDSeqDataList::DropUsedUp() {
  while (!ranges_.empty() && ranges_.front().Peek() == -1) ranges_.erase(ranges_.begin());
}

LONG CIDSeqDataList::Take() {
  DropUsedUp();
  return ranges_.empty() ? -1 : ranges_.front().Next();
}

LONG CIDSeqDataList::Peek() {
  DropUsedUp();
  return ranges_.empty() ? -1 : ranges_.front().Peek();
}

LONG CIDSeqDataList::Count() const {
  LONG count = 0;
  for (const CIDData& range : ranges_) count += range.Count();
  return count;
}

bool CIDSeqDataMap::Take(const std::string& name, LONG& id) {
  const auto found = lists_.find(name);
  if (found == lists_.end()) return false;
  id = found->second.Take();
  return id != -1;
}

LONG CIDSeqDataMap::Count(const std::string& name) const {
  const auto found = lists_.find(name);
  return found == lists_.end() ? 0 : found->second.Count();
}
