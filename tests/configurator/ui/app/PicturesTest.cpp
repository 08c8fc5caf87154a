// The object pictures as the views get them: image lists cut from the program's own strips, with
// the mask colour transparent, and nothing made where there is nothing to make.

#include <gtest/gtest.h>

#include <QImage>

#include "configurator/database/BitmapDef.h"
#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/ImageList.h"

namespace quarnel::test {
namespace {

TEST(PicturesTest, ImageListsAreCutFromTheStripsOrNotMadeAtAll) {
  const CBitmapDef pictures;
  const struct {
    const char* name;
    int id;
    int width;
    int images;  // 0: no list
    int height;
  } cases[] = {
      {"small strip", pictures.SmallBitmapId, pictures.SmallImageWidth, 21, 16},
      {"large strip", pictures.LargeBitmapId, pictures.LargeImageWidth, 21, 32},
      {"no bitmap", -1, 16, 0, 0},
      {"a bitmap the program does not have", 999, 16, 0, 0},
      {"images wider than the strip is high and long", pictures.SmallBitmapId, 16 * 22, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CImageList> list;
    LoadImageListBitmap(list, c.id, c.width, pictures.SmallMaskColor);
    if (c.images == 0) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetImageCount(), c.images);
    EXPECT_EQ(list->GetImageSize(), QSize(c.width, c.height));
    EXPECT_EQ(list->GetBkColor(), CImageList::kColorNone);
    for (int index = 0; index < c.images; ++index) {
      const QImage image = list->GetImage(index).toImage().convertToFormat(QImage::Format_ARGB32);
      // The corner is background: the mask colour made transparent.
      EXPECT_EQ(qAlpha(image.pixel(0, c.height - 1)), 0) << index;
      // Each kind of object is told apart by its picture.
      for (int other = 0; other < index; ++other)
        EXPECT_NE(image, list->GetImage(other).toImage().convertToFormat(QImage::Format_ARGB32)) << index << " " << other;
    }
    EXPECT_TRUE(list->GetImage(c.images).isNull());
    // A list that exists is kept as it is.
    const CImageList* kept = list.get();
    LoadImageListBitmap(list, pictures.LargeBitmapId, pictures.LargeImageWidth, pictures.LargeMaskColor);
    EXPECT_EQ(list.get(), kept);
  }
}

}  // namespace
}  // namespace quarnel::test
