#include "configurator/database/ModuleVersion.h"

#include <cstdio>
#include <cwctype>

#include "configurator/database/ProgramResource.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/ResourceCatalog.h"

namespace {

// The names a catalog's version entries may carry: those a version block holds, and the version
// of the resources it was made for.
constexpr const char* kCatalogValueNames[] = {
    "Comments",       "CompanyName",      "FileDescription", "FileVersion", "InternalName",
    "LegalCopyright", "LegalTrademarks",  "OriginalFilename", "PrivateBuild", "ProductName",
    "ProductVersion", "ResourceVersion",  "SpecialBuild"};

// A catalog's strings stand under the language-neutral Unicode translation.
constexpr WORD kNeutralLanguage = 0x0000;
constexpr WORD kUnicodeCodePage = 1200;
constexpr WORD kDefaultCodePage = 1252;

std::wstring StringPath(WORD language, WORD codePage, const std::wstring& name) {
  wchar_t translation[16];
  swprintf(translation, sizeof translation / sizeof translation[0], L"%04x%04x", language, codePage);
  return L"\\StringFileInfo\\" + std::wstring(translation) + L"\\" + name;
}

// "1.0.0.1" or "1, 0, 0, 1": up to four numbers of 16 bits, the high part first; what does not
// read as such ends them, the rest staying 0.
void ParseVersion(const std::wstring& text, DWORD& ms, DWORD& ls) {
  WORD parts[4] = {};
  size_t at = 0;
  for (WORD& part : parts) {
    while (at < text.size() && text[at] == L' ') ++at;
    if (at >= text.size() || !std::iswdigit(text[at])) break;
    DWORD number = 0;
    while (at < text.size() && std::iswdigit(text[at]) && number <= 0xFFFF) number = number * 10 + (text[at++] - L'0');
    if (number > 0xFFFF) break;
    part = static_cast<WORD>(number);
    while (at < text.size() && text[at] == L' ') ++at;
    if (at >= text.size() || (text[at] != L'.' && text[at] != L',')) break;
    ++at;
  }
  ms = static_cast<DWORD>(parts[0]) << 16 | parts[1];
  ls = static_cast<DWORD>(parts[2]) << 16 | parts[3];
}

}  // namespace

CModuleVersion::CModuleVersion() : VS_FIXEDFILEINFO{} {}

CModuleVersion::~CModuleVersion() = default;

BOOL CModuleVersion::ReadBlock(const IResourceCatalog* module, SBlock& block) {
  block = SBlock{};
  WORD language = kNeutralLanguage;
  WORD codePage = kUnicodeCodePage;
  std::wstring fileVersion;
  std::wstring productVersion;
  auto add = [&](const std::wstring& name, const std::wstring& value) {
    block.strings[StringPath(language, codePage, name)] = value;
    if (name == L"FileVersion") fileVersion = value;
    if (name == L"ProductVersion") productVersion = value;
  };
  if (module == nullptr) {
    const SProgramVersion& program = GetProgramVersion();
    language = program.language;
    codePage = program.codePage;
    for (const auto& [name, value] : program.values) add(name, value);
  } else {
    for (const char* name : kCatalogValueNames)
      if (std::wstring value; module->Translate("VERSION", name, value)) add(platform::text::ToWide(name), value);
    if (block.strings.empty()) return FALSE;
  }
  block.translations.push_back(static_cast<DWORD>(codePage) << 16 | language);
  block.fixed.dwSignature = VS_FFI_SIGNATURE;
  block.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  ParseVersion(fileVersion, block.fixed.dwFileVersionMS, block.fixed.dwFileVersionLS);
  ParseVersion(productVersion, block.fixed.dwProductVersionMS, block.fixed.dwProductVersionLS);
  return TRUE;
}

BOOL CModuleVersion::GetFileVersionInfo(const IResourceCatalog* module) {
  m_pBlock.reset();
  m_codePage = kDefaultCodePage;
  m_language = 0;
  static_cast<VS_FIXEDFILEINFO&>(*this) = VS_FIXEDFILEINFO{};
  auto block = std::make_unique<SBlock>();
  if (!ReadBlock(module, *block)) return FALSE;
  static_cast<VS_FIXEDFILEINFO&>(*this) = block->fixed;
  if (!block->translations.empty()) {
    m_language = static_cast<WORD>(block->translations.front() & 0xFFFF);
    m_codePage = static_cast<WORD>(block->translations.front() >> 16);
  }
  m_pBlock = std::move(block);
  return dwSignature == VS_FFI_SIGNATURE ? TRUE : FALSE;
}

std::wstring CModuleVersion::GetValue(const std::wstring& name) const {
  if (m_pBlock == nullptr) return {};
  const auto found = m_pBlock->strings.find(StringPath(m_language, m_codePage, name));
  return found == m_pBlock->strings.end() ? std::wstring() : found->second;
}
