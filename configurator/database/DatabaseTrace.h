#pragma once
// The configurator's debug trace of failures that are not shown to the user (the bookkeeping's):
// one line each, to the platform's trace sink (standard error unless a test captures it).

#include <string>

void DatabaseTrace(const std::string& text);
