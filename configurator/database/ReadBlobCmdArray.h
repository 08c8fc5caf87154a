#pragma once
// The long-value columns of the rowset a table definition is reading: each is read through a
// command of its own that selects only that column with the main rowset's condition and order,
// so that its rows move in step with the main rowset's rows.

#include <memory>
#include <string>
#include <vector>

#include "platform/oledb/Command.h"
#include "platform/com/persist.h"

class CReadBlobCmdArray {
 public:
  // One column's stream, its length and status.
  struct SBlobRecord {
    IUnknown* m_stream;
    DBLENGTH m_length;
    DBSTATUS m_status;

    BEGIN_COLUMN_MAP(SBlobRecord)
    BLOB_ENTRY_LENGTH_STATUS(1, IID_ISequentialStream, STGM_READ, m_stream, m_length, m_status)
    END_COLUMN_MAP()
  };
  class CReadBlobCmd : public CCommand<CAccessor<SBlobRecord>> {
   public:
    std::string column;
    int position = -1;  // of the column's descriptor
  };

  void Clear() {
    commands.clear();
    whereText.clear();
    baseTable.clear();
  }
  void Add(const std::string& column, int position) {
    commands.push_back(std::make_unique<CReadBlobCmd>());
    commands.back()->column = column;
    commands.back()->position = position;
  }

  std::string whereText;  // the main rowset's WHERE and ORDER BY part
  std::string baseTable;
  std::vector<std::unique_ptr<CReadBlobCmd>> commands;
};
