#pragma once
// The Find-and-Replace backup: the object kinds it lists in one all-objects CSV file of the
// current document.

#include "configurator/ui/app/ConfigurationBackup.h"

class CCsvConfigurationBackup : public IConfigurationBackup {
 public:
  void ExportAll(const std::vector<UINT>& objectTypes, UINT titleId, QWidget* parent) override;
};
