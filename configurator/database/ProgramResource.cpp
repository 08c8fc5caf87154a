#include "configurator/database/ProgramResource.h"

#include <map>
#include <string>
#include <utility>

namespace {

std::map<std::pair<std::string, int>, SProgramResource>& Resources() {
  static std::map<std::pair<std::string, int>, SProgramResource> resources;
  return resources;
}

}  // namespace

CProgramResourceRegistration::CProgramResourceRegistration(const char* type, int id, const unsigned char* bytes,
                                                           size_t size) {
  Resources()[{type, id}] = SProgramResource{bytes, size};
}

bool FindProgramResource(const char* type, int id, SProgramResource& resource) {
  const auto found = Resources().find({type, id});
  if (found == Resources().end()) return false;
  resource = found->second;
  return true;
}
