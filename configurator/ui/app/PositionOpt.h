/*
 * Each setting is a pair of members, the live value and its default, whose addresses the base
 * class keeps in its entry table.
 */
#pragma once
// "AppSizeAndPosition": the main window's placement, its splitter sizes and the monitor's column
// widths, in pixels (current user).

#include "configurator/ui/app/RegSection.h"

class CPositionOpt : public CRegSection {
 public:
  CPositionOpt() : CRegSection(L"AppSizeAndPosition") {}
  int GetEntries(CRegEntry* table) override;

  // The zeros are placeholders: XSizeDefault becomes 640 when the table is first built, XSize only
  // on a load or SetDefaults. Numeric members must stay 32 bits wide, as the base copies four
  // bytes.
  LONG XPos = 0, XPosDefault = 0;
  LONG YPos = 0, YPosDefault = 0;
  LONG XSize = 0, XSizeDefault = 0;
  LONG YSize = 0, YSizeDefault = 0;
  BOOL Maximized = 0, MaximizedDefault = 0;
  BOOL Minimized = 0, MinimizedDefault = 0;
  LONG SpltXSize = 0, SpltXSizeDefault = 0;
  LONG SpltYSize = 0, SpltYSizeDefault = 0;
  LONG RghtSpltYSize = 0, RghtSpltYSizeDefault = 0;
  LONG NameWidth = 0, NameWidthDefault = 0;
  LONG ItemIDWidth = 0, ItemIDWidthDefault = 0;
  LONG ValueWidth = 0, ValueWidthDefault = 0;
  LONG QualityWidth = 0, QualityWidthDefault = 0;
  LONG TimestampWidth = 0, TimestampWidthDefault = 0;
  LONG SubQualityWidth = 0, SubQualityWidthDefault = 0;
  LONG LimitBFWidth = 0, LimitBFWidthDefault = 0;
};
