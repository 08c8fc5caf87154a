#pragma once
// The icons of objects in the tree and the list: the picture of the object's table (or the one the
// document gives per object, such as a data item's by its data format) from the view's image
// lists, its selected picture for selected rows, ghosted for cut and never-saved objects. Icons
// are made once per picture pair and look.

#include <QIcon>
#include <map>
#include <tuple>

class CImageList;
class COPCDocument;
class CTagItem;

class CObjectIconCache {
 public:
  // Either list may be null; icons made before are dropped.
  void SetImageLists(const CImageList* small, const CImageList* large);
  // A null icon when neither list holds the object's picture.
  QIcon Get(COPCDocument& document, CTagItem& object, bool ghosted);
  // The object's image and selected image indices, -1 for none.
  static std::pair<int, int> ImagesOf(COPCDocument& document, CTagItem& object);

 private:
  const CImageList* m_small = nullptr;
  const CImageList* m_large = nullptr;
  std::map<std::tuple<int, int, bool>, QIcon> m_icons;
};
