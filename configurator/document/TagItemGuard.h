#pragma once
// Holds an object being made until it is committed: an early return or an exception leaves no
// half-made object behind, since the guard discards the edits (deleting an object never saved).

class COPCDocument;
class CTagItem;

class CTagItemGuard {
 public:
  CTagItemGuard(CTagItem* item, COPCDocument* document) : m_item(item), m_document(document) {}
  ~CTagItemGuard();
  CTagItemGuard(const CTagItemGuard&) = delete;
  CTagItemGuard& operator=(const CTagItemGuard&) = delete;

  // The object is committed: the guard lets it be.
  void Release() { m_item = nullptr; }
  CTagItem* Get() const { return m_item; }

 private:
  CTagItem* m_item;
  COPCDocument* m_document;
};
