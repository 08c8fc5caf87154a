#include "configurator/ui/app/LanguageCatalog.h"

#include <QFile>
#include <QFileInfo>

namespace {

// No catalog the program would look for comes near this; a larger file is refused unread.
constexpr qint64 kMaxCatalogSize = 64 * 1024 * 1024;

}  // namespace

std::shared_ptr<CLanguageCatalog> CLanguageCatalog::Open(const std::wstring& path) {
  const QString name = QString::fromStdWString(path);
  const QFileInfo info(name);
  if (!info.isFile() || info.size() > kMaxCatalogSize) return nullptr;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  std::shared_ptr<CLanguageCatalog> catalog(new CLanguageCatalog);
  catalog->m_path = path;
  catalog->m_data = file.readAll();
  // Loading from memory: a load by name would try other file names when this one fails.
  if (!catalog->m_translator.load(reinterpret_cast<const uchar*>(catalog->m_data.constData()),
                                  static_cast<int>(catalog->m_data.size())))
    return nullptr;
  return catalog;
}

BOOL CLanguageCatalog::Translate(std::string_view resource, std::string_view key, std::wstring& text) const {
  const QString words =
      m_translator.translate(std::string(resource).c_str(), std::string(key).c_str());
  if (words.isEmpty()) return FALSE;
  text = words.toStdWString();
  return TRUE;
}
