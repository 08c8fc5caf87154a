#pragma once
// The resource module's texts. The program's own texts are English: its string table, its menus
// and its dialogs. A catalog installed here translates them, each text found by the resource that
// holds it and its key there:
//   "STRINGTABLE"  the string's id;
//   "MENU <id>"    a command's id, or "popup <n>" for a popup by its position ("popup 0.7": the
//                  eighth entry of the first popup);
//   "DIALOG <id>"  "caption", a control's id, or the English text of a control without an id;
//   "VERSION"      a value of the catalog's version block by name ("ResourceVersion", "CompanyName").
// A text the catalog lacks stays English. Installing none gives the program's own texts back.

#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

class IResourceCatalog {
 public:
  virtual ~IResourceCatalog() = default;
  // FALSE, text untouched, when the catalog has no translation of key in resource.
  virtual BOOL Translate(std::string_view resource, std::string_view key, std::wstring& text) const = 0;
};

// Installs catalog (null: the program's own texts) and answers the one it replaces.
std::shared_ptr<const IResourceCatalog> AfxSetResourceCatalog(std::shared_ptr<const IResourceCatalog> catalog);
std::shared_ptr<const IResourceCatalog> AfxGetResourceCatalog();

// text in the installed catalog's words, when it has key in resource.
void TranslateResourceText(std::string_view resource, std::string_view key, std::wstring& text);
