#pragma once
// The file name the XML commands propose: the database's file name up to its first ".", "XmlData"
// for a data file of a database without one, "Schema" appended for the schema file, then ".xml".
// plant.mdb gives plant.xml and plantSchema.xml; a.b.mdb gives a.xml; no database XmlData.xml and
// Schema.xml.

#include <string>

#include "platform/kernel/types.h"

std::string GetXmlDefaultFileName(const std::string& databasePath, bool schema);

// The file dialog of the XML commands, titled with the string titleId and filtered by XML files
// first: a save dialog (asking before it replaces a file) starting at the proposed name, else an
// open dialog starting empty. A name saved without a "." gets ".xml". FALSE when cancelled.
BOOL PromptXmlFileName(std::string& path, UINT titleId, BOOL save, const std::string& proposed);
