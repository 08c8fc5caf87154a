#include "platform/ui/ImageList.h"

#include <QBitmap>
#include <QColor>

BOOL CImageList::Create(int width, int height, UINT flags, int initial, int) {
  if (width <= 0 || height <= 0) return FALSE;
  m_size = QSize(width, height);
  m_flags = flags;
  m_images.clear();
  m_images.reserve(static_cast<size_t>(std::max(initial, 0)));
  return TRUE;
}

int CImageList::Add(const QPixmap& strip, DWORD mask) {
  if (!IsCreated() || strip.isNull() || strip.height() != m_size.height() || strip.width() < m_size.width())
    return -1;
  QPixmap masked = strip;
  if (m_flags & kMask) {
    const QColor color(static_cast<int>(mask & 0xFF), static_cast<int>((mask >> 8) & 0xFF),
                       static_cast<int>((mask >> 16) & 0xFF));
    masked.setMask(strip.createMaskFromColor(color, Qt::MaskInColor));
  }
  const int first = GetImageCount();
  for (int x = 0; x + m_size.width() <= masked.width(); x += m_size.width())
    m_images.push_back(masked.copy(x, 0, m_size.width(), m_size.height()));
  return first;
}

QPixmap CImageList::GetImage(int index) const {
  if (index < 0 || index >= GetImageCount()) return {};
  return m_images[static_cast<size_t>(index)];
}
