#pragma once
// The write transaction of one row written outside any scope: the row's ID, its change number, the
// row and the counter that covers it are taken and written under one write lock, so that two
// programs writing one database never share a number and a reader never sees a counter ahead of
// the rows it covers. Inside a scope's transaction it does nothing.
//
// The document's SaveRowInScope commits it right after the row; whatever ends the write before
// that (a refusal, a failed row) commits it here, with the counter of a number taken, and a failed
// commit rolls everything of it back.

class COPCDocument;

class CRowTransaction {
 public:
  // Throws COLEDBException when the write lock cannot be had.
  explicit CRowTransaction(COPCDocument& document);
  ~CRowTransaction();
  CRowTransaction(const CRowTransaction&) = delete;
  CRowTransaction& operator=(const CRowTransaction&) = delete;

 private:
  COPCDocument& m_document;
  bool m_own;
};
