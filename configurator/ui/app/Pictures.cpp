/*
 * Paints the program's pictures in code: the splash screen, the icon and the strips of object
 * pictures. LoadBitmapResource chooses the painter by resource identifier, and LoadImageListBitmap
 * turns the result into an image list of equally wide cells. For a strip, ObjectPictures walks the
 * table of glyphs and colours, scales a 16-unit grid to the wanted size and lets DrawGlyph draw
 * each cell. Qt allows pixmaps only once the GUI application object exists, so nothing here may be
 * called earlier.
 */
#include "configurator/ui/app/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <memory>

#include "configurator/database/ModuleVersion.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/ImageList.h"

namespace {

const QColor kDeep(18, 52, 86);
const QColor kBright(46, 134, 171);
const QColor kSignal(241, 196, 15);
constexpr int kSplashWidth = 520;
constexpr int kSplashHeight = 270;

// The emblem: a ring of polled stations on one line, drawn in a size x size square at origin.
void DrawEmblem(QPainter& painter, QPointF origin, qreal size) {
  // The shift, pen and brush set here must not reach the caller: the splash screen goes on drawing
  // in its own coordinates afterwards.
  painter.save();
  painter.translate(origin);
  painter.setPen(Qt::NoPen);
  // Measures are fractions of size, so one drawing serves both uses: a station's radius of 0.07 is
  // 6.72 pixels on the splash screen (96) and 4.48 in the icon (64).
  painter.setBrush(kBright);
  painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
  painter.setPen(QPen(Qt::white, size * 0.07, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(size / 2, size / 2), size * 0.28, size * 0.28);
  painter.drawLine(QPointF(size * 0.62, size * 0.62), QPointF(size * 0.82, size * 0.82));
  painter.setPen(Qt::NoPen);
  painter.setBrush(kSignal);
  // Each station's centre lies 0.28 from the middle, for example 0.5 - 0.22, which is the ring's
  // radius; a change to one needs the other.
  for (const QPointF& station : {QPointF(0.5, 0.22), QPointF(0.22, 0.5), QPointF(0.5, 0.78), QPointF(0.78, 0.5)})
    painter.drawEllipse(QPointF(station.x() * size, station.y() * size), size * 0.07, size * 0.07);
  painter.restore();
}

QPixmap SplashPicture() {
  QPixmap picture(kSplashWidth, kSplashHeight);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, kSplashWidth, kSplashHeight);
  background.setColorAt(0, kDeep);
  background.setColorAt(1, kDeep.darker(160));
  // A new pixmap has undefined content, so the background has to cover all of it before anything
  // else is drawn.
  painter.fillRect(picture.rect(), background);
  painter.setPen(QPen(kBright, 2));
  // A dashed line: 12 pixels drawn, 12 left free, the last dash running from 504 to 516.
  for (int x = 0; x < kSplashWidth; x += 24) painter.drawLine(x, kSplashHeight - 34, x + 12, kSplashHeight - 34);
  DrawEmblem(painter, QPointF(36, 48), 96);

  QFont title = painter.font();
  title.setPixelSize(28);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(150, 52, 360, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QuarnelConfigurator"));
  QFont line = painter.font();
  line.setPixelSize(15);
  // The font taken from the painter is already the bold title font, so the weight has to be set
  // back.
  line.setBold(false);
  painter.setFont(line);
  painter.setPen(QColor(200, 220, 235));
  painter.drawText(QRectF(150, 94, 340, 44), Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Configuration databases of the Quarnel OPC server"));
  painter.setPen(kSignal);
  painter.drawText(QRectF(150, 146, 340, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   ProgramVersionText());
  return picture;
}

QPixmap ProgramIcon() {
  QPixmap icon(64, 64);
  // Keeps the area outside the emblem's rounded corners transparent.
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawEmblem(painter, QPointF(0, 0), 64);
  return icon;
}


// ---- object pictures: one per image index of the tables, drawn on a 16-unit grid ----

constexpr int kObjectPictures = 21;
// The background of the object strips. A caller of LoadImageListBitmap has to pass this colour as
// the mask for the background to vanish, and no glyph may use it.
const QColor kMaskColor(255, 0, 255);

// The shape only; colour and plate come from the table, so a glyph can serve several indices, as
// kConversion does at 5 and 9.
enum class EGlyph { kPort, kDevice, kFolder, kOpenFolder, kNumber, kText, kSwitch, kGlobe, kConversion, kParameter,
                    kSignal, kLimitAlarm, kDigitalAlarm };

// A row's position in the table below is its image index, so rows must not be reordered or
// removed. A new row goes at the end together with a higher kObjectPictures; raising the count
// alone would add a zeroed row, which draws as kPort.
struct SObjectPicture {
  EGlyph glyph;
  QColor color;
  bool plate;  // a root: the glyph on a plate, as a cabinet of such objects
};

// By image index: ports, devices, folders, numeric items, the roots, the root tables' objects,
// the open folder, text and switch items, and the two template folder roots (closed, open).
const SObjectPicture kObjectPictures16[kObjectPictures] = {
    {EGlyph::kPort, QColor(30, 90, 160), false},        {EGlyph::kDevice, QColor(70, 110, 80), false},
    {EGlyph::kFolder, QColor(222, 170, 60), false},     {EGlyph::kNumber, QColor(40, 110, 200), false},
    {EGlyph::kGlobe, QColor(20, 140, 140), true},       {EGlyph::kConversion, QColor(220, 120, 30), true},
    {EGlyph::kParameter, QColor(110, 110, 120), true},  {EGlyph::kSignal, QColor(140, 60, 170), true},
    {EGlyph::kLimitAlarm, QColor(200, 50, 40), true},   {EGlyph::kConversion, QColor(220, 120, 30), false},
    {EGlyph::kParameter, QColor(110, 110, 120), false}, {EGlyph::kSignal, QColor(140, 60, 170), false},
    {EGlyph::kLimitAlarm, QColor(200, 50, 40), false},  {EGlyph::kDigitalAlarm, QColor(200, 50, 40), false},
    {EGlyph::kOpenFolder, QColor(222, 170, 60), false}, {EGlyph::kText, QColor(40, 150, 70), false},
    {EGlyph::kSwitch, QColor(190, 60, 60), false},      {EGlyph::kFolder, QColor(130, 100, 190), true},
    {EGlyph::kOpenFolder, QColor(130, 100, 190), true}, {EGlyph::kFolder, QColor(90, 130, 170), true},
    {EGlyph::kOpenFolder, QColor(90, 130, 170), true},
};

// The common base of the number, text and switch glyphs, which draw their marks on the body left
// of the hole. It leaves a dark pen and a white brush set, so the marks need their own pen.
void DrawTag(QPainter& painter, const QColor& color) {
  QPainterPath tag;
  tag.moveTo(1, 4);
  tag.lineTo(11, 4);
  tag.lineTo(15, 8);
  tag.lineTo(11, 12);
  tag.lineTo(1, 12);
  tag.closeSubpath();
  painter.setPen(QPen(color.darker(150), 0.8));
  painter.setBrush(color);
  painter.drawPath(tag);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(11.5, 8), 1, 1);
}

// The back and its tab are drawn first because the front overlaps them. The closed front starts at
// y 6 and leaves the back visible from 4 to 6; the open one is slanted, its upper edge running
// from 3 to 15.5 and its lower from 1 to 14.
void DrawFolder(QPainter& painter, const QColor& color, bool open) {
  painter.setPen(QPen(color.darker(160), 0.8));
  painter.setBrush(color.darker(115));
  painter.drawRect(QRectF(1, 4, 13, 9));
  painter.drawRect(QRectF(1, 3, 5, 1.5));
  painter.setBrush(color.lighter(125));
  if (open)
    painter.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(15.5, 7), QPointF(14, 13), QPointF(1, 13)}));
  else
    painter.drawRect(QRectF(1, 6, 13, 7));
}

