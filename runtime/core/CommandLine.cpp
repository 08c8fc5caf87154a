/*
 * Finds the first known switch on a command line, ignoring case, and returns its index in the
 * caller's list.
 */
#include "runtime/core/CommandLine.h"

#include <strings.h>

#include <string>

int FindFirstSwitch(LPCSTR commandLine, std::initializer_list<LPCSTR> switches) {
  if (commandLine == nullptr) return -1;
  for (const char* p = commandLine; *p != '\0'; ++p) {
    if (*p != '-' && *p != '/') continue;
    const char* start = p + 1;
    const char* end = start;
    while (*end != '\0' && *end != ' ' && *end != '\t') ++end;
    const std::string word(start, end);
    int index = 0;
    for (LPCSTR candidate : switches) {
      if (strcasecmp(word.c_str(), candidate) == 0) return index;
      ++index;
    }
    // The loop's increment then lands on the separator or the terminator, never past it.
    p = end - 1;
  }
  return -1;
}
