/*
 * Keeps the cursors behind HCURSOR handles and turns a handle into a Qt cursor. Built-in handles
 * are computed from the cursor id and need no storage, while cursors made from bitmaps live in a
 * map guarded by a mutex until DestroyCursor removes them. QtCursorOf accepts both kinds and falls
 * back to the arrow for a handle it does not find. The two handle ranges do not overlap, so the
 * value alone tells which kind it is.
 */
#include "platform/windowing/cursors.h"

#include <algorithm>

#include <QBitmap>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/qtbridge_p.h"

namespace plat {

namespace {

// Built-in handles: a fixed base plus the negated id.
constexpr HCURSOR kBuiltinBase = 0x100;
constexpr int32_t kLowestBuiltin = -22;

// Image is a copy of the caller's bitmap, and the hot spot has already been clamped into it.
struct ImageCursor {
  std::unique_ptr<TBitmap> Image;
  int32_t HotX = 0;
  int32_t HotY = 0;
};

std::mutex gMutex;
// Call with gMutex held. The map is allocated once and never freed, so it stays usable while other
// static objects are destroyed at exit.
std::map<HCURSOR, ImageCursor>& Images() {
  static auto* m = new std::map<HCURSOR, ImageCursor>();
  return *m;
}
// Starts well above the built-in range and only counts up, so a stale handle cannot come to mean a
// newer cursor.
HCURSOR gNext = 0x10000;

bool IsBuiltin(HCURSOR h) { return h >= kBuiltinBase && h <= kBuiltinBase - kLowestBuiltin; }

Qt::CursorShape ShapeOf(TCursor id) {
  switch (id) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragCopyCursor;
    case crNoDrop: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crMultiDrag: return Qt::DragCopyCursor;
    case crSQLWait: return Qt::WaitCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

// Id 0 gives 0x100 and id -22 gives 0x116, so even crDefault has a handle different from 0, which
// means none.
HCURSOR LoadBuiltinCursor(TCursor Id) {
  if (Id > 0 || Id < kLowestBuiltin) return 0;
  return kBuiltinBase + static_cast<HCURSOR>(-Id);
}

HCURSOR CreateCursorFromBitmap(const TBitmap& Image, int32_t HotX, int32_t HotY) {
  if (Image.Empty()) throw EInvalidArgument("Cursor image is empty");
  ImageCursor c;
  c.Image = std::make_unique<TBitmap>();
  c.Image->Assign(const_cast<TBitmap*>(&Image));
  // The empty check above keeps the upper bound at 0 or more, as std::clamp needs. In an image 32
  // wide, a HotX of 40 becomes 31.
  c.HotX = std::clamp(HotX, 0, Image.Width() - 1);
  c.HotY = std::clamp(HotY, 0, Image.Height() - 1);
  std::lock_guard<std::mutex> lock(gMutex);
  HCURSOR h = gNext++;
  Images()[h] = std::move(c);
  return h;
}

void DestroyCursor(HCURSOR Cursor) {
  std::lock_guard<std::mutex> lock(gMutex);
  Images().erase(Cursor);
}

// Copies the image out under the lock. When it returns false, the output arguments are left
// untouched.
bool GetCursorImage(HCURSOR Cursor, TBitmap& Image, int32_t& HotX, int32_t& HotY) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = Images().find(Cursor);
  if (it == Images().end()) return false;
  Image.Assign(it->second.Image.get());
  HotX = it->second.HotX;
  HotY = it->second.HotY;
  return true;
}

QCursor QtCursorOf(HCURSOR Cursor) {
  // Reverses LoadBuiltinCursor: 0x10B less the base is 11, hence id -11, the hourglass.
  if (IsBuiltin(Cursor)) return QCursor(ShapeOf(static_cast<TCursor>(-static_cast<int32_t>(Cursor - kBuiltinBase))));
  // Held until the return, because src points into the map and DestroyCursor on another thread
  // could otherwise free it during the conversion.
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = Images().find(Cursor);
  if (it == Images().end()) return QCursor(Qt::ArrowCursor);
  TBitmap& src = *it->second.Image;
  const int32_t w = src.Width(), h = src.Height();
  QImage img(w, h, QImage::Format_ARGB32);
  const bool alpha = src.PixelFormat() == pf32bit;
  TBitmap rgb;
  TBitmap* from = &src;
  // The loop below reads four bytes per pixel, so other formats are converted first, in a copy
  // that leaves the registered image as it was.
  if (!alpha) {
    rgb.Assign(&src);
    rgb.SetPixelFormat(pf32bit);
    from = &rgb;
  }
  const bool keyed = !alpha && src.Transparent();
  const uint32_t key = keyed ? (ColorToRGB(src.TransparentColor()) & 0xFFFFFF) : 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = from->ScanLine(y);
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t b = s[x * 4], g = s[x * 4 + 1], r = s[x * 4 + 2];
      uint8_t a = alpha ? s[x * 4 + 3] : 255;
      // The key has red in its low byte, while the scan line stores blue first. A pure red pixel
      // is therefore rebuilt as 0x0000FF before the comparison.
      if (keyed && (static_cast<uint32_t>(r) | (g << 8) | (b << 16)) == key) a = 0;
      d[x] = qRgba(r, g, b, a);
    }
  }
  return QCursor(QPixmap::fromImage(img), it->second.HotX, it->second.HotY);
}

}  // namespace plat
