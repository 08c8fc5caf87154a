#pragma once
// A configurator document on a copy of the template in a temporary folder of its own (also its
// registry folder), removed with it; rows are written straight into its tables.

#include <string>

#include "bench/ConfiguratorBenchDocument.h"
#include "bench/TemplateDatabaseCopy.h"

class CBenchTemplateDocument : public CConfiguratorBenchDocument {
 public:
  CBenchTemplateDocument() { GetDBAccess().OpenFileWithDefaultLogin(m_path); }

 private:
  CTemplateDatabaseCopy m_database;

 protected:
  const std::string m_folder = m_database.File("");
  const std::string m_path = m_database.File("Plant.mdb");
};
