/*
 * Turns XPM pictures held as Qt resources into cursors and toolbar bitmaps. Both loaders read the
 * file's bytes and pass them to ReadProgramPicture, which tries the quick plain-form parser and
 * falls back to Qt's reader. LoadProgramCursors also takes the hot spot from the raw text and
 * registers the result with Screen, which must exist by then. ToolbarGlyph repacks the pixels as
 * 24-bit and returns the bitmap to its caller.
 */
#include "app/cursors.h"

#include <QFile>
#include <QImage>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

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

// The quoted strings of an XPM file, in order (the program's pictures have
// no quotes inside their strings).
std::vector<std::string_view> XpmStrings(const QByteArray& Xpm) {
  // The views point into Xpm's own bytes, so they are valid only while that array lives unchanged.
  std::vector<std::string_view> out;
  const std::string_view all(Xpm.constData(), static_cast<size_t>(Xpm.size()));
  for (size_t at = all.find('"'); at != std::string_view::npos; at = all.find('"', at)) {
    const size_t end = all.find('"', at + 1);
    // A quote without a partner ends the scan; the strings found so far are still returned.
    if (end == std::string_view::npos) break;
    out.push_back(all.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// Takes one number off the front of Text, so repeated calls walk along a line: from "32 32 3 1 8
// 8", four calls leave " 8 8". A number too big for 32 bits fails. Negative numbers are accepted,
// so the caller checks the range.
bool ReadInt(std::string_view& Text, int32_t& Value) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (ec != std::errc() || end == Text.data()) return false;
  Text.remove_prefix(static_cast<size_t>(end - Text.data()));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The program's pictures as tools/make_cursors.py and
// tools/make_toolbar_glyphs.py write them: XPM with one character a pixel
// and colours "c #RRGGBB" or "c None". Read here directly into an ARGB32
// image (None transparent black), as Qt's XPM reader reads them but at a
// fraction of its cost (the toolbar's 21 pictures took it about a tenth of
// the program's start). False for anything else, which goes to Qt's reader.
bool ReadPlainXpm(const QByteArray& Xpm, QImage& Out) {
  // Out is assigned only at the very end, so a false return leaves the caller's image untouched
  // for the next reader.
  const std::vector<std::string_view> lines = XpmStrings(Xpm);
  if (lines.empty()) return false;
  std::string_view head = lines[0];
  int32_t w = 0, h = 0, colours = 0, perPixel = 0;
  if (!ReadInt(head, w) || !ReadInt(head, h) || !ReadInt(head, colours) || !ReadInt(head, perPixel)) return false;
  // One character per pixel allows at most 256 different keys, which is also the size of the
  // lookup tables below. The limits on width and height bound the image that a damaged header can
  // ask for.
  if (perPixel != 1 || w < 1 || h < 1 || w > 4096 || h > 4096 || colours < 1 || colours > 256) return false;
  // One values line, then the colours, then the rows: 3 colours and 32 rows need 36 strings.
  // Checking here keeps the indexing below in range; extra strings are ignored.
  if (lines.size() < 1 + static_cast<size_t>(colours) + static_cast<size_t>(h)) return false;
  std::array<QRgb, 256> table{};
  // Needed beside the table because "None" is stored as 0, the same value as an entry that was
  // never filled.
  std::array<bool, 256> known{};
  for (int32_t i = 0; i < colours; ++i) {
    const std::string_view line = lines[1 + static_cast<size_t>(i)];
    // "<key> c #RRGGBB" or "<key> c None".
    if (line.size() < 4 || line.substr(1, 3) != " c ") return false;
    const std::string_view value = line.substr(4);
    QRgb rgb = 0;
    if (value == "None" || value == "none") {
      rgb = 0;
    } else if (value.size() == 7 && value[0] == '#') {
      uint32_t v = 0;
      for (size_t k = 1; k < 7; ++k) {
        const int d = HexDigit(value[k]);
        if (d < 0) return false;
        // Each digit shifts the earlier ones up by four bits, so "#0080FF" gives 0x0080FF, and the
        // opaque alpha byte then makes it 0xFF0080FF.
        v = v << 4 | static_cast<uint32_t>(d);
      }
      rgb = 0xFF000000u | v;
    } else {
      return false;
    }
    // The cast keeps characters above 127 from becoming negative indexes. If a key is defined
    // twice, the later colour wins.
    const auto key = static_cast<unsigned char>(line[0]);
    table[key] = rgb;
    known[key] = true;
  }
  QImage image(w, h, QImage::Format_ARGB32);
  if (image.isNull()) return false;
  for (int32_t y = 0; y < h; ++y) {
    const std::string_view row = lines[1 + static_cast<size_t>(colours) + static_cast<size_t>(y)];
    // A row must match the width exactly; a longer one is refused too, not cut.
    if (row.size() != static_cast<size_t>(w)) return false;
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const auto key = static_cast<unsigned char>(row[static_cast<size_t>(x)]);
      if (!known[key]) return false;
      dst[x] = table[key];
    }
  }
  Out = std::move(image);
  return true;
}

namespace {

// The hot spot is the fifth and sixth number of the XPM's values line.
bool ReadHotSpot(const QByteArray& Xpm, int32_t& X, int32_t& Y) {
  const int start = Xpm.indexOf('"', Xpm.indexOf('{'));
  const int end = Xpm.indexOf('"', start + 1);
  if (start < 0 || end < 0) return false;
  const QList<QByteArray> values = Xpm.mid(start + 1, end - start - 1).split(' ');
  // A picture without a hot spot has just four numbers here and fails, so it cannot be loaded as a
  // cursor.
  if (values.size() < 6) return false;
  X = values[4].toInt();
  Y = values[5].toInt();
  return true;
}

}  // namespace

// The order matters for speed only: the plain parser gives up without touching Picture, and Qt's
// reader then starts afresh from the same bytes.
bool ReadProgramPicture(const QByteArray& Xpm, QImage& Picture) {
  if (ReadPlainXpm(Xpm, Picture)) return true;
  return Picture.loadFromData(Xpm, "XPM");
}

void LoadProgramCursors() {
  for (const auto& c : ProgramCursors()) {
    // Names are upper case in the table but lower case in the resources: "DROP" becomes
    // ":/hair/cursors/drop.xpm".
    const QString path = QStringLiteral(":/hair/cursors/") + QString::fromLatin1(c.Name).toLower() + ".xpm";
    QFile f(path);
    // An exception here or below stops the loop; cursors registered before it stay in the table.
    if (!f.open(QIODevice::ReadOnly)) throw EInvalidArgument(std::string("Cursor resource ") + c.Name + " not found");
    const QByteArray xpm = f.readAll();
    QImage img;
    int32_t hx = 0, hy = 0;
    if (!ReadProgramPicture(xpm, img) || !ReadHotSpot(xpm, hx, hy))
      throw EInvalidArgument(std::string("Cursor resource ") + c.Name + " cannot be read");
    // Qt's reader may deliver another pixel format, and the copy below relies on four bytes a
    // pixel.
    img = img.convertToFormat(QImage::Format_ARGB32);
    TBitmap bmp(img.width(), img.height(), pf32bit);
    // Copied row by row, so the two images need not pad their lines alike.
    for (int32_t y = 0; y < img.height(); ++y)
      std::memcpy(bmp.ScanLine(y), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
    Screen->SetCursors(c.Number, CreateCursorFromBitmap(bmp, hx, hy));
  }
}

std::unique_ptr<TBitmap> ToolbarGlyph(const std::string& Name) {
  QImage img;
  QFile f(QStringLiteral(":/hair/toolbar/") + QString::fromStdString(Name) + ".xpm");
  if (!f.open(QIODevice::ReadOnly) || !ReadProgramPicture(f.readAll(), img))
    throw EInvalidArgument("Toolbar picture " + Name + " cannot be read");
  // Drops the alpha channel, so a "None" pixel arrives as plain black; transparency here rests on
  // the key colour instead.
  img = img.convertToFormat(QImage::Format_RGB32);
  auto bmp = std::make_unique<TBitmap>(img.width(), img.height(), pf24bit);
  for (int32_t y = 0; y < img.height(); ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int32_t x = 0; x < img.width(); ++x) {
      // A 24-bit row stores blue, green, red in that order: 0xFF0080FF is written as the bytes FF,
      // 80, 00.
      row[3 * x] = static_cast<uint8_t>(qBlue(src[x]));
      row[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
      row[3 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
    }
  }
  return bmp;
}

}  // namespace hair
