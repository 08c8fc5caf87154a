/*
 * Finds the handler for a command id in a list of id ranges, searched in the order they were
 * added; the first entry with the kind of handler asked for ends the search.
 */
#include "platform/ui/core/CmdTarget.h"

#include "platform/ui/core/CmdUI.h"

BOOL CCmdTarget::OnCmdMsg(UINT id, Call call, CCmdUI* ui) {
  for (const Entry& entry : map_) {
    if (id < entry.first || id > entry.last) continue;
    switch (call) {
      case Call::Execute: {
        // An entry made by MapUpdate has no command handler, so the search goes on: one id can
        // have its command and its update in two separate entries.
        if (!entry.command) continue;
        // A copy: the handler may end the target that holds the map.
        const auto handler = entry.command;
        handler(id);
        return TRUE;
      }
      case Call::Query:
        if (!entry.command) continue;
        return TRUE;
      case Call::Update:
        if (!entry.update || ui == nullptr) continue;
        entry.update(*ui);
        return TRUE;
    }
  }
  return FALSE;
}

void CCmdTarget::MapCommand(UINT id, std::function<void()> handler) {
  map_.push_back({id, id, [handler = std::move(handler)](UINT) { handler(); }, {}});
}

void CCmdTarget::MapCommandRange(UINT first, UINT last, std::function<void(UINT)> handler) {
  map_.push_back({first, last, std::move(handler), {}});
}

void CCmdTarget::MapUpdate(UINT id, std::function<void(CCmdUI&)> handler) {
  map_.push_back({id, id, {}, std::move(handler)});
}
