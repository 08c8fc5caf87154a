#pragma once
// The file name the XML commands propose: the database's file name up to its first ".", "XmlData"
// for a data file of a database without one, "Schema" appended for the schema file, then ".xml".
// plant.mdb gives plant.xml and plantSchema.xml; a.b.mdb gives a.xml; no database XmlData.xml and
// Schema.xml.

#include <string>

std::string GetXmlDefaultFileName(const std::string& databasePath, bool schema);
