/*
 * Looks up an object's pair of image indices on every call, then builds a QIcon only when that
 * pair and look have not been met before.
 */
#include "configurator/ui/views/ObjectIconCache.h"

#include <QPainter>

#include "configurator/document/OPCDocument.h"
#include "platform/ui/ImageList.h"

namespace {

QPixmap Ghosted(const QPixmap& picture) {
  QPixmap ghost(picture.size());
  ghost.fill(Qt::transparent);
  QPainter painter(&ghost);
  painter.setOpacity(0.4);
  painter.drawPixmap(0, 0, picture);
  return ghost;
}

}  // namespace

void CObjectIconCache::SetImageLists(const CImageList* small, const CImageList* large) {
  m_small = small;
  m_large = large;
  // Keys hold only indices, so icons made from the old lists would still be found.
  m_icons.clear();
}

std::pair<int, int> CObjectIconCache::ImagesOf(COPCDocument& document, CTagItem& object) {
  int image = -1;
  int selected = -1;
  if (const CDataAccessBase* table = object.GetTable()) {
    image = table->ImageIndex;
    selected = table->SelectedImageIndex;
  }
  // The table's indices are defaults; the document is asked last, so its per-object picture wins.
  document.GetItemImages(&object, image, selected);
  return {image, selected};
}

QIcon CObjectIconCache::Get(COPCDocument& document, CTagItem& object, bool ghosted) {
  const auto [image, selected] = ImagesOf(document, object);
  const auto key = std::make_tuple(image, selected, ghosted);
  if (const auto found = m_icons.find(key); found != m_icons.end()) return found->second;
  QIcon icon;
  for (const CImageList* list : {m_small, m_large}) {
    const QPixmap normal = list != nullptr ? list->GetImage(image) : QPixmap();
    if (normal.isNull()) continue;
    // With image 4 and selected -1, picture 4 serves selected rows too.
    const QPixmap chosen = selected >= 0 && !list->GetImage(selected).isNull() ? list->GetImage(selected) : normal;
    icon.addPixmap(ghosted ? Ghosted(normal) : normal, QIcon::Normal);
    icon.addPixmap(ghosted ? Ghosted(chosen) : chosen, QIcon::Selected);
  }
  // An icon without pictures is cached as well, until the lists are set again.
  m_icons.emplace(key, icon);
  return icon;
}
