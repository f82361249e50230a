// The cursors of the image views (numbers 1778 to 1814), drawn once as 32 x 32
// images (black strokes with a white outline on transparency) and registered
// with the screen's cursor registry.
#include "imaging/views/viewcursors.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/windowing/application.h"

namespace ie {
using namespace plat;

namespace {

// Side of the square cursor image in pixels. Dot clips to it and each row is 4 * kSize bytes, but
// the glyph coordinates are written for a 32-pixel grid centred on 15, so changing it would not
// scale the drawings.
constexpr int32_t kSize = 32;

// One stroke of a glyph: a line, a circle outline or a filled rectangle.
struct TStroke {
  // The kind decides how Stroke reads the four numbers below.
  enum Kind : uint8_t { Line, Circle, Box } kind;
  // Line: from (a, b) to (c, d). Circle: centre (a, b), radius c, d unused. Box: left, top, right
  // and bottom, all inclusive, so it needs a <= c and b <= d to draw at grow 0.
  int32_t a, b, c, d;
};

// The strokes of one cursor and its hot spot, in the same pixel coordinates as the strokes.
struct TGlyph {
  std::vector<TStroke> strokes;
  int32_t hotX, hotY;
};

// Rasterizes strokes into a bitmap it only refers to. The bitmap must outlive the painter, have
// 32-bit pixels and be at least kSize on each side, since Dot checks coordinates against kSize and
// not against the bitmap.
class TPainter {
 public:
  explicit TPainter(TBitmap& b) : fB(b) {}
  // Sets one opaque grey pixel and ignores points outside the image, so an outline may run over
  // the edge. As black wins over white whichever is drawn first, the order of the two passes does
  // not change the picture.
  void Dot(int32_t x, int32_t y, uint8_t v) {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    uint8_t* p = fB.ScanLine(y) + 4 * x;
    // Black strokes stay black under a later white outline.
    if (p[3] == 255 && p[0] == 0 && v == 255) return;
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  }
  void Stroke(const TStroke& s, uint8_t v, int32_t grow) {
    switch (s.kind) {
      case TStroke::Line: {
        // The longer axis gives the step count, so neighbouring points touch: L(18, 18, 27, 27)
        // has n = 9 and draws 10 points. A line of no length has n = 0, draws its single point and
        // must skip the division.
        const int32_t n = std::max(std::abs(s.c - s.a), std::abs(s.d - s.b));
        for (int32_t k = 0; k <= n; ++k) {
          const int32_t x = s.a + (n ? (s.c - s.a) * k / n : 0), y = s.b + (n ? (s.d - s.b) * k / n : 0);
          Spot(x, y, v, grow);
        }
        break;
      }
      case TStroke::Circle:
        // At the largest radius used here, 8, the 96 samples lie about half a pixel apart, so the
        // outline has no gaps. Pixels hit twice do no harm.
        for (int32_t k = 0; k < 96; ++k) {
          const double t = k * 2 * 3.14159265358979 / 96;
          Spot(s.a + static_cast<int32_t>(std::lround(s.c * std::cos(t))),
               s.b + static_cast<int32_t>(std::lround(s.c * std::sin(t))), v, grow);
        }
        break;
      case TStroke::Box:
        // A box grows by moving its edges outwards, which gives the same border as a Spot on each
        // of its pixels.
        for (int32_t y = s.b - grow; y <= s.d + grow; ++y)
          for (int32_t x = s.a - grow; x <= s.c + grow; ++x) Dot(x, y, v);
        break;
    }
  }

