#pragma once
// A resource catalog of a test's own: its texts by "<resource>/<key>" ("VERSION/CompanyName").

#include <map>
#include <string>
#include <utility>

#include "platform/ui/core/ResourceCatalog.h"

namespace quarnel::test {

class MapResourceCatalog : public IResourceCatalog {
 public:
  explicit MapResourceCatalog(std::map<std::string, std::wstring> texts) : texts_(std::move(texts)) {}
  BOOL Translate(std::string_view resource, std::string_view key, std::wstring& text) const override {
    const auto found = texts_.find(std::string(resource) + "/" + std::string(key));
    if (found == texts_.end()) return FALSE;
    text = found->second;
    return TRUE;
  }

 private:
  std::map<std::string, std::wstring> texts_;
};

}  // namespace quarnel::test
