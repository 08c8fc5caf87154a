#pragma once
// The image strips whose positions the table definitions' image indices select: bitmap 131 of 16
// by 16 pixel images and bitmap 133 of 32 by 32, magenta marking transparency. Both hold 21 images:
// a large strip of 17 would leave the template roots (images 17 to 20) without a large icon.

class CBitmapDef {
 public:
  CBitmapDef() { Init(); }
  virtual ~CBitmapDef() = default;

  virtual void Init() {
    SmallBitmapId = 131;
    SmallImageWidth = 16;
    SmallMaskColor = 0xFF00FF;
    LargeBitmapId = 133;
    LargeImageWidth = 32;
    LargeMaskColor = 0xFF00FF;
  }

  int SmallBitmapId = -1;
  int SmallImageWidth = 0;
  unsigned SmallMaskColor = 0;
  int LargeBitmapId = -1;
  int LargeImageWidth = 0;
  unsigned LargeMaskColor = 0;
};