// The body is the same yellow for each alarm; the given colour shows only in the outline,
// darkened, and in the clapper.
void DrawBell(QPainter& painter, const QColor& color) {
  QPainterPath bell;
  bell.moveTo(3, 12);
  bell.cubicTo(5, 10, 4, 3, 8, 3);
  bell.cubicTo(12, 3, 11, 10, 13, 12);
  bell.closeSubpath();
  painter.setPen(QPen(color.darker(150), 0.8));
  painter.setBrush(QColor(245, 200, 40));
  painter.drawPath(bell);
  painter.setBrush(color);
  painter.drawEllipse(QPointF(8, 13.2), 1.3, 1.3);
}

// Expects a painter whose unit is a sixteenth of the cell and whose origin is the cell's corner.
// Pen and brush stay changed on return; ObjectPictures undoes that with its restore.
void DrawGlyph(QPainter& painter, const SObjectPicture& picture) {
  const QColor& color = picture.color;
  switch (picture.glyph) {
    case EGlyph::kPort:
      // A line's plug: the connector's shell and its two rows of pins.
      painter.setPen(QPen(color.darker(150), 0.8));
      painter.setBrush(color);
      painter.drawPolygon(QPolygonF({QPointF(1, 4), QPointF(15, 4), QPointF(13, 12), QPointF(3, 12)}));
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      // Five pins at x 4 to 12 over four at x 5 to 11: the lower row is shifted by one unit, half
      // the distance between pins.
      for (int pin = 0; pin < 5; ++pin) painter.drawEllipse(QPointF(4 + pin * 2, 6.5), 0.7, 0.7);
      for (int pin = 0; pin < 4; ++pin) painter.drawEllipse(QPointF(5 + pin * 2, 9.5), 0.7, 0.7);
      break;
    case EGlyph::kDevice:
      painter.setPen(QPen(color.darker(160), 0.8));
      painter.setBrush(color);
      painter.drawRect(QRectF(2, 2, 12, 12));
      painter.setBrush(QColor(230, 235, 230));
      painter.drawRect(QRectF(4, 4, 8, 3));
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(120, 230, 90));
      painter.drawEllipse(QPointF(5, 10.5), 1, 1);
      painter.setBrush(QColor(250, 190, 40));
      painter.drawEllipse(QPointF(8, 10.5), 1, 1);
      break;
    case EGlyph::kFolder:
    case EGlyph::kOpenFolder:
      DrawFolder(painter, color, picture.glyph == EGlyph::kOpenFolder);
      break;
    case EGlyph::kNumber:
      DrawTag(painter, color);
      painter.setPen(QPen(Qt::white, 0.9));
      // Three bars rising to the right from y 10.5: their heights are 1.35, 3.15 and 4.95, so the
      // tallest ends at 5.55, still inside the tag, which begins at 4.
      for (qreal x : {3.5, 5.5, 7.5}) painter.drawLine(QPointF(x, 10.5), QPointF(x, 10.5 - (x - 2) * 0.9));
      break;
    case EGlyph::kText:
      DrawTag(painter, color);
      painter.setPen(QPen(Qt::white, 0.9));
      for (qreal y : {6.5, 8.0, 9.5}) painter.drawLine(QPointF(2.5, y), QPointF(8.5, y));
      break;
    case EGlyph::kSwitch:
      DrawTag(painter, color);
      painter.setPen(QPen(Qt::white, 0.9));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(2.5, 6.5, 6, 3), 1.5, 1.5);
      painter.setBrush(Qt::white);
      painter.drawEllipse(QPointF(7, 8), 1, 1);
      break;
    case EGlyph::kGlobe:
      painter.setPen(QPen(color.darker(150), 0.9));
      painter.setBrush(color.lighter(140));
      painter.drawEllipse(QPointF(8, 8), 5.5, 5.5);
      painter.setBrush(Qt::NoBrush);
      // The narrow ellipse with the globe's full height is read as its meridians, the line below
      // as the equator.
      painter.drawEllipse(QPointF(8, 8), 2.5, 5.5);
      painter.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
      break;
    case EGlyph::kConversion:
      // A value in, a scaled value out.
      painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(2, 11), QPointF(14, 5));
      painter.setPen(QPen(color.darker(140), 1.2, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(2, 13.5), QPointF(14, 13.5));
      painter.drawLine(QPointF(2, 2.5), QPointF(2, 13.5));
      break;
    case EGlyph::kParameter:
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      for (int tooth = 0; tooth < 6; ++tooth) {
        // Each tooth starts from the unturned grid; without save and restore the shifts and
        // rotations would add up.
        painter.save();
        painter.translate(8, 8);
        painter.rotate(tooth * 60);
        painter.drawRect(QRectF(-1.2, -6.5, 2.4, 3));
        painter.restore();
      }
      // The disc is drawn over the teeth: they reach from 3.5 to 6.5 units from the centre, so its
      // radius of 4.5 covers their roots and leaves 2 units standing out.
      painter.drawEllipse(QPointF(8, 8), 4.5, 4.5);
      painter.setBrush(Qt::white);
      painter.drawEllipse(QPointF(8, 8), 1.8, 1.8);
      break;
    // The braces are needed because a jump to a later case label may not pass the initialisation
    // of wave.
    case EGlyph::kSignal: {
      QPainterPath wave;
      wave.moveTo(1.5, 8);
      wave.cubicTo(3.5, 1, 5.5, 1, 8, 8);
      // The control points on both sides of (8, 8), (5.5, 1) and (10.5, 15), lie on one line
      // through it, so the halves join without a kink.
      wave.cubicTo(10.5, 15, 12.5, 15, 14.5, 8);
      painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(wave);
      break;
    }
    case EGlyph::kLimitAlarm:
      // Both alarm glyphs share the bell; a bar above it marks this one, a dot at the upper right
      // the digital alarm.
      DrawBell(painter, color);
      painter.setPen(QPen(color, 1.4));
      painter.drawLine(QPointF(1, 2), QPointF(15, 2));
      break;
    case EGlyph::kDigitalAlarm:
      DrawBell(painter, color);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawEllipse(QPointF(13, 3), 2, 2);
      break;
  }
}

