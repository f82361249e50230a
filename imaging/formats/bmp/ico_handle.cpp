// The platform's icon object as an icon file and as a bitmap, and the
// desktop's icon of a file (the freedesktop icon theme, found through the
// shared MIME database, or a built-in picture).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/bmp/bmp_p.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/io/codechooks.h"
#include "imaging/routines/resample.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/graphics/picture.h"

namespace ie {

using namespace bmpdetail;

namespace {

// The size of the desktop's large icon.
constexpr int32_t kShellIconSize = 32;

// Icon as a 24-bit bitmap with an alpha channel: the colour bitmap's fourth
// bytes when any is set, and transparent wherever the mask says so.
std::unique_ptr<TIEBitmap> IconBitmap(const plat::TIcon* Icon) {
  // A null result, for an icon without a colour bitmap, makes IEIconToStream report failure.
  const plat::TBitmap* colour = Icon->ColorBitmap();
  if (!colour || colour->Empty()) return nullptr;
  plat::TBitmap c32;
  c32.Assign(const_cast<plat::TBitmap*>(colour));
  // At 32 bits a pixel starts at byte 4 * x, in the colour bitmap and in the mask alike, so one
  // loop can walk both.
  c32.SetPixelFormat(pf32bit);
  std::unique_ptr<plat::TBitmap> m32;
  // A mask of another size is left out, because the loop below reads both bitmaps with the same x
  // and y.
  if (const plat::TBitmap* mask = Icon->MaskBitmap();
      mask && mask->Width() == c32.Width() && mask->Height() == c32.Height()) {
    m32 = std::make_unique<plat::TBitmap>();
    m32->Assign(const_cast<plat::TBitmap*>(mask));
    m32->SetPixelFormat(pf32bit);
  }
  const int32_t w = c32.Width(), h = c32.Height();
  // One non-zero fourth byte anywhere makes all of them count as alpha. When all are zero they
  // carry no alpha, and taking them as such would make the whole icon invisible.
  bool anyAlpha = false;
  for (int32_t y = 0; y < h && !anyAlpha; ++y)
    for (int32_t x = 0; x < w; ++x) anyAlpha = anyAlpha || c32.ScanLine(y)[4 * x + 3] != 0;
  auto out = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  TIEBitmap* alpha = out->AlphaChannel();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = c32.ScanLine(y);
    const uint8_t* m = m32 ? m32->ScanLine(y) : nullptr;
    auto* dst = static_cast<uint8_t*>(out->GetScanLine(y));
    auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(dst + 3 * x, src + 4 * x, 3);
      // The mask overrides alpha: a masked pixel with alpha 200 gets 0, an unmasked one keeps 200,
      // or gets 255 when the icon has no alpha at all.
      const bool masked = m && (m[4 * x] | m[4 * x + 1] | m[4 * x + 2]) != 0;
      a[x] = masked ? 0 : (anyAlpha ? src[4 * x + 3] : 255);
    }
  }
  return out;
}

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The order is the priority: the user's directory comes before the system's, and LookUp and
// FindThemeIcon stop at their first hit. Empty pieces are dropped, so "/a::/b" gives two
// directories.
std::vector<std::filesystem::path> DataDirs() {
  std::vector<std::filesystem::path> dirs;
  auto add = [&](const char* list) {
    std::stringstream ss(list);
    for (std::string d; std::getline(ss, d, ':');)
      if (!d.empty()) dirs.emplace_back(d);
  };
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) add(home);
  const char* sys = std::getenv("XDG_DATA_DIRS");
  add(sys && *sys ? sys : "/usr/local/share:/usr/share");
  return dirs;
}

