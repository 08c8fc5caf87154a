/*
 * Finds switches by scanning for a dash or slash and comparing the word after it with the wanted
 * names; both public functions share this one scan.
 */
#include "runtime/core/process/CommandLine.h"

#include <strings.h>

#include <string>

namespace {

const char* WordEnd(const char* start) {
  while (*start != '\0' && *start != ' ' && *start != '\t') ++start;
  return start;
}

// The first switch that is one of switches: its index, and where its word ends.
int FindSwitch(LPCSTR commandLine, std::initializer_list<LPCSTR> switches, const char** end) {
  if (commandLine == nullptr) return -1;
  for (const char* p = commandLine; *p != '\0'; ++p) {
    if (*p != '-' && *p != '/') continue;
    const char* start = p + 1;
    *end = WordEnd(start);
    const std::string word(start, *end);
    int index = 0;
    for (LPCSTR candidate : switches) {
      if (strcasecmp(word.c_str(), candidate) == 0) return index;
      ++index;
    }
    // The word's last character, so that the loop's ++p lands on its end: for "-x y" the scan goes
    // on at the blank.
    p = *end - 1;
  }
  return -1;
}

}  // namespace

int FindFirstSwitch(LPCSTR commandLine, std::initializer_list<LPCSTR> switches) {
  const char* end = nullptr;
  return FindSwitch(commandLine, switches, &end);
}

bool FindSwitchArgument(LPCSTR commandLine, LPCSTR name, std::string* argument) {
  const char* end = nullptr;
  // Only one name is searched for, so a match has index 0.
  if (FindSwitch(commandLine, {name}, &end) != 0) return false;
  while (*end == ' ' || *end == '\t') ++end;
  argument->assign(end, WordEnd(end));
  return !argument->empty();
}
