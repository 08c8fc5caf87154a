#pragma once
// The product's data access: the login every open without a dialog uses ("Admin", no password).

#include "configurator/document/DBAccess.h"

class CQuarnelConfiguratorDBAccess : public CDBAccess {
 public:
  bool GetLogin(std::string& userName, std::string& password) override {
    userName = "Admin";
    password.clear();
    return true;
  }
};
