#pragma once
// The IDs an allocator has reserved and not yet handed out: per sequence name, its ranges in
// reservation order.

#include <map>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

// One range of reserved IDs, first to last; used up when first passes last.
class CIDData {
 public:
  CIDData(LONG first, LONG last) : first_(first), last_(last) {}
  // The next ID, or -1 when used up.
  LONG Next() { return first_ <= last_ ? first_++ : -1; }
  LONG Peek() const { return first_ <= last_ ? first_ : -1; }
  LONG Count() const { return first_ <= last_ ? last_ - first_ + 1 : 0; }

 private:
  LONG first_;
  LONG last_;
};

// The ranges of one sequence.
class CIDSeqDataList {
 public:
  // The next ID of the first range not used up (dropping those that are), or -1.
  LONG Take();
  LONG Peek();
  LONG Count() const;
  void Add(LONG first, LONG last) { ranges_.emplace_back(first, last); }

 private:
  void DropUsedUp();
  std::vector<CIDData> ranges_;
};

class CIDSeqDataMap {
 public:
  // False when the name has nothing cached.
  bool Take(const std::string& name, LONG& id);
  LONG Count(const std::string& name) const;
  void Add(const std::string& name, LONG first, LONG last) { lists_[name].Add(first, last); }
  void Remove(const std::string& name) { lists_.erase(name); }
  void Clear() { lists_.clear(); }

 private:
  std::map<std::string, CIDSeqDataList> lists_;
};
