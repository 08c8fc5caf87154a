/*
 * Keeps a process-wide table of embedded byte blocks keyed by type name and id, filled by
 * registration objects and read by lookup, and holds the constant version block.
 */
#include "configurator/database/ProgramResource.h"

#include <map>
#include <string>
#include <utility>

namespace {

// The map is a function-local static, built on first use, so registrations from static objects in
// other sources work in whatever order those are initialized.
std::map<std::pair<std::string, int>, SProgramResource>& Resources() {
  static std::map<std::pair<std::string, int>, SProgramResource> resources;
  return resources;
}

}  // namespace

CProgramResourceRegistration::CProgramResourceRegistration(const char* type, int id, const unsigned char* bytes,
                                                           size_t size) {
  // The bytes are not copied and must outlive the table; registering the same key again replaces
  // the earlier entry.
  Resources()[{type, id}] = SProgramResource{bytes, size};
}

bool FindProgramResource(const char* type, int id, SProgramResource& resource) {
  // Uses find because operator[] would add an empty entry on a miss.
  const auto found = Resources().find({type, id});
  if (found == Resources().end()) return false;
  resource = found->second;
  return true;
}

const SProgramVersion& GetProgramVersion() {
  // US English, Unicode: the language of the program's own resources.
  static const SProgramVersion version{0x0409,
                                       1200,
                                       {{L"CompanyName", L"Brevant"},
                                        {L"FileDescription", L"QuarnelConfigurator"},
                                        {L"FileVersion", L"1.0.0.0"},
                                        {L"InternalName", L"QuarnelConfigurator"},
                                        {L"OriginalFilename", L"QuarnelConfigurator"},
                                        {L"ProductName", L"QuarnelConfigurator"},
                                        {L"ProductVersion", L"1.0"},
                                        {L"ResourceVersion", L"1"}}};
  return version;
}
