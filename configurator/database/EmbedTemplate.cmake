# Writes a C++ source that links the file INPUT into the program as resource "SourceDatabase" 24640.
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from the built template database; do not edit.
#include \"configurator/database/ProgramResource.h\"

namespace {

const unsigned char kTemplate[] = {${bytes}};
const CProgramResourceRegistration kRegistration(\"SourceDatabase\", 24640, kTemplate, sizeof kTemplate);

}  // namespace
")
