#pragma once
// Resources linked into the program, found by type name and numeric id: what the program carries
// beside its code (the template database). A resource is registered by a static object of the
// source that holds its bytes, so it exists exactly when that source is linked in.

#include <cstddef>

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
