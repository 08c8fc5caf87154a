#pragma once
// A document of the configurator's benchmarks, writing the rows of a configuration directly.

#include <string>

#include "configurator/document/OPCDocument.h"
#include "platform/kernel/text.h"

class CConfiguratorBenchDocument : public COPCDocument {
 protected:
  // A row of the table with its defaults, the name and the parent's ID.
  void WriteNamedRow(const char* tableName, const std::string& name, LONG parent) {
    CDataAccessBase& table = *GetDBAccess().GetSchema().FindTable(tableName);
    const CRowValues defaults = NewRowValues(table);
    CRowValues row = defaults;
    int position = -1;
    table.FindColumn("Name", &position);
    row[position] = CComVariant(platform::text::ToWide(name).c_str());
    table.FindColumn("ParentID", &position);
    row[position] = CComVariant(parent);
    WriteRow(table, defaults, row, true);
  }
};
