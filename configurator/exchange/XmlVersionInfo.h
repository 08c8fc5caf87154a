#pragma once
// The version texts that the XML files and their schema carry: those of the module that supplies
// the user-interface resources.

#include <string>

struct SXmlVersionInfo {
  std::string company;  // "CompanyName"
  std::string product;  // "ProductName"
  std::string version;  // "FileVersion"
};
