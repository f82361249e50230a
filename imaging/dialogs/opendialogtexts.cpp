/*
 * Builds and reads back the "description|patterns" filter text of the file dialogs, splits typed
 * file names, and words the preview's info labels. The functions keep no state of their own; the
 * filter is made from the format registry, and the language is passed in. The index lookups rely
 * on the layout the builder gives the filter: in the open form two general entries come before the
 * formats, in the save form none do. Entry numbers are 1-based, as in the dialog's FilterIndex.
 */
#include "imaging/dialogs/opendialogtexts.h"

#include <cmath>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/strutils.h"
#include "platform/core/sysutils.h"

namespace ie {

using namespace plat;

namespace {

// Empty parts are kept, so "a||b" gives three parts and an empty S gives one empty part. The
// filter functions depend on this: dropping a part would shift descriptions and patterns against
// each other.
std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t p = S.find(Sep, start);
    out.push_back(S.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

std::string Join(const std::vector<std::string>& Parts, const char* Sep) {
  std::string out;
  for (const std::string& p : Parts) {
    if (!out.empty()) out += Sep;
    out += p;
  }
  return out;
}

}  // namespace

// Every entry is collected with a leading "|", so pieces can be appended in any order. JPEG text
// is gathered apart from the rest to put it ahead of the other formats, whatever its place in the
// registry.
std::string IEBuildStrFilter(bool SaveForm, bool ShowAVI, const std::string& ExtendedFilters,
                             TMsgLanguage Language) {
  IEUpdateGIFAvailability();
  std::vector<std::string> all;  // the all-patterns list
  std::string jpeg, others;
  for (const auto& entry : IEFileFormatList()) {
    if (entry->Extensions.empty()) continue;
    if (SaveForm ? !entry->WriteFunction : !entry->ReadFunction) continue;
    std::vector<std::string> patterns;
    for (const std::string& ext : Split(entry->Extensions, ';')) {
      const std::string e = Trim(ext);
      if (!e.empty()) patterns.push_back("*." + LowerCase(e));
    }
    if (patterns.empty()) continue;
    // Just the first pattern joins the combined list; the format's own entry carries them all.
    // IEFilterIndexOfExt counts on how often a pattern therefore occurs.
    if (entry->InternalFormat) all.push_back(patterns.front());
    const std::string list = Join(patterns, ";");
    const std::string text = "|" + entry->FullName + " (" + list + ")|" + list;
    (entry->FileType == ioJPEG ? jpeg : others) += text;
  }
  std::string entries = jpeg + others;
  if (ShowAVI) {
    all.push_back("*.avi");
    entries += "|" + IEGetLanguageMessage(125, Language) + " (*.avi)|*.avi";
    if (!SaveForm) {
      all.push_back("*.mpg");
      all.push_back("*.wmv");
      entries += "|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
    }
  }
  // Extended filters: the whole text joins the entries, its patterns (every
  // second part) the all-patterns list.
  const std::string extended = Trim(ExtendedFilters);
  std::vector<std::string> extPatterns;
  const std::vector<std::string> parts = Split(ExtendedFilters, '|');
  for (size_t i = 1; i < parts.size(); i += 2)
    if (!Trim(parts[i]).empty()) extPatterns.push_back(Trim(parts[i]));
  if (!extended.empty()) entries += "|" + extended;
  if (!extPatterns.empty()) all.push_back(Join(extPatterns, ";"));

  // Drops the leading "|". The empty check is needed because substr(1) throws on an empty string.
  if (SaveForm) return entries.empty() ? entries : entries.substr(1);
  const std::string list = Join(all, ";");
  return IEGetLanguageMessage(131, Language) + " (" + list + ")|" + list + "|" + IEGetLanguageMessage(132, Language) +
         " (*.*)|*.*" + entries;
}

// Patterns sit at the odd positions of the split text: N = 2 reads part 3. An N below 1 or past
// the last entry gives an empty string.
std::string IEFilterPattern(const std::string& Filter, int32_t N) {
  if (N < 1) return "";
  const std::vector<std::string> parts = Split(Filter, '|');
  const size_t i = static_cast<size_t>(N) * 2 - 1;
  return i < parts.size() ? parts[i] : std::string();
}

// Counts the bars before the match, two per entry: 4 bars give 4 / 2 + 1 = entry 3. Only Ext is
// lowercased, so Filter must hold lowercase patterns. An empty or unfound Ext gives 1.
int32_t IEFilterIndexOfExt(const std::string& Filter, const std::string& Ext, bool OpenForm) {
  const std::string ext = LowerCase(Ext);
  if (ext.empty()) return 1;
  size_t p = Filter.find(ext);
  if (p == std::string::npos) return 1;
  // In the open form a format's first pattern already stands twice in entry 1, in its description
  // and its list, so the third hit is the format's own entry. A pattern left out of the combined
  // list has no such hits, and the first one stands.
  if (OpenForm) {
    const size_t second = Filter.find(ext, p + 1);
    const size_t third = second == std::string::npos ? std::string::npos : Filter.find(ext, second + 1);
    if (third != std::string::npos) p = third;
  }
  int32_t bars = 0;
  for (size_t i = 0; i < p; ++i)
    if (Filter[i] == '|') ++bars;
  return bars / 2 + 1;
}

// Gives 0 when the type has no extension, unlike the 1 for an extension the filter lacks.
int32_t IEFilterIndexOfType(const std::string& Filter, int32_t FileType, bool OpenForm) {
  const std::string ext = IEFileFormatExtension(FileType, 0);
  if (ext.empty()) return 0;
  return IEFilterIndexOfExt(Filter, "." + ext, OpenForm);
}

// Text not starting with a quote is one name, blanks included. Otherwise each quoted run is a
// name: "a.jpg" "b c.jpg" gives two. Empty pairs are skipped, and an unclosed quote takes the rest
// of the text.
std::vector<std::string> IESplitTypedNames(const std::string& Typed) {
  const std::string t = Trim(Typed);
  if (t.empty()) return {};
  if (t.front() != '"') return {t};
  std::vector<std::string> names;
  size_t i = 0;
  while (i < t.size()) {
    const size_t open = t.find('"', i);
    if (open == std::string::npos) break;
    const size_t close = t.find('"', open + 1);
    const std::string name = t.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    if (!name.empty()) names.push_back(name);
    if (close == std::string::npos) break;
    i = close + 1;
  }
  return names;
}

std::string IEFirstQuotedName(const std::string& Typed) {
  // Characters up to a blank outside quotes, quotes toggling and dropped.
  if (Typed.empty() || Typed.front() != '"') return "";
  std::string name;
  bool quoted = false;
  for (char c : Typed) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == ' ' && !quoted) break;
    name += c;
  }
  return name;
}

