#pragma once
// A configurator document on a copy of the template in a temporary folder of its own (also its
// registry folder), removed with it; rows are written straight into its tables.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "configurator/document/OPCDocument.h"
#include "platform/kernel/text.h"

class CBenchTemplateDocument : public COPCDocument {
 public:
  CBenchTemplateDocument() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    m_folder = mkdtemp(pattern.data());
    setenv("QUARNEL_REGISTRY_DIR", m_folder.c_str(), 1);
    m_path = m_folder + "/Plant.mdb";
    std::filesystem::copy_file(QUARNEL_TEMPLATE_DATABASE, m_path);
    GetDBAccess().OpenFileWithDefaultLogin(m_path);
  }
  ~CBenchTemplateDocument() override {
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
  }

 protected:
  // A row of the table with its defaults, the name and the parent's ID.
  void Write(const char* tableName, const std::string& name, LONG parent) {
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

  std::string m_folder;
  std::string m_path;
};
