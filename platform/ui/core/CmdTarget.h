#pragma once
// An object that takes commands: its map ties command ids to a handler and to an update handler
// (which says whether the command's menu item is enabled, checked, and its text). Windows route a
// command on to other targets by overriding OnCmdMsg; the frame's order is the active view, the
// frame, the document, the application.

#include <functional>
#include <vector>

#include "platform/kernel/types.h"

class CCmdUI;

class CCmdTarget {
 public:
  enum class Call {
    Execute,  // run the command's handler
    Update,   // let the command's update handler fill the CCmdUI
    Query,    // only say whether a handler for the command exists
  };

  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // TRUE when this target (or one it routes to) has the handler the call asks for (and ran it).
  virtual BOOL OnCmdMsg(UINT id, Call call, CCmdUI* ui);

 protected:
  void MapCommand(UINT id, std::function<void()> handler);
  // One handler for the ids first..last, given the id.
  void MapCommandRange(UINT first, UINT last, std::function<void(UINT)> handler);
  void MapUpdate(UINT id, std::function<void(CCmdUI&)> handler);

 private:
  struct Entry {
    UINT first;
    UINT last;
    std::function<void(UINT)> command;
    std::function<void(CCmdUI&)> update;
  };

  std::vector<Entry> map_;
};
