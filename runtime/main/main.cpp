// The runtime server program.
#include <cstdio>

int main() {
  std::puts("Quarnel: no server classes are registered yet.");
  return 0;
}
