/*
 * Builds the proposed file name from the database path and runs the file dialog, completing a
 * saved name that has no dot.
 */
#include "configurator/exchange/XmlFileName.h"

#include "configurator/database/DatabaseStrings.h"
#include "configurator/exchange/ExchangeUI.h"

std::string GetXmlDefaultFileName(const std::string& databasePath, bool schema) {
  const size_t slash = databasePath.rfind('/');
  std::string name = slash == std::string::npos ? databasePath : databasePath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty() && !schema) name = "XmlData";
  if (schema) name += "Schema";
  return name + ".xml";
}

BOOL PromptXmlFileName(std::string& path, UINT titleId, BOOL save, const std::string& proposed) {
  path.clear();
  IExchangeUI* ui = GetExchangeUI();
  if (ui == nullptr) return FALSE;
  SExchangeFileRequest request;
  request.open = !save;
  request.overwritePrompt = save;
  request.title = DatabaseString(titleId);
  request.filter = DatabaseString(40054);
  std::string chosen = save ? proposed : std::string();
  if (!ui->ChooseFile(request, chosen)) return FALSE;
  // The search starts after the last slash, so a dot in a folder name does not count: /a.b/plant
  // becomes /a.b/plant.xml. Without a slash, npos + 1 wraps to 0 and the whole name is searched.
  if (save && chosen.find('.', chosen.rfind('/') + 1) == std::string::npos) chosen += ".xml";
  path = chosen;
  return TRUE;
}
