#include "platform/ui/core/ResourceCatalog.h"

#include <mutex>

namespace {

// Texts are loaded from any thread (a worker's error text too); the catalog changes on the UI thread.
std::mutex g_mutex;
std::shared_ptr<const IResourceCatalog> g_catalog;

}  // namespace

std::shared_ptr<const IResourceCatalog> AfxSetResourceCatalog(std::shared_ptr<const IResourceCatalog> catalog) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_catalog.swap(catalog);
  return catalog;
}

std::shared_ptr<const IResourceCatalog> AfxGetResourceCatalog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_catalog;
}

void TranslateResourceText(std::string_view resource, std::string_view key, std::wstring& text) {
  if (const auto catalog = AfxGetResourceCatalog(); catalog != nullptr) catalog->Translate(resource, key, text);
}
