#pragma once
// What kinds of objects a storage holds: the accessor class names of its top-level copies, each
// once, in order of first appearance (items before levels). A drop target decides from it alone.

#include <memory>
#include <string>
#include <vector>

#include "configurator/document/DataArchive.h"

class CDataStorage;
class CTagItem;

class CDescDataStorage {
 public:
  size_t Build(const CDataStorage& storage);
  // Whether every name is the accessor of a child table of the destination's table.
  BOOL CanDropOn(CTagItem* destination) const;
  void Serialize(CDataArchive& archive);
  std::vector<BYTE> Render();
  // The description in the bytes; null when they are malformed.
  static std::unique_ptr<CDescDataStorage> Read(const BYTE* data, size_t size);

  const std::vector<std::string>& GetNames() const { return m_names; }

 private:
  std::vector<std::string> m_names;
};
