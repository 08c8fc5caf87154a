#pragma once
// The allocator over the session's IDSequences table. A reservation of n IDs of a sequence whose
// row held v hands out v .. v + n - 1 and leaves v + n in the row, in a local transaction of its
// own (or inside the caller's, which it then neither commits nor aborts); a sequence without a row
// behaves as if it had held 100. A failed reservation changes no row.

#include "configurator/database/IDSeqData.h"
#include "configurator/database/IDsBase.h"
#include "platform/oledb/Session.h"

class COPCIDs : public CIDsBase {
 public:
  explicit COPCIDs(const CSession& session) : m_session(session) {}

  CComVariant GetNewID(const std::string& sequence) override;
  void PreReserveIDs(const std::string& sequence, long count) override;
  bool CheckTable(bool silent) override;
  void CreateSequence(const std::string& sequence) override;
  void ForgetSequence(const std::string& sequence) override { m_cache.Remove(sequence); }
  void ForgetAll() override { m_cache.Clear(); }

  // The last ID of a new block of count IDs. Throws COLEDBException with 50015 and the name.
  LONG ReserveBlock(const std::string& sequence, long count);
  // Inserts the sequence holding first + offset. Throws COLEDBException with 50016.
  void InsertSequence(const std::string& sequence, long first, long offset);

  LONG CachedCount(const std::string& sequence) const override { return m_cache.Count(sequence); }

 private:
  LONG ReserveInTransaction(const std::string& sequence, long count);

  CSession m_session;
  CIDSeqDataMap m_cache;
};
