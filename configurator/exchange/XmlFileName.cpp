#include "configurator/exchange/XmlFileName.h"

std::string GetXmlDefaultFileName(const std::string& databasePath, bool schema) {
  const size_t slash = databasePath.rfind('/');
  std::string name = slash == std::string::npos ? databasePath : databasePath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty() && !schema) name = "XmlData";
  if (schema) name += "Schema";
  return name + ".xml";
}
