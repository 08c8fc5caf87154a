#pragma once
// One language's catalog: a Qt Linguist file (.qm) beside the program that translates the
// configurator's resources (context = the resource, source = the key, as ResourceCatalog.h names
// them). It is data only: read whole into memory, never run. Its context "VERSION" is its version
// block (ModuleVersion.h): its "ResourceVersion" says which resources it was made for.

#include <QByteArray>
#include <QTranslator>
#include <memory>
#include <string>

#include "platform/ui/core/ResourceCatalog.h"

class CLanguageCatalog : public IResourceCatalog {
 public:
  // Null when path is no regular file, cannot be read or is no catalog.
  static std::shared_ptr<CLanguageCatalog> Open(const std::wstring& path);

  BOOL Translate(std::string_view resource, std::string_view key, std::wstring& text) const override;
  const std::wstring& GetPath() const { return m_path; }

 private:
  CLanguageCatalog() = default;

  std::wstring m_path;
  QByteArray m_data;  // the translator reads from it while it lives
  QTranslator m_translator;
};
