#pragma once
// A configurator document on a copy of the template in a temporary folder of its own (also its
// registry folder), removed with it; rows are written straight into its tables.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/ConfiguratorBenchDocument.h"

class CBenchTemplateDocument : public CConfiguratorBenchDocument {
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
  std::string m_folder;
  std::string m_path;
};