 private:
  // Draws a square of side 2 * grow + 1 around the point: one pixel for grow 0, 3 x 3 for grow 1.
  void Spot(int32_t x, int32_t y, uint8_t v, int32_t grow) {
    for (int32_t dy = -grow; dy <= grow; ++dy)
      for (int32_t dx = -grow; dx <= grow; ++dx) Dot(x + dx, y + dy, v);
  }
  TBitmap& fB;
};

TStroke L(int32_t a, int32_t b, int32_t c, int32_t d) { return {TStroke::Line, a, b, c, d}; }
TStroke C(int32_t x, int32_t y, int32_t r) { return {TStroke::Circle, x, y, r, 0}; }
TStroke B(int32_t a, int32_t b, int32_t c, int32_t d) { return {TStroke::Box, a, b, c, d}; }

// An arrow from (x1, y1) to (x2, y2) with a head at the end.
void Arrow(std::vector<TStroke>& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  s.push_back(L(x1, y1, x2, y2));
  const double a = std::atan2(y2 - y1, x2 - x1);
  // The head is two strokes of length 5 running back from the tip, each 2.5 / 3 radians (about 48
  // degrees) off the shaft. For the arrow from (15, 15) to (15, 3) they end at (11, 6) and (19,
  // 6).
  for (double side : {2.5, -2.5}) {
    s.push_back(L(x2, y2, x2 - static_cast<int32_t>(std::lround(5 * std::cos(a + side / 3))),
                  y2 - static_cast<int32_t>(std::lround(5 * std::sin(a + side / 3)))));
  }
}

// Four arms that stop gap pixels short of the centre (15, 15). With gap 3 the upper arm runs from
// y = 3 to 12 and the lower from 18 to 27; with gap 0 they meet.
std::vector<TStroke> Cross(int32_t gap) {
  return {L(15, 3, 15, 15 - gap), L(15, 15 + gap, 15, 27), L(3, 15, 15 - gap, 15), L(15 + gap, 15, 27, 15)};
}

// The glyph of each resource name.
std::map<std::string, TGlyph> Glyphs() {
  std::map<std::string, TGlyph> g;
  const std::vector<TStroke> lens{C(12, 12, 8), L(18, 18, 27, 27)};
  // Takes the base strokes by value, so shared shapes such as lens and four stay unchanged for the
  // next glyph.
  auto with = [](std::vector<TStroke> s, std::initializer_list<TStroke> more) {
    s.insert(s.end(), more);
    return s;
  };
  g["ZOOMMENO"] = {with(lens, {L(8, 12, 16, 12)}), 12, 12};
  g["ZOOMPIU"] = {with(lens, {L(8, 12, 16, 12), L(12, 8, 12, 16)}), 12, 12};
  g["CROCE"] = {Cross(0), 15, 15};
  g["GOMMA"] = {{B(6, 10, 24, 20), L(6, 20, 24, 20)}, 6, 20};
  g["MANO"] = {{C(15, 17, 7), L(10, 12, 10, 4), L(14, 11, 14, 2), L(18, 11, 18, 3), L(21, 13, 21, 6)}, 15, 15};
  // The hot spot is the tip at the lower left, not the centre.
  g["PENNA"] = {{L(4, 27, 24, 7), L(7, 27, 27, 7), L(4, 27, 7, 27)}, 4, 27};
  g["CROCE1"] = {Cross(3), 15, 15};
  g["CROCE3"] = {with(Cross(4), {C(15, 15, 2)}), 15, 15};
  std::vector<TStroke> four;
  Arrow(four, 15, 15, 15, 3);
  Arrow(four, 15, 15, 15, 27);
  Arrow(four, 15, 15, 3, 15);
  Arrow(four, 15, 15, 27, 15);
  g["MOVE"] = {four, 15, 15};
  g["MOVE2"] = {with(four, {C(15, 15, 3)}), 15, 15};
  std::vector<TStroke> ns, we, nwse, nesw;
  Arrow(ns, 15, 15, 15, 3);
  Arrow(ns, 15, 15, 15, 27);
  Arrow(we, 15, 15, 3, 15);
  Arrow(we, 15, 15, 27, 15);
  Arrow(nwse, 15, 15, 5, 5);
  Arrow(nwse, 15, 15, 25, 25);
  Arrow(nesw, 15, 15, 25, 5);
  Arrow(nesw, 15, 15, 5, 25);
  g["MOVEY"] = {ns, 15, 15};
  g["MOVEX"] = {we, 15, 15};
  g["MOVE1"] = {nwse, 15, 15};
  g["CROCE3+"] = {with(Cross(4), {C(15, 15, 2), L(22, 24, 28, 24), L(25, 21, 25, 27)}), 15, 15};
  g["CROCE3-"] = {with(Cross(4), {C(15, 15, 2), L(22, 24, 28, 24)}), 15, 15};
  g["CROCE2"] = {with(Cross(2), {B(20, 20, 26, 26)}), 15, 15};
  g["CROCE2+"] = {with(Cross(2), {B(20, 20, 26, 26), L(20, 29, 26, 29)}), 15, 15};
  g["CROCE2-"] = {with(Cross(2), {B(20, 20, 26, 26), L(28, 20, 28, 26)}), 15, 15};
  // Resizing and the selection's sides and corners.
  g["1795"] = {nwse, 15, 15};
  // The digits in these names are not cursor numbers: kNames places "1796" at index 20, which is
  // number 1798.
  g["1796"] = {nesw, 15, 15};
  g["1797"] = {we, 15, 15};
  g["1798"] = {ns, 15, 15};
  g["1799"] = {with(nwse, {C(15, 15, 3)}), 15, 15};
  g["1800"] = {with(nesw, {C(15, 15, 3)}), 15, 15};
  g["1801"] = {with(we, {C(15, 15, 3)}), 15, 15};
  g["1802"] = {with(ns, {C(15, 15, 3)}), 15, 15};
  g["1803"] = {with(four, {B(13, 13, 17, 17)}), 15, 15};
  g["1805"] = {with(Cross(2), {C(15, 15, 6)}), 15, 15};
  g["1806"] = {with(Cross(2), {C(15, 15, 6), L(22, 24, 28, 24), L(25, 21, 25, 27)}), 15, 15};
  g["1807"] = {with(Cross(2), {C(15, 15, 6), L(22, 24, 28, 24)}), 15, 15};
  g["1808"] = {with(Cross(2), {B(11, 11, 19, 19)}), 15, 15};
  // Rotation: an arc with an arrow head, turned to each corner.
  const int32_t corner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t sx = corner[k][0], sy = corner[k][1];
    std::vector<TStroke> r;
    // Eight chords of 1/16 pi each make a quarter circle of radius 10; sx and sy mirror it into
    // one quadrant. For k = 0 it runs from (25, 15) to (15, 25), the lower right as y grows
    // downwards.
    for (int32_t t = 0; t < 8; ++t) {
      const double a0 = t * 3.14159265358979 / 16, a1 = (t + 1) * 3.14159265358979 / 16;
      r.push_back(L(15 + sx * static_cast<int32_t>(std::lround(10 * std::cos(a0))),
                    15 + sy * static_cast<int32_t>(std::lround(10 * std::sin(a0))),
                    15 + sx * static_cast<int32_t>(std::lround(10 * std::cos(a1))),
                    15 + sy * static_cast<int32_t>(std::lround(10 * std::sin(a1)))));
    }
    // Short arrows along the tangents put a head on both ends of the arc.
    Arrow(r, 15 + sx * 10, 15 + sy * 4, 15 + sx * 10, 15);
    Arrow(r, 15 + sx * 4, 15 + sy * 10, 15, 15 + sy * 10);
    g["ROT" + std::to_string(k + 1)] = {r, 15, 15};
  }
  return g;
}

// The resource name of each cursor number from 1778 on.
constexpr const char* kNames[kIEViewCursorCount] = {
    "ZOOMMENO", "ZOOMPIU", "CROCE",   "GOMMA",   "MANO",    "PENNA",   "CROCE1",  "CROCE3", "MOVE2", "MOVEY",
    "MOVE1",    "MOVEX",   "MOVE",    "CROCE3+", "CROCE3-", "CROCE2",  "CROCE2+", "CROCE2-", "CROCE2-", "1795",
    "1796",     "1797",    "1798",    "1799",    "1800",    "1801",    "1802",    "1803",   "1803",  "1805",
    "1806",     "1807",    "1808",    "ROT1",    "ROT2",    "ROT3",    "ROT4"};

}  // namespace

