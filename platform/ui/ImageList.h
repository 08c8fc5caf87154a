#pragma once
// A list of equally sized images cut from one bitmap strip, as tree and list controls show them
// by index. Pixels of the mask colour become transparent.

#include <QPixmap>
#include <QSize>
#include <vector>

#include "platform/kernel/types.h"

class CImageList {
 public:
  static constexpr UINT kColorDDB = 0xFE;
  static constexpr UINT kMask = 0x01;
  static constexpr DWORD kColorNone = 0xFFFFFFFF;

  // Width and height of every image; the flags, initial count and growth are kept for callers that
  // ask, images are added without limit. FALSE for a size that is not positive.
  BOOL Create(int width, int height, UINT flags, int initial, int grow);
  BOOL IsCreated() const { return m_size.isValid() && !m_size.isEmpty(); }
  // Cuts the strip into images of the list's size; the index of the first added, -1 when the list
  // is not created or the strip is not the list's height or narrower than one image. mask is
  // 0x00BBGGRR.
  int Add(const QPixmap& strip, DWORD mask);
  void SetBkColor(DWORD color) { m_background = color; }
  DWORD GetBkColor() const { return m_background; }

  int GetImageCount() const { return static_cast<int>(m_images.size()); }
  QSize GetImageSize() const { return m_size; }
  // A null pixmap for an index out of range.
  QPixmap GetImage(int index) const;

 private:
  QSize m_size;
  UINT m_flags = 0;
  std::vector<QPixmap> m_images;
  DWORD m_background = kColorNone;
};
