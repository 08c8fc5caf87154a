/*
 * Cuts the bytes that arrive on stdin into lines, runs them in order and writes one answer line
 * for each to stdout. RunOwn sees each command first, so a derived peer's verb wins over a shared
 * one of the same name. OnUpdate writes its event through the same Say, so an object removed while
 * a command runs is told before that command's answer.
 */
#include "tests/configurator/clipboard/PeerCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "configurator/document/OPCDocument.h"
#include "platform/kernel/text.h"
#include "platform/oledb/oledb.h"

namespace quarnel::test {
namespace {

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream stream(text);
  // An empty last field is lost: "a||b" gives three fields, "a|b|" two and "" none. Run compares
  // these counts exactly.
  for (std::string field; std::getline(stream, field, '|');) fields.push_back(field);
  return fields;
}

}  // namespace

void CPeerCommands::OnUpdate(CViewBase*, LONG_PTR hint, CObject* object) {
  if (hint != COPCDocument::kHintItemRemoved || Document() == nullptr) return;
  std::string name;
  if (auto* item = dynamic_cast<CTagItem*>(object)) Document()->GetItemName(item, name, TRUE);
  Say("removed " + name);
}

void CPeerCommands::ReadInput() {
  char buffer[4096];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) {
    Quit();
    return;
  }
  pending_.append(buffer, static_cast<size_t>(got));
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    const std::string line = pending_.substr(0, end);
    // The line leaves the buffer before it runs, so a nested ReadInput cannot run it twice. A half
    // line waits for the next read.
    pending_.erase(0, end + 1);
    Say(Run(line));
  }
}

void CPeerCommands::Say(const std::string& line) {
  std::fwrite((line + "\n").data(), 1, line.size() + 1, stdout);
  // Stdout to a pipe is buffered in full; without the flush the test would wait for an answer
  // still held here.
  std::fflush(stdout);
}

std::string CPeerCommands::Run(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string verb = line.substr(0, blank);
  const std::vector<std::string> fields = Fields(blank == std::string::npos ? "" : line.substr(blank + 1));
  if (std::optional<std::string> answer = RunOwn(verb, fields)) return *answer;
  COPCDocument* document = Document();
  if (verb == "add" && fields.size() == 4 && document != nullptr) {
    // The command names the table first, but the lookup takes the path first. The cast also
    // refuses an object that is no level.
    auto* parent = dynamic_cast<CTagLevel*>(document->FindItemByLocationPath(fields[1], fields[0]));
    CTagItem* item = parent != nullptr ? document->InsertNewItem(parent, std::stoi(fields[2])) : nullptr;
    if (item == nullptr) return "failed no parent " + fields[1];
    document->SetItemValueByName(item, "Name", CComVariant(platform::text::ToWide(fields[3]).c_str()), FALSE);
    return document->SaveItemEdit(item, nullptr, TRUE) ? "ok" : "failed save " + document->GetLastErrorText();
  }
  if (verb == "wait" && fields.size() == 1) {
    platform::oledb::SetBusyTimeoutMs(std::stoi(fields[0]));
    return "ok";
  }
  if (verb == "boxes") return "ok " + std::to_string(boxes_.Boxes().size());
  if (verb == "lastbox") {
    if (boxes_.Boxes().empty()) return "failed no box";
    std::string text = platform::text::ToUtf8(boxes_.Boxes().back().text);
    // A line break would split the answer, and its rest would be read as an event.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return "ok " + text;
  }
  if (verb == "ping") return "ok";
  if (verb == "quit") {
    // Quit must return, since ReadInput writes the "ok" only afterwards.
    Quit();
    return "ok";
  }
  return "failed unknown " + line;
}

}  // namespace quarnel::test
