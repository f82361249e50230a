#include "app/cursors.h"

#include <QFile>
#include <QImage>
#include <cstring>

#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/windowing/application.h"

namespace hair {

using namespace plat;

const std::vector<TProgramCursor>& ProgramCursors() {
  static const std::vector<TProgramCursor> list = {{10, "DROP"}, {2, "PEN"},   {3, "FLOOD"}, {4, "SMOOTH"},
                                                   {5, "CLONE"}, {11, "SPRAY"}, {6, "NORTH"}, {7, "SOUTH"},
                                                   {8, "WEST"},  {9, "EAST"}};
  return list;
}

namespace {

// The hot spot is the fifth and sixth number of the XPM's values line.
bool ReadHotSpot(const QByteArray& Xpm, int32_t& X, int32_t& Y) {
  const int start = Xpm.indexOf('"', Xpm.indexOf('{'));
  const int end = Xpm.indexOf('"', start + 1);
  if (start < 0 || end < 0) return false;
  const QList<QByteArray> values = Xpm.mid(start + 1, end - start - 1).split(' ');
  if (values.size() < 6) return false;
  X = values[4].toInt();
  Y = values[5].toInt();
  return true;
}

}  // namespace

void LoadProgramCursors() {
  for (const auto& c : ProgramCursors()) {
    const QString path = QStringLiteral(":/hair/cursors/") + QString::fromLatin1(c.Name).toLower() + ".xpm";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw EInvalidArgument(std::string("Cursor resource ") + c.Name + " not found");
    const QByteArray xpm = f.readAll();
    QImage img;
    int32_t hx = 0, hy = 0;
    if (!img.loadFromData(xpm, "XPM") || !ReadHotSpot(xpm, hx, hy))
      throw EInvalidArgument(std::string("Cursor resource ") + c.Name + " cannot be read");
    img = img.convertToFormat(QImage::Format_ARGB32);
    TBitmap bmp(img.width(), img.height(), pf32bit);
    for (int32_t y = 0; y < img.height(); ++y)
      std::memcpy(bmp.ScanLine(y), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
    Screen->SetCursors(c.Number, CreateCursorFromBitmap(bmp, hx, hy));
  }
}

std::unique_ptr<TBitmap> ToolbarGlyph(const std::string& Name) {
  QImage img;
  if (!img.load(QStringLiteral(":/hair/toolbar/") + QString::fromStdString(Name) + ".xpm", "XPM"))
    throw EInvalidArgument("Toolbar picture " + Name + " cannot be read");
  img = img.convertToFormat(QImage::Format_RGB32);
  auto bmp = std::make_unique<TBitmap>(img.width(), img.height(), pf24bit);
  for (int32_t y = 0; y < img.height(); ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int32_t x = 0; x < img.width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(qBlue(src[x]));
      row[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
      row[3 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
    }
  }
  return bmp;
}

}  // namespace hair
