// The file names the XML commands propose for a database's data and schema files.

#include <gtest/gtest.h>

#include "configurator/exchange/XmlFileName.h"

namespace quarnel::test {
namespace {

TEST(XmlFileNameTest, TheDatabasesNameUpToItsFirstDot) {
  struct SCase {
    std::string database;
    std::string data;
    std::string schema;
  };
  const SCase cases[] = {
      {"/plants/plant.mdb", "plant.xml", "plantSchema.xml"},
      {"/plants/plant.old.mdb", "plant.xml", "plantSchema.xml"},
      {"a.b.mdb", "a.xml", "aSchema.xml"},
      {"/data.d/plant", "plant.xml", "plantSchema.xml"},
      {"", "XmlData.xml", "Schema.xml"},
      {"/plants/.mdb", "XmlData.xml", "Schema.xml"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.database);
    EXPECT_EQ(GetXmlDefaultFileName(c.database, false), c.data);
    EXPECT_EQ(GetXmlDefaultFileName(c.database, true), c.schema);
  }
}

}  // namespace
}  // namespace quarnel::test
