#pragma once
// A copy of the template database in a temporary folder of its own, which also holds the
// registry; the folder is removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/BuildTree.h"

class CTemplateDatabaseCopy {
 public:
  CTemplateDatabaseCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("QUARNEL_REGISTRY_DIR", folder_.c_str(), 1);
    std::filesystem::copy_file(quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), File("Plant.mdb"));
  }
  ~CTemplateDatabaseCopy() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  CTemplateDatabaseCopy(const CTemplateDatabaseCopy&) = delete;
  CTemplateDatabaseCopy& operator=(const CTemplateDatabaseCopy&) = delete;

  std::string File(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};
