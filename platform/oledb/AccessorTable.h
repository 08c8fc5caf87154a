#pragma once
// The accessors of one command or rowset: copies of the client's bindings under a handle, with
// reference counts. Bindings are checked once, when the accessor is made: a type this layer
// cannot move, a part outside the row size or an ordinal outside the columns never reaches a
// fetch. A rowset takes over the accessors of the command that made it.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/oledb/oledb.h"

namespace platform::oledb {

class CAccessorTable {
 public:
  struct Accessor {
    DBACCESSORFLAGS flags = 0;
    std::vector<DBBINDING> bindings;  // pObject points into objects
    std::vector<DBOBJECT> objects;
    DBREFCOUNT refs = 1;
  };

  // columnCount 0: the columns are not known yet (a command), ordinals are checked at use.
  // Parameter accessors are allowed where parameters is true.
  HRESULT Create(DBACCESSORFLAGS flags, DBCOUNTITEM count, const DBBINDING bindings[], DBLENGTH rowSize,
                 HACCESSOR* handle, DBBINDSTATUS statuses[], DBORDINAL columnCount, bool parameters);
  HRESULT AddRef(HACCESSOR handle, DBREFCOUNT* refs);
  HRESULT Release(HACCESSOR handle, DBREFCOUNT* refs);
  HRESULT GetBindings(HACCESSOR handle, DBACCESSORFLAGS* flags, DBCOUNTITEM* count, DBBINDING** bindings);

  // The accessor of a handle, null for an unknown one; it stays valid while held.
  std::shared_ptr<const Accessor> Find(HACCESSOR handle) const;
  void CopyFrom(const CAccessorTable& other);

 private:
  mutable std::mutex lock_;
  std::map<HACCESSOR, std::shared_ptr<Accessor>> accessors_;
  HACCESSOR next_ = 1;
};

}  // namespace platform::oledb