// Names that start with a slash or backslash, or with a drive such as C:\, stay as they are. An
// empty Folder gets no slash added, which would turn relative names into root paths.
std::vector<std::string> IEPrefixFolder(const std::string& Folder, const std::vector<std::string>& Names) {
  std::string folder = Folder;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::vector<std::string> out;
  for (const std::string& n : Names) {
    const bool absolute = (!n.empty() && (n.front() == '/' || n.front() == '\\')) ||
                          (n.size() >= 3 && n[1] == ':' && (n[2] == '\\' || n[2] == '/'));
    out.push_back(absolute ? n : folder + n);
  }
  return out;
}

TIEPreviewInfoTexts IEPreviewInfoTexts(const TIOParamsVals* Params, int32_t Frames, int64_t FileSize,
                                       TMsgLanguage Language) {
  TIEPreviewInfoTexts t;
  if (Params == nullptr) return t;
  const auto word = [Language](uint8_t n) { return IEGetLanguageMessage(n, Language); };
  const int64_t w = Params->OriginalWidth(), h = Params->OriginalHeight();
  const int32_t s = Params->SamplesPerPixel(), b = Params->BitsPerSample();
  std::string l1;
  if (w > 0 && h > 0) l1 = std::to_string(w) + " x " + std::to_string(h) + " " + word(139);
  if (Frames > 1) l1 += "   " + std::to_string(Frames) + " " + word(140);
  t.PicLabel1 = Trim(l1);
  t.PicLabel3 = std::to_string(Params->DpiX()) + " x " + std::to_string(Params->DpiY()) + " " + word(143);
  const int64_t bits = int64_t(s) * b;
  // Four samples of 8 bits are tested first: their 32 bits would otherwise fall to the depth
  // branch, yet they are worded as 16777216 colours. Three samples of 8 bits reach the shift,
  // 2^24, and give the same number.
  std::string colours;
  if (s == 4 && b == 8)
    colours = IEIntToStrGroupedA(16777216);
  else if (s == 3 && b == 16)
    colours = "48 " + word(141);
  else if (bits >= 32 || bits < 0)
    colours = std::to_string(bits) + " " + word(141);  // 2^bits does not fit; name the depth
  else
    colours = IEIntToStrGroupedA(int64_t(1) << bits);
  t.PicLabel2 = colours + " " + word(58) + " (" + std::to_string(bits) + " " + word(141) + ")";
  // Memory of the image as a bottom-up DIB: 1 bit for black and white, else
  // 24. Dimensions come from the file, so the product is checked.
  const int64_t depth = (s == 1 && b == 1) ? 1 : 24;
  // Stays -1, shown as "?", when the size would overflow. The width check covers w * depth + 31,
  // the second check row * h. Rows are padded to 4 bytes: 101 pixels at 24 bits are 2424 bits, so
  // 76 words or 304 bytes.
  int64_t mem = -1;
  if (w >= 0 && h >= 0 && w <= (INT64_MAX - 31) / depth) {
    const int64_t row = (w * depth + 31) / 32 * 4;
    if (h == 0 || row <= INT64_MAX / h) mem = row * h;
  }
  t.InfoLabel2 = word(126) + ": " + IESizeInWords(FileSize, 1024, Language) + "   " + word(127) + ": " +
                 (mem >= 0 ? IESizeInWords(mem, 1024, Language) : std::string("?"));
  t.InfoLabel1 = Params->FileTypeStr();
  return t;
}

// A side that reaches the screen's is cut to 80 percent of it: 1080 gives 864. The minimum of 100
// is tested first and so holds on any screen.
int32_t IEFullSizePreviewSide(int32_t ImageSide, int32_t ScreenSide) {
  if (ImageSide <= 100) return 100;
  if (ImageSide < ScreenSide) return ImageSide;
  return static_cast<int32_t>(std::nearbyint(0.8 * ScreenSide));
}

}  // namespace ie