// The MIME type of a file name by the database's glob patterns ("*.ext" and
// whole names), the heaviest and longest match winning.
std::string MimeTypeOf(const std::filesystem::path& File, const std::vector<std::filesystem::path>& Dirs) {
  // Directories are answered before any pattern is tried, so a folder called "x.png" is not taken
  // for a picture.
  if (plat::QueryFolder(File.string())) return "inode/directory";
  // Name and pattern are both lowered, so "PHOTO.PNG" matches "*.png".
  const std::string name = Lower(File.filename().string());
  std::string best;
  // Starting at -1 lets a matching pattern of weight 0 win when nothing else has matched.
  int bestWeight = -1;
  size_t bestLength = 0;
  for (const auto& dir : Dirs) {
    std::string text;
    // The result is not checked: a text that stays empty yields no lines, and the next directory
    // is tried.
    plat::ReadSmallFile((dir / "mime" / "globs2").string(), text, int64_t{16} << 20);
    std::istringstream globs(text);
    for (std::string line; std::getline(globs, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::stringstream ss(line);
      std::string weight, type, glob;
      // A line reads weight:type:pattern, as in "50:image/png:*.png". Lines with fewer fields are
      // skipped and fields after the third are ignored.
      if (!std::getline(ss, weight, ':') || !std::getline(ss, type, ':') || !std::getline(ss, glob, ':')) continue;
      glob = Lower(glob);
      bool match;
      // A single leading star is a suffix test: "*.tar.gz" has 8 characters, so the last 7 of the
      // name are compared. Any other pattern has to equal the whole name, its wildcards taken
      // literally.
      if (glob.size() > 1 && glob[0] == '*' && glob.find_first_of("*?[", 1) == std::string::npos)
        match = name.size() >= glob.size() - 1 &&
                name.compare(name.size() - (glob.size() - 1), glob.size() - 1, glob, 1, std::string::npos) == 0;
      else
        match = glob == name;
      const int w = std::atoi(weight.c_str());
      // At equal weight "*.tar.gz" (8 characters) beats "*.gz" (4). On a full tie the earlier line
      // stays, and so the directory of higher priority.
      if (match && (w > bestWeight || (w == bestWeight && glob.size() > bestLength))) {
        best = type;
        bestWeight = w;
        bestLength = glob.size();
      }
    }
  }
  return best;
}

// The value for Key in a "key:value" file of the MIME database.
std::string LookUp(const std::vector<std::filesystem::path>& Dirs, const char* File, const std::string& Key) {
  for (const auto& dir : Dirs) {
    std::string text;
    plat::ReadSmallFile((dir / "mime" / File).string(), text, int64_t{16} << 20);
    std::istringstream f(text);
    // The colon must follow the key directly, otherwise "image/x" would also hit a line for
    // "image/x-tga".
    for (std::string line; std::getline(f, line);)
      if (line.size() > Key.size() && line.compare(0, Key.size(), Key) == 0 && line[Key.size()] == ':')
        return line.substr(Key.size() + 1);
  }
  return {};
}

// The PNG file of the first icon name that a theme holds.
std::filesystem::path FindThemeIcon(const std::vector<std::string>& Names,
                                    const std::vector<std::filesystem::path>& Dirs) {
  static const char* themes[] = {"hicolor", "Adwaita", "gnome"};
  // The wanted size comes first, then larger ones that can be scaled down, and the smaller ones
  // last.
  static const char* sizes[] = {"32x32", "48x48", "64x64", "128x128", "256x256", "512x512", "24x24", "16x16"};
  static const char* contexts[] = {"mimetypes", "places", "legacy"};
  // The name is the outermost loop, so a later, more general name is tried only after the earlier
  // one failed in every directory, theme, size and context: 72 queries a directory.
  for (const std::string& name : Names) {
    // Empty names come from LookUp finding no line for the type.
    if (name.empty()) continue;
    for (const auto& dir : Dirs)
      for (const char* theme : themes)
        for (const char* size : sizes)
          for (const char* context : contexts) {
            const auto p = dir / "icons" / theme / size / context / (name + ".png");
            if (plat::QueryRegularFile(p.string())) return p;
          }
  }
  return {};
}

// A picture of a page with a folded corner, for files without a theme icon.
void BuiltInPicture(TIEBitmap* Bitmap) {
  const int32_t n = kShellIconSize;
  Bitmap->Allocate(n, n, ie24RGB);
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  // With n = 32 the page spans x 6 to 25 and y 2 to 29, and the fold begins at x = 17.
  const int32_t left = 6, right = n - 7, top = 2, bottom = n - 3, fold = 8;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      // The last term cuts the corner along a diagonal: row 2 ends at x = 17, row 3 at 18, and
      // from row 10 on the full width to 25 is used.
      const bool inside = x >= left && x <= right && y >= top && y <= bottom && (x - (right - fold)) <= (y - top);
      const bool edge =
          inside && (x == left || x == right || y == top || y == bottom || (x - (right - fold)) == (y - top));
      // The flap is the triangle on the other side of that diagonal. The two share the diagonal's
      // pixels, where the edge colour wins.
      const bool flap =
          x >= right - fold && x <= right && y >= top && y <= top + fold && (x - (right - fold)) >= (y - top);
      const uint8_t v = edge ? 96 : (flap ? 208 : 250);
      Bitmap->SetPixels_ie24RGB(x, y, TRGB{v, v, v});
      alpha->SetPixels_ie8(x, y, inside || flap ? 255 : 0);
    }
}

