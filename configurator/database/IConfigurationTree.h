#pragma once
// What the schema's lookups ask of the document's in-memory configuration tree: its root item,
// loading an item's children once, and for every item its children in load order and its table
// definition. The document implements it.

#include <cstddef>

class CDataAccessBase;

class IConfigurationItem {
 public:
  virtual CDataAccessBase* GetTableDefinition() const = 0;
  virtual size_t GetChildCount() const = 0;
  virtual IConfigurationItem* GetChild(size_t index) const = 0;

 protected:
  ~IConfigurationItem() = default;
};

class IConfigurationTree {
 public:
  // Null while no tree exists.
  virtual IConfigurationItem* GetRootItem() = 0;
  // Loads the item's children from the database once; false when that failed.
  virtual bool LoadSubItems(IConfigurationItem* item) = 0;

 protected:
  ~IConfigurationTree() = default;
};
