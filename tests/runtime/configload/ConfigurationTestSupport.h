#pragma once
// Configuration databases for the loading tests: copies of the template with rows written as the
// configurator writes them (each row with its change number, the table's counters raised after).

#include <string>

#include "platform/kernel/text.h"
#include "platform/oledb/DatabaseFile.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/support/BuildTree.h"

namespace quarnel::test {

// A copy of the template database at path.
inline void CopyTemplate(const std::string& path) {
  ASSERT_EQ(platform::oledb::CDatabaseFile::Copy(platform::text::ToWide(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE)),
                                                 platform::text::ToWide(path)),
            S_OK);
}

// Statements run with the relationships enforced.
inline void Write(const std::string& path, const std::string& sql) { RunDirect(path, "PRAGMA foreign_keys=ON;" + sql); }

// Hands out the table's next change number into the row just written (by ID) and raises the
// table's change counter past it, as the configurator's bookkeeping does.
inline void MarkChanged(const std::string& path, const std::string& table, long id) {
  Write(path, "UPDATE [" + table + "] SET Sequence = (SELECT ID FROM IDSequences WHERE SeqName = '$" + table +
                  "') WHERE ID = " + std::to_string(id) + "; UPDATE IDSequences SET ID = ID + 1 WHERE SeqName = '$" +
                  table + "';");
}

// Deletes the row and records the deletion as the configurator does.
inline void DeleteRow(const std::string& path, const std::string& table, long id) {
  Write(path, "DELETE FROM [" + table + "] WHERE ID = " + std::to_string(id) +
                  "; INSERT INTO DeletedObjects (TableID, ID) SELECT ID, " + std::to_string(id) +
                  " FROM TableIDs WHERE TableName = '" + table +
                  "'; UPDATE IDSequences SET ID = (SELECT MAX(Sequence) + 1 FROM DeletedObjects) WHERE SeqName = "
                  "'$Del$" + table + "';");
}

}  // namespace quarnel::test
