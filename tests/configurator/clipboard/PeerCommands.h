#pragma once
// What every peer process of the clipboard tests answers: commands read from stdin, one a line,
// fields split by '|', each answered on stdout with "ok [value]" or "failed <why>":
//   add <parent table>|<parent path>|<type>|<name>   an object made as the document makes it
//   wait <ms> (for a database lock) | boxes | lastbox | ping | quit
// and, said unasked, "removed <name>" when the document removes an object. A peer never waits for
// a person: every box and dialog is answered as its default button would, and recorded.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/core/ViewBase.h"
#include "tests/support/ui/DialogRecorder.h"
#include "tests/support/ui/MessageBoxRecorder.h"

class COPCDocument;

namespace quarnel::test {

class CPeerCommands : public CViewBase {
 public:
  CPeerCommands() = default;
  CPeerCommands(const CPeerCommands&) = delete;
  CPeerCommands& operator=(const CPeerCommands&) = delete;

  void OnUpdate(CViewBase* sender, LONG_PTR hint, CObject* object) override;
  // Reads what stdin holds and runs each whole line; the end of stdin quits.
  void ReadInput();
  static void Say(const std::string& line);

 protected:
  // The document the commands act on; null while there is none.
  virtual COPCDocument* Document() const = 0;
  // The answer to a command of the peer's own; none when the verb is not one of them.
  virtual std::optional<std::string> RunOwn(const std::string& verb, const std::vector<std::string>& fields) = 0;
  virtual void Quit() = 0;

  MessageBoxRecorder boxes_;
  DialogRecorder dialogs_;

 private:
  std::string Run(const std::string& line);

  std::string pending_;
};

}  // namespace quarnel::test
