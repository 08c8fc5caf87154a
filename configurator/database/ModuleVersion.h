#pragma once
// The version block of a module: the program itself, or the language catalog that supplies the
// resources in its place. The program's block is its version resource (ProgramResource.h); a
// catalog's is made of its "VERSION" entries and lists the language-neutral Unicode translation.
// A catalog without any version entry has no block.
//
// GetFileVersionInfo copies the module's block and keeps the first translation it lists (none:
// language 0, code page 1252); GetValue answers the string of that translation, so a value the
// block files under another translation is missing.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/VersionInfo.h"

class IResourceCatalog;

class CModuleVersion : public VS_FIXEDFILEINFO {
 public:
  CModuleVersion();
  virtual ~CModuleVersion();
  CModuleVersion(const CModuleVersion&) = delete;
  CModuleVersion& operator=(const CModuleVersion&) = delete;

  // module: a language catalog, null for the program's own resources. FALSE when the module has
  // no block or the block's fixed information lacks the signature.
  BOOL GetFileVersionInfo(const IResourceCatalog* module);
  // The string value of the first translation; empty when missing or when no block was read.
  std::wstring GetValue(const std::wstring& name) const;

 private:
  // A module's version block as it is stored: the fixed information, the translations listed
  // (language in the low word, code page in the high word) and the strings by their full path,
  // "\StringFileInfo\<language><code page>\<name>" in lower-case hexadecimal.
  struct SBlock {
    VS_FIXEDFILEINFO fixed{};
    std::vector<DWORD> translations;
    std::map<std::wstring, std::wstring> strings;
  };
  // The block of module; FALSE when it has none.
  static BOOL ReadBlock(const IResourceCatalog* module, SBlock& block);

  std::unique_ptr<SBlock> m_pBlock;
  WORD m_language = 0;
  WORD m_codePage = 1252;
};
