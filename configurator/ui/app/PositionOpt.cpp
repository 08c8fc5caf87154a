/*
 * Lists the section's rows for the base class, which calls GetEntries once with a null table to
 * learn the count and once more with a table of that size to fill.
 */
#include "configurator/ui/app/PositionOpt.h"

int CPositionOpt::GetEntries(CRegEntry* table) {
  CEntries entries(table);
  // The last argument is the default: with no XSize stored, a load puts 640 into XSize. The name
  // is the storage key, so renaming it loses saved values.
  entries.Int(L"XPos", XPos, XPosDefault, 50);
  entries.Int(L"YPos", YPos, YPosDefault, 50);
  entries.Int(L"XSize", XSize, XSizeDefault, 640);
  entries.Int(L"YSize", YSize, YSizeDefault, 480);
  entries.Bool(L"Maximized", Maximized, MaximizedDefault, FALSE);
  entries.Bool(L"Minimized", Minimized, MinimizedDefault, FALSE);
  entries.Int(L"SpltXSize", SpltXSize, SpltXSizeDefault, 140);
  entries.Int(L"SpltYSize", SpltYSize, SpltYSizeDefault, 0);
  entries.Int(L"RghtSpltYSize", RghtSpltYSize, RghtSpltYSizeDefault, 0);
  entries.Int(L"NameWidth", NameWidth, NameWidthDefault, 140);
  entries.Int(L"ItemIDWidth", ItemIDWidth, ItemIDWidthDefault, 245);
  entries.Int(L"ValueWidth", ValueWidth, ValueWidthDefault, 140);
  entries.Int(L"QualityWidth", QualityWidth, QualityWidthDefault, 70);
  entries.Int(L"TimestampWidth", TimestampWidth, TimestampWidthDefault, 140);
  entries.Int(L"SubQualityWidth", SubQualityWidth, SubQualityWidthDefault, 105);
  entries.Int(L"LimitBFWidth", LimitBFWidth, LimitBFWidthDefault, 105);
  return entries.Count();
}
