#pragma once
// Resources linked into the program: what the program carries beside its code. Those found by type
// name and numeric id (the template database) are registered by a static object of the source that
// holds their bytes, so they exist exactly when that source is linked in; the version block is
// defined here, read through CModuleVersion.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/types.h"

class CProgramResourceRegistration {
 public:
  CProgramResourceRegistration(const char* type, int id, const unsigned char* bytes, size_t size);
};

struct SProgramResource {
  const unsigned char* bytes = nullptr;
  size_t size = 0;
};

// False when the program carries no such resource.
bool FindProgramResource(const char* type, int id, SProgramResource& resource);

// The program's version block: the translation it lists (language, code page) and its string
// values under that translation. "ResourceVersion" is what a language catalog must carry to serve
// in the program's place.
struct SProgramVersion {
  WORD language = 0;
  WORD codePage = 0;
  std::vector<std::pair<std::wstring, std::wstring>> values;
};

const SProgramVersion& GetProgramVersion();