// The strip of every object picture at size pixels square, transparency in the mask colour.
QPixmap ObjectPictures(int size) {
  QPixmap strip(size * kObjectPictures, size);
  strip.fill(kMaskColor);
  // Antialiasing stays off here, unlike for the splash screen and the icon: smoothed edges would
  // blend with the mask colour and leave pixels that no longer equal it.
  QPainter painter(&strip);
  for (int index = 0; index < kObjectPictures; ++index) {
    painter.save();
    // The shift comes before the scaling so that it counts in pixels: at size 32 index 3 starts at
    // 96. After the scaling by 2 it would start at 192.
    painter.translate(index * size, 0);
    painter.scale(size / 16.0, size / 16.0);
    const SObjectPicture& picture = kObjectPictures16[index];
    // The plate goes under the glyph and leaves a border of one unit in the mask colour.
    if (picture.plate) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(200, 205, 215));
      painter.drawRect(QRectF(1, 1, 14, 14));
    }
    DrawGlyph(painter, picture);
    painter.restore();
  }
  return strip;
}

}  // namespace

QString ProgramVersionText() {
  CModuleVersion version;
  version.GetFileVersionInfo(nullptr);
  return QStringLiteral("Version ") + QString::fromStdWString(version.GetValue(L"ProductVersion"));
}

