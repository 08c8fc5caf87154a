#pragma once
// One item of a menu resource: a command (id and text, "\t" before its key), a popup with its
// items, or a separator (id 0 and no text).

#include <string>
#include <vector>

#include "platform/kernel/types.h"

struct CMenuItem {
  UINT id = 0;
  std::wstring text;
  std::vector<CMenuItem> popup;

  static CMenuItem Command(UINT id, std::wstring text) { return {id, std::move(text), {}}; }
  static CMenuItem Popup(std::wstring text, std::vector<CMenuItem> items) { return {0, std::move(text), std::move(items)}; }
  static CMenuItem Separator() { return {}; }
  bool IsSeparator() const { return id == 0 && text.empty(); }
};
