#pragma once
// The root of the in-memory tree: above the group roots, of the schema's virtual table Root. Its
// first value is NULL, so that reading its children selects the group-root rows without a parent
// condition. It is never edited, saved or deleted and has no ID.

#include "configurator/document/TagLevel.h"

class CTablesDef;

class CRootLevel : public CTagLevel {
 public:
  // Gives the root its handle, its table and its values.
  BOOL CreateRoot(CTablesDef& schema, CItemHandleMap* handleMap);
  // A question a product's root may answer; nothing in this program asks it.
  virtual BOOL ProductRootQuery() { return FALSE; }
};