// Reads a theme's PNG into Bitmap at the large icon's size; false when it
// cannot be read here.
bool LoadThemeIcon(const std::filesystem::path& File, TIEBitmap* Bitmap) {
  // Without a PNG codec the caller falls back to the built-in picture.
  if (!IEFormatCodec(ioPNG)) return false;
  TMemoryStream s;
  try {
    s.LoadFromFile(File.string());
  } catch (const Exception&) {
    return false;
  }
  TIEBitmap picture;
  TIOParamsVals params;
  // The reader reports trouble through this flag, so a set flag or an empty picture counts as
  // failure. Bitmap is not touched until the read has succeeded.
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEFormatRead(ioPNG, &s, &picture, params, progress, false);
  if (abort || picture.IsEmpty()) return false;
  if (picture.PixelFormat() != ie24RGB) picture.SetPixelFormat(ie24RGB);
  // The target is a fixed square, so a theme picture of any size is scaled to 32 x 32.
  if (!Bitmap->Allocate(kShellIconSize, kShellIconSize, ie24RGB)) return false;
  IEResampleBitmap(&picture, Bitmap, rfFastLinear);
  return true;
}

}  // namespace

// Writes the icon as an icon file with one 32-bit image. Null or empty icons, a missing colour
// bitmap, exceptions and an abort all end in false.
bool IEIconToStream(TStream* Stream, const plat::TIcon* Icon) {
  try {
    if (!Icon || Icon->Empty()) return false;
    std::unique_ptr<TIEBitmap> image = IconBitmap(Icon);
    if (!image) return false;
    TIOParamsVals params;
    // Four samples of 8 bits make the writer's DepthOf choose 32 bits, the depth that stores the
    // alpha channel in full.
    params.SetSamplesPerPixel(4);
    params.SetBitsPerSample(8);
    const TIEICOImage entry{image.get(), &params};
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEEncodeICOImages(Stream, std::span<const TIEICOImage>(&entry, 1), progress);
    return !abort;
  } catch (const Exception&) {
    return false;
  }
}

// Converts by writing the icon file to memory and decoding it again, so the pixels pass through
// the same reader as an icon file's.
void IEIconToIEBitmap(const plat::TIcon* Icon, TIEBitmap* Bitmap) {
  TMemoryStream s;
  IEIconToStream(&s, Icon);
  // The decoder takes the current position as the directory's start, so the stream has to be
  // rewound first.
  s.SetPosition(0);
  Bitmap->RemoveAlphaChannel(false, 0);
  // An icon that could not be converted wrote nothing; Bitmap then has lost its alpha channel and
  // nothing else.
  if (s.Size() == 0) return;
  TIOParamsVals params;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TIEMask> mask;
  IEDecodeICO(&s, Bitmap, params, false, progress, mask, false);
  // The decoder returns no mask for a fully opaque icon, and then no alpha channel is filled.
  if (mask) Bitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
}

void IEGetFileShellIcon(const std::string& FileName, TIEBitmap* Bitmap) {
  Bitmap->RemoveAlphaChannel(false, 0);
  const std::filesystem::path file(FileName);
  // For a path that does not exist no picture is set, not even the built-in one.
  if (!plat::QueryPathExists(FileName)) return;
  const std::vector<std::filesystem::path> dirs = DataDirs();
  std::vector<std::string> names;
  // Names go from specific to general: the database's own icon, the type with a dash ("image/png"
  // becomes "image-png"), the generic icon, then "folder" for directories.
  if (const std::string type = MimeTypeOf(file, dirs); !type.empty()) {
    names.push_back(LookUp(dirs, "icons", type));
    std::string dashed = type;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    names.push_back(dashed);
    names.push_back(LookUp(dirs, "generic-icons", type));
    if (type == "inode/directory") names.emplace_back("folder");
  }
  // Added even when no type was found, so the theme search has at least one name.
  names.emplace_back("text-x-generic");
  const std::filesystem::path icon = FindThemeIcon(names, dirs);
  // The built-in picture covers both a missing theme icon and one that cannot be read.
  if (icon.empty() || !LoadThemeIcon(icon, Bitmap)) BuiltInPicture(Bitmap);
}

}  // namespace ie
