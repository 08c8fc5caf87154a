#pragma once
// The three statement forms of the system's SQL that SQLite does not know, rewritten; every
// other text passes unchanged:
//  - a qualified SET target, UPDATE T SET T.[c] = ... -> UPDATE T SET [c] = ...
//    (only the table's own name is dropped, and only in front of an assignment's target);
//  - SELECT @@IDENTITY -> the connection's last autonumber;
//  - EXECUTE procClearDeletedObjects n -> a DELETE of the deletion records older than n hours,
//    with n bound as the statement's one parameter (n must be a whole number, 0 or more).
// Quoted texts, [bracketed] and "quoted" names and comments are never looked into.

#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace platform::oledb {

class CJetSqlRewriter {
 public:
  struct Result {
    std::string text;
    std::optional<LONG> hours;  // set for the deletion purge: bind it as parameter 1
  };

  // False for a purge call whose argument is not a whole number within range.
  static bool Rewrite(std::string_view jet, Result& result);
};

}  // namespace platform::oledb
