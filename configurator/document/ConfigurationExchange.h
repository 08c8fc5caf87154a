#pragma once
// The CSV files of the configuration as the document's commands reach them: one object type's
// table or every table at once, exported or imported. The import and export layer implements it
// and installs one for the program; without one the commands do nothing.

#include <string>

#include "platform/kernel/types.h"

class COPCDocument;

class IConfigurationExchange {
 public:
  // Each asks for its file and reports its own failures; FALSE when nothing was done.
  virtual BOOL ExportTable(COPCDocument& document, int objectTypeId) = 0;
  virtual BOOL ImportTable(COPCDocument& document, int objectTypeId) = 0;
  virtual BOOL ExportAll(COPCDocument& document, const std::string& dialogTitle) = 0;
  virtual BOOL ImportAll(COPCDocument& document, const std::string& dialogTitle) = 0;

 protected:
  ~IConfigurationExchange() = default;
};

void SetConfigurationExchange(IConfigurationExchange* exchange);
IConfigurationExchange* GetConfigurationExchange();