QPixmap LoadBitmapResource(UINT id) {
  switch (id) {
    case IDB_SPLASH:
      return SplashPicture();
    case IDR_MAINFRAME:
      return ProgramIcon();
    case IDB_OBJECTS_SMALL:
      return ObjectPictures(16);
    case IDB_OBJECTS_LARGE:
      return ObjectPictures(32);
    // The null pixmap tells LoadImageListBitmap that there is no such picture.
    default:
      return QPixmap();
  }
}

void LoadImageListBitmap(std::unique_ptr<CImageList>& list, int bitmapId, int imageWidth, DWORD maskColor) {
  // A list that already exists is kept, so repeated calls do no work. The check for a positive
  // width also guards the division below.
  if (list != nullptr || bitmapId == -1 || imageWidth <= 0) return;
  const QPixmap bitmap = LoadBitmapResource(static_cast<UINT>(bitmapId));
  if (bitmap.isNull()) return;
  auto made = std::make_unique<CImageList>();
  // The number of images follows from the widths: a strip of 672 pixels with images 32 wide gives
  // 21.
  if (!made->Create(imageWidth, bitmap.height(), CImageList::kMask | CImageList::kColorDDB, bitmap.width() / imageWidth,
                    0) ||
      made->Add(bitmap, maskColor) == -1)
    return;
  made->SetBkColor(CImageList::kColorNone);
  // Assigned only after each step has succeeded; on an early return the caller's list stays null
  // and a later call can try again.
  list = std::move(made);
}
