#pragma once
// The product's upgrade manager: structure version 2.2 under the product's database identity, and
// no upgrade step, so a database of another version is reported, never converted.

#include "configurator/database/UpgradeDBManager.h"

class CQuarnelConfiguratorDBUpgManager : public CUpgradeDBManager {
 public:
  void SetProgramVersion() override;
};

// The database identity in registry text form ("{3F6A...}", 38 characters).
std::string DatabaseIdentityText();
