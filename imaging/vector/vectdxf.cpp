// TRedarAzVect: import of drawing-exchange (DXF) lines, circles and arcs, and
// the reader of the text (dxfreader.h).
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "imaging/vector/dxfreader.h"
#include "imaging/vector/redarazvect.h"
#include "platform/core/files.h"
#include "platform/core/streams.h"

namespace ie {

namespace {

// The sections the reader knows, numbered from 1 as the file names them.
enum TDXFSection : int32_t { dsNone = 0, dsHeader, dsClasses, dsTables, dsBlocks, dsEntities, dsObjects };

TDXFSection SectionOf(std::string_view Name) {
  static constexpr std::string_view kNames[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (Name == kNames[i]) return static_cast<TDXFSection>(i + 1);
  return dsNone;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of the text one by one (LF, CR LF or CR ends a line); a byte
// order mark before the first line is skipped.
class TLineReader {
 public:
  explicit TLineReader(std::string_view Text) : fText(Text) {
    if (fText.substr(0, 3) == "\xEF\xBB\xBF") fPos = 3;
  }
  std::optional<std::string_view> Next() {
    if (fPos >= fText.size()) return std::nullopt;
    const size_t start = fPos;
    size_t end = start;
    while (end < fText.size() && fText[end] != '\n' && fText[end] != '\r') ++end;
    fPos = end;
    if (fPos < fText.size()) {
      if (fText[fPos] == '\r' && fPos + 1 < fText.size() && fText[fPos + 1] == '\n') ++fPos;
      ++fPos;
    }
    return fText.substr(start, end - start);
  }

 private:
  std::string_view fText;
  size_t fPos = 0;
};

// A group code: the line's integer value, -1 when it is not one.
int32_t ParseCode(std::string_view Line) {
  const std::string_view s = TrimBlanks(Line);
  int32_t v = -1;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return -1;
  return v;
}

// A real number with "." as the decimal separator, whatever the locale.
std::optional<double> ParseNumber(std::string_view Line) {
  std::string_view s = TrimBlanks(Line);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A real value clamped into the 32-bit range (NaN, from 0 x infinity, is 0).
int32_t ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

class TDXFMapping {
 public:
  TDXFMapping(int32_t Width, int32_t Height) : fW(Width), fH(Height) { Compute(); }
  double minX = 0, minY = 0, maxX = 1000, maxY = 1000;

  void Compute() {
    const double dx = maxX - minX + 1, dy = maxY - minY + 1;
    // An extent too wide for a double (infinity) gives the scale 0.
    const bool useX = dx > 0, useY = dy > 0;
    if (useX && useY)
      fS = std::min(fW / dx, fH / dy);
    else if (useX)
      fS = fW / dx;
    else if (useY)
      fS = fH / dy;
    else
      fS = 1.0;
    fTop = std::trunc((maxY - minY) * fS);
  }
  // The 64-bit-wide real arithmetic is clamped once at the end, so no
  // intermediate integer overflows.
  TPoint Map(double x, double y) const {
    return {ClampToInt(std::trunc((x - minX) * fS)), ClampToInt(fTop - std::trunc((y - minY) * fS))};
  }

 private:
  double fW, fH;
  double fS = 1.0;
  double fTop = 0.0;  // trunc((maxY - minY) s): where minY lands
};

class TDXFParser {
 public:
  TDXFParser(std::string_view Text, int32_t Width, int32_t Height) : fLines(Text), fMap(Width, Height) {}

  bool Run(const std::function<void(const TIEDXFEntity&)>& Add) {
    TDXFSection section = dsNone;
    for (;;) {
      const auto code = ReadCode();
      if (!code) return true;
      const auto value = fLines.Next();
      if (!value) return true;
      if (*code == 9 && section == dsHeader && (*value == "$EXTMIN" || *value == "$EXTMAX")) {
        const bool isMax = *value == "$EXTMAX";
        double x = 0, y = 0;
        const int r = ReadValues(10, x, 20, y);
        if (r < 0) return false;
        if (r == 0) return true;  // the header ends the file: nothing to map
        if (!isMax) {
          fMap.minX = x;
          fMap.minY = y;
        } else if (x < fMap.minX || y < fMap.minY) {
          // A maximum below the minimum is a writer's mark for an extent it
          // never computed (1e20 over -1e20): the extent in force before
          // the header's minimum holds, and the mapping with it.
          fMap.minX = fValidMinX;
          fMap.minY = fValidMinY;
        } else {
          fMap.maxX = x;
          fMap.maxY = y;
          fValidMinX = fMap.minX;
          fValidMinY = fMap.minY;
          fMap.Compute();
        }
      } else if (*code == 0 && *value == "SECTION") {
        const auto c2 = ReadCode();
        const auto name = fLines.Next();
        if (!c2 || !name) return true;
        section = *c2 == 2 ? SectionOf(*name) : dsNone;
      } else if (*code == 0 && section == dsEntities && (*value == "LINE" || *value == "CIRCLE" || *value == "ARC")) {
        const int r = *value == "LINE" ? ReadLine(Add) : ReadCircle(*value == "ARC", Add);
        if (r <= 0) return false;
      }
    }
  }

 private:
  std::optional<int32_t> ReadCode() {
    const auto line = fLines.Next();
    if (!line) return std::nullopt;
    return ParseCode(*line);
  }

  // Scans pair by pair until codes CodeA and CodeB were both seen (later
  // values of a code replace earlier ones). 1 when both were read, 0 when
  // the text ended first, -1 when a value of one of them is not a number.
  int ReadValues(int32_t CodeA, double& A, int32_t CodeB, double& B) {
    bool seenA = false, seenB = false;
    while (!(seenA && seenB)) {
      const auto code = ReadCode();
      if (!code) return 0;
      const auto value = fLines.Next();
      if (!value) return 0;
      if (*code != CodeA && *code != CodeB) continue;
      const auto v = ParseNumber(*value);
      if (!v) return -1;
      if (*code == CodeA) {
        A = *v;
        seenA = true;
      } else {
        B = *v;
        seenB = true;
      }
    }
    return 1;
  }
  int ReadLine(const std::function<void(const TIEDXFEntity&)>& Add) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int r = ReadValues(10, x1, 20, y1);
    if (r <= 0) return r;
    r = ReadValues(11, x2, 21, y2);
    if (r <= 0) return r;
    TIEDXFEntity e;
    e.Kind = iekLINE;
    e.P1 = fMap.Map(x1, y1);
    e.P2 = fMap.Map(x2, y2);
    Add(e);
    return 1;
  }

  int ReadCircle(bool IsArc, const std::function<void(const TIEDXFEntity&)>& Add) {
    double cx = 0, cy = 0, rad = 0, d50 = 0, d51 = 0;
    int r = ReadValues(10, cx, 20, cy);
    if (r <= 0) return r;
    r = ReadOne(40, rad);
    if (r <= 0) return r;
    if (IsArc) {
      r = ReadValues(50, d50, 51, d51);
      if (r <= 0) return r;
    }
    TIEDXFEntity e;
    e.Kind = IsArc ? iekARC : iekELLIPSE;
    e.P1 = fMap.Map(cx - rad, cy - rad);
    e.P2 = fMap.Map(cx + rad, cy + rad);
    if (IsArc) {
      e.A1 = 2 * std::numbers::pi - d50 * std::numbers::pi / 180;
      e.A2 = 2 * std::numbers::pi - d51 * std::numbers::pi / 180;
    }
    Add(e);
    return 1;
  }

  // ReadValues for one code.
  int ReadOne(int32_t Code, double& V) {
    for (;;) {
      const auto code = ReadCode();
      if (!code) return 0;
      const auto value = fLines.Next();
      if (!value) return 0;
      if (*code != Code) continue;
      const auto v = ParseNumber(*value);
      if (!v) return -1;
      V = *v;
      return 1;
    }
  }

  TLineReader fLines;
  TDXFMapping fMap;
  // The minimum of the last extent taken (the default's until one is).
  double fValidMinX = 0, fValidMinY = 0;
};

}  // namespace

bool IEReadDXF(std::string_view Text, int32_t Width, int32_t Height,
               const std::function<void(const TIEDXFEntity&)>& Add) {
  TDXFParser parser(Text, Width, Height);
  return parser.Run(Add);
}

bool TRedarAzVect::ImportDXF(const std::string& FileName) {
  // The template with the fixed values of imported objects; AddObjectFrom
  // copies it, so the template's pen, brush, style and layer apply.
  TIEVObject rec;
  static_cast<TIEVObjectFields&>(rec) = *fNewObj;
  rec.BitmapIdx = -1;
  rec.BeginShape = iesNONE;
  rec.EndShape = iesNONE;
  rec.ShapeWidth = 10;
  rec.ShapeHeight = 20;
  rec.PenWidth = 1;
  rec.LabelPosition = ielEnd;
  rec.LabelBorder = ielRectangle;
  rec.DrawnLabelBox = TRect{0, 0, 0, 0};
  // AddObjectFrom copies the shadow settings field by field.
  if (const TIEVSoftShadow* sh = fNewObj->softShadow.get()) {
    rec.softShadow = std::make_unique<TIEVSoftShadow>();
    rec.softShadow->Enabled = sh->Enabled;
    rec.softShadow->Radius = sh->Radius;
    rec.softShadow->OffsetX = sh->OffsetX;
    rec.softShadow->OffsetY = sh->OffsetY;
    rec.softShadow->Intensity = sh->Intensity;
    rec.softShadow->ShadowColor = sh->ShadowColor;
  }
  const int32_t w = IEBitmap() ? IEBitmap()->Width() : 0;
  const int32_t h = IEBitmap() ? IEBitmap()->Height() : 0;

  // Only a regular file, opened as every reader opens one: a device, a
  // pipe or a file of /proc may never end. No such file (a missing file, a
  // folder) is a failed import; a file that is there but cannot be opened,
  // or whose read failed, imports nothing, rather than the part before the
  // error, and raises that error (the file and the system's reason).
  plat::TMemoryStream file;
  try {
    file.LoadFromFile(FileName);
  } catch (const EFOpenError&) {
    if (plat::RegularFileExists(FileName)) throw;
    return false;
  }
  std::string text;
  if (file.Size() > 0) text.assign(static_cast<const char*>(file.Memory()), static_cast<size_t>(file.Size()));
  const bool ok = IEReadDXF(text, w, h, [&](const TIEDXFEntity& e) {
    rec.Kind = e.Kind;
    rec.x1 = e.P1.X;
    rec.y1 = e.P1.Y;
    rec.x2 = e.P2.X;
    rec.y2 = e.P2.Y;
    rec.a1 = e.A1;
    rec.a2 = e.A2;
    AddObjectFrom(rec);
  });
  Update();
  return ok;
}

}  // namespace ie