// Number 1785, for example, gives index 7, "CROCE3".
const char* IEViewCursorName(int32_t Number) {
  const int32_t i = Number - kIEFirstViewCursor;
  return i >= 0 && i < kIEViewCursorCount ? kNames[i] : nullptr;
}

void IELoadViewCursors() {
  if (Screen == nullptr) return;
  // The registry owns what it holds (and frees a replaced image): every
  // number gets a cursor of its own, made the first time it is missing.
  std::map<std::string, TGlyph> glyphs;
  for (int32_t i = 0; i < kIEViewCursorCount; ++i) {
    // A number that is already registered keeps its cursor, so repeated calls only fill gaps.
    if (Screen->CursorRegistered(kIEFirstViewCursor + i)) continue;
    // The glyph table is built only when some cursor is missing, and once for the whole loop.
    if (glyphs.empty()) glyphs = Glyphs();
    // at() throws for an unknown name, so each entry of kNames needs a glyph in Glyphs.
    const TGlyph& glyph = glyphs.at(kNames[i]);
    TBitmap img;
    img.SetPixelFormat(pf32bit);
    img.SetSize(kSize, kSize);
    // Alpha 0 everywhere makes the untouched pixels transparent, and Dot reads the old pixel
    // before it writes.
    for (int32_t y = 0; y < kSize; ++y) std::memset(img.ScanLine(y), 0, 4 * kSize);
    TPainter p(img);
    for (const TStroke& s : glyph.strokes) p.Stroke(s, 255, 1);  // white outline
    for (const TStroke& s : glyph.strokes) p.Stroke(s, 0, 0);    // black stroke
    Screen->SetCursors(kIEFirstViewCursor + i, CreateCursorFromBitmap(img, glyph.hotX, glyph.hotY));
  }
}

}  // namespace ie
