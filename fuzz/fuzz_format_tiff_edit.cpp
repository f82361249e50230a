// Feeds arbitrary bytes to the TIFF editing and metadata-block routines:
// page removal, page insertion (the input's first page into itself) and
// EXIF injection, each of which rebuilds the file from its directories; the
// TIFF header search with the camera-file EXIF reader, the EXIF reader of
// TIFF streams, the XMP packet reader, and the EXIF writer on whatever the
// EXIF reader made of the bytes. An edit either writes no more than its
// bound (IETIFFEditOutputLimit of what went in) and changes nothing it was
// not asked to, or is refused with EWriteError and leaves the stream as it
// was; anything else aborts.
//
// "Nothing it was not asked to": each page the edit keeps, and the page it
// inserts, holds what the input's page held: every entry whose data lie
// inside the input, of the same type and count with the same bytes, and no
// other; for each offset tag given with byte counts of its length, every
// strip, tile or JPEG block with the input's bytes (cut where the input
// ends), and strip or tile offsets given without counts; and the EXIF, GPS
// and interoperability directories it keeps, by the same rules. The injected page differs from the input's only in the
// tags the injection writes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Fill(plat::TMemoryStream& S, const uint8_t* Data, size_t Size) {
  if (Size > 0) S.Write(Data, static_cast<int64_t>(Size));
  S.SetPosition(0);
}

// Aborts, naming the check's line, when Condition is false.
void Check(bool Condition, int Line = __builtin_LINE()) {
  if (Condition) return;
  std::fprintf(stderr, "check at line %d failed\n", Line);
  std::abort();
}

// --- Comparing pages -------------------------------------------------------------

// A TIFF's bytes, read by an independent walk (bounds checked, no budget of
// the editors).
struct Tiff {
  const uint8_t* P = nullptr;
  int64_t N = 0;
  bool Intel = true;

  bool Open(const uint8_t* Data, int64_t Size) {
    P = Data;
    N = Size;
    if (N < 8 || !((P[0] == 'I' && P[1] == 'I') || (P[0] == 'M' && P[1] == 'M'))) return false;
    Intel = P[0] == 'I';
    return U(2, 2) == 42;
  }
  bool Inside(int64_t At, int64_t Length) const { return At >= 0 && Length >= 0 && At <= N && Length <= N - At; }
  uint32_t U(int64_t At, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{P[At + (Intel ? i : n - 1 - i)]} << (8 * i);
    return v;
  }
  // The chain of page directories (each once).
  std::vector<uint32_t> Pages() const {
    std::vector<uint32_t> pages;
    std::set<uint32_t> seen;
    for (uint32_t at = U(4, 4); at != 0 && Inside(at, 2) && seen.insert(at).second && pages.size() < 4096;) {
      pages.push_back(at);
      const int64_t next = int64_t{at} + 2 + 12 * int64_t{U(at, 2)};
      if (!Inside(next, 4)) break;
      at = U(next, 4);
    }
    return pages;
  }
};

struct Entry {
  uint16_t Tag, Type;
  uint32_t Count;
  int64_t Field;  // the value field's position
};

int64_t TypeSize(uint16_t Type) {
  static const int64_t sizes[14] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  // (The 8-byte types of BigTIFF, LONG8, SLONG8 and IFD8, are 8 bytes an
  // element in a classic file too, as the editors read them.)
  return Type < 14 ? sizes[Type] : Type >= 16 && Type <= 18 ? 8 : 1;
}

std::optional<std::vector<Entry>> Entries(const Tiff& T, int64_t At) {
  if (!T.Inside(At, 2)) return std::nullopt;
  const int64_t n = T.U(At, 2);
  if (!T.Inside(At + 2, 12 * n)) return std::nullopt;
  std::vector<Entry> out;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t e = At + 2 + 12 * i;
    out.push_back({static_cast<uint16_t>(T.U(e, 2)), static_cast<uint16_t>(T.U(e + 2, 2)), T.U(e + 4, 4), e + 8});
  }
  return out;
}

// The entry's bytes (inline or where it points), or none when they are not
// all inside the file.
std::optional<std::string> Data(const Tiff& T, const Entry& E) {
  const int64_t length = TypeSize(E.Type) * E.Count;
  const int64_t at = length <= 4 ? E.Field : T.U(E.Field, 4);
  if (!T.Inside(at, length)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(T.P + at), static_cast<size_t>(length));
}

// Element values of an entry of 2- or 4-byte elements (offsets and counts
// of any such type are taken as numbers); none for another type, none
// outside the file.
std::optional<std::vector<uint32_t>> Numbers(const Tiff& T, const Entry& E) {
  const int64_t size = TypeSize(E.Type), length = size * E.Count;
  if ((size != 2 && size != 4) || length == 0) return std::nullopt;
  const int64_t at = length <= 4 ? E.Field : T.U(E.Field, 4);
  if (!T.Inside(at, length)) return std::nullopt;
  std::vector<uint32_t> v;
  for (int64_t i = 0; i < E.Count; ++i) v.push_back(T.U(at + size * i, static_cast<int>(size)));
  return v;
}

bool IsIFD(uint16_t Tag) { return Tag == 34665 || Tag == 34853 || Tag == 40965; }
bool IsImageData(uint16_t Tag) {
  return Tag == 273 || Tag == 279 || Tag == 324 || Tag == 325 || Tag == 513 || Tag == 514;
}
// Tags whose copies the editors relocate or rebuild in ways these checks do
// not follow (sub-IFD chains, old-style JPEG tables).
bool IsSkipped(uint16_t Tag) { return Tag == 330 || Tag == 519 || Tag == 520 || Tag == 521; }

// The tags an injection writes into its page.
const std::set<uint16_t> kInjected = {271, 272, 306,   274,   282,   283,   296,   305,   315,   318,   531,  319,
                                      529, 532, 33432, 18246, 40091, 40092, 40093, 40094, 40095, 34665, 34853};

struct Comparer {
  const Tiff& In;
  const Tiff& Out;
  int64_t Work = 1 << 22;  // entries and bytes compared before the checks stop

  // The directory at A of the input against the one at B of the output.
  void Same(int64_t A, int64_t B, int Depth, const std::set<uint16_t>* Free = nullptr) {
    if (Depth > 3 || Work <= 0) return;
    const auto in = Entries(In, A);
    const auto out = Entries(Out, B);
    Check(out.has_value());
    if (!in) return;
    Work -= static_cast<int64_t>(in->size() + out->size());
    // The entries of each tag on both sides, in their order: one pass over
    // each directory (a directory of thousands of tags is compared in time
    // proportional to its entries, not to tags times entries). Entries of a
    // type no reader knows go after the others in a directory written, so
    // those of a tag are compared apart from its entries of known types.
    const auto key = [](const Entry& e) { return std::make_pair(e.Tag, e.Type >= 1 && e.Type <= 13); };
    std::map<std::pair<uint16_t, bool>, std::pair<std::vector<const Entry*>, std::vector<const Entry*>>> byTag;
    for (const Entry& e : *in) byTag[key(e)].first.push_back(&e);
    for (const Entry& e : *out) byTag[key(e)].second.push_back(&e);
    for (const auto& [tagKind, sides] : byTag) {
      const uint16_t tag = tagKind.first;
      if (IsSkipped(tag) || (Free != nullptr && Free->count(tag))) continue;
      const std::vector<const Entry*>& a = sides.first;
      const std::vector<const Entry*>& b = sides.second;
      if (IsIFD(tag)) {
        // Kept or not (empty, looping or nested too deep): as kept, the same.
        if (a.size() == 1 && b.size() == 1) {
          const auto from = Numbers(In, *a[0]), to = Numbers(Out, *b[0]);
          Check(to.has_value());
          if (from) Same((*from)[0], (*to)[0], Depth + 1);
        }
        continue;
      }
      if (IsImageData(tag)) continue;
      // Every entry whose data are inside the input, in order, and no other.
      // A maker note's offsets move with it (fuzz_io_makernote checks what
      // it carries), so of a note only the type and count are compared, or
      // that it was left out.
      const bool note = tag == 37500;
      std::vector<std::string> from, to;
      for (const Entry* e : a)
        if (const auto d = Data(In, *e))
          from.push_back(std::to_string(e->Type) + ":" + std::to_string(e->Count) + ":" + (note ? "" : *d));
      for (const Entry* e : b) {
        const auto d = Data(Out, *e);
        Check(d.has_value());
        to.push_back(std::to_string(e->Type) + ":" + std::to_string(e->Count) + ":" + (note ? "" : *d));
      }
      for (const std::string& s : from) Work -= static_cast<int64_t>(s.size());
      // (A note whose offsets could not be kept true is left out.)
      Check(from == to || (note && to.empty()));
    }
    for (const auto& [offsets, counts] : {std::pair<uint16_t, uint16_t>{273, 279}, {324, 325}, {513, 514}})
      SameBlocks(*in, *out, offsets, counts);
  }

  // The blocks of an offset tag given with byte counts of its length.
  void SameBlocks(const std::vector<Entry>& A, const std::vector<Entry>& B, uint16_t Offsets, uint16_t Counts) {
    auto one = [](const std::vector<Entry>& E, uint16_t Tag) -> const Entry* {
      const Entry* found = nullptr;
      for (const Entry& e : E)
        if (e.Tag == Tag) {
          if (found != nullptr) return nullptr;
          found = &e;
        }
      return found;
    };
    const Entry *ao = one(A, Offsets), *ac = one(A, Counts);
    // Strips or tiles without byte counts, on a page with no other kind,
    // keep their offsets (the copies' lengths are the editor's guess).
    const uint16_t other = Offsets == 273 ? 324 : 273;
    const auto none = [&](uint16_t Tag) {
      return std::none_of(A.begin(), A.end(), [&](const Entry& e) { return e.Tag == Tag; });
    };
    if (ao != nullptr && none(Counts) && Offsets != 513 && Numbers(In, *ao) && none(other))
      Check(one(B, Offsets) != nullptr);
    if (ao == nullptr || ac == nullptr) return;
    const auto offsets = Numbers(In, *ao), counts = Numbers(In, *ac);
    if (!offsets || !counts || offsets->size() != counts->size() || offsets->empty()) return;
    const Entry *bo = one(B, Offsets), *bc = one(B, Counts);
    Check(bo != nullptr && bc != nullptr);
    const auto moved = Numbers(Out, *bo), lengths = Numbers(Out, *bc);
    Check(moved && lengths && moved->size() == offsets->size() && lengths->size() == offsets->size());
    for (size_t k = 0; k < offsets->size() && Work > 0; ++k) {
      const int64_t o = (*offsets)[k];
      const int64_t length = std::clamp<int64_t>((*counts)[k], 0, std::max<int64_t>(In.N - o, 0));
      Check((*lengths)[k] == length && Out.Inside((*moved)[k], length));
      Check(length == 0 || std::memcmp(In.P + o, Out.P + (*moved)[k], static_cast<size_t>(length)) == 0);
      Work -= length + 1;
    }
  }
};

// The output's pages against the input's: Map[j] is the input page that
// output page j came from (-1: the inserted page, the input's first); Free
// the tags page Special may change.
void SamePages(const Tiff& In, plat::TMemoryStream& Result, const std::vector<int64_t>& Map, int64_t Special = -1,
               const std::set<uint16_t>* Free = nullptr) {
  Tiff out;
  Check(out.Open(static_cast<const uint8_t*>(Result.Memory()), Result.Size()));
  const std::vector<uint32_t> in = In.Pages(), pages = out.Pages();
  Check(pages.size() == Map.size());
  Comparer c{In, out};
  for (size_t j = 0; j < Map.size(); ++j) {
    const int64_t from = Map[j] < 0 ? 0 : Map[j];
    c.Same(in[static_cast<size_t>(from)], pages[j], 0, from == Special && Map[j] >= 0 ? Free : nullptr);
  }
}

// Runs an edit of S (which holds Data) whose inputs came to InputBytes;
// true when it was done (then Compare checks what it made).
template <typename F>
bool Edit(plat::TMemoryStream& S, const uint8_t* Data, size_t Size, int64_t InputBytes, F&& Body) {
  try {
    Body();
  } catch (const plat::EWriteError&) {
    // Refused: nothing changed.
    Check(S.Size() == static_cast<int64_t>(Size) && (Size == 0 || std::memcmp(S.Memory(), Data, Size) == 0));
    return false;
  }
  Check(S.Size() <= IETIFFEditOutputLimit(InputBytes));
  return true;
}

}  // namespace

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setup = [] {
    IECodecMaxImageBytes = 512 << 10;  // small images decode as deeply and much faster
    IEInstallTIFFCodec();
    return true;
  }();
  (void)setup;
  if (size > kFuzzMaxLen) return 0;
  const auto bytes = static_cast<int64_t>(size);
  Tiff input;
  const bool tiff = input.Open(data, bytes);
  // The pages every edit walks (an edit of a chain too long to compare page
  // by page is only checked for its bounds).
  const std::vector<uint32_t> pages = tiff ? input.Pages() : std::vector<uint32_t>{};
  const bool compare = tiff && !pages.empty() && pages.size() < 4096;
  {
    plat::TMemoryStream s;
    Fill(s, data, size);
    int32_t kept = -1;
    if (Edit(s, data, size, bytes, [&] { kept = IERemoveTIFFPages(&s, {0, 2}); }) && compare) {
      std::vector<int64_t> map;
      for (size_t i = 0; i < pages.size(); ++i)
        if (i != 0 && i != 2) map.push_back(static_cast<int64_t>(i));
      Check(kept == static_cast<int32_t>(map.size()));
      SamePages(input, s, map);
    }
  }
  {
    plat::TMemoryStream s, page;
    Fill(s, data, size);
    Fill(page, data, size);
    const int32_t index = size > 0 ? data[0] % 3 - 1 : 0;
    int32_t written = 0;
    if (Edit(s, data, size, 2 * bytes, [&] { written = IEInsertTIFFPage(&s, &page, index); }) && compare) {
      Check(written == static_cast<int32_t>(pages.size()) + 1);
      std::vector<int64_t> map;
      const size_t before = index < 0 ? pages.size() : std::min(pages.size(), static_cast<size_t>(index));
      for (size_t i = 0; i < pages.size(); ++i) {
        if (i == before) map.push_back(-1);
        map.push_back(static_cast<int64_t>(i));
      }
      if (before == pages.size()) map.push_back(-1);
      SamePages(input, s, map);
    }
  }
  {
    plat::TMemoryStream s;
    Fill(s, data, size);
    TIOParamsVals p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("fuzz");
    const auto block = static_cast<int64_t>(IESaveEXIFToBuffer(p, false).size());
    const int32_t index = size > 0 ? data[0] % 3 : 0;
    bool injected = false;
    if (Edit(s, data, size, bytes + block, [&] { injected = IEInjectEXIFIntoTIFF(&s, &s, "", "", index, p); }) &&
        injected && compare) {
      std::vector<int64_t> map;
      for (size_t i = 0; i < pages.size(); ++i) map.push_back(static_cast<int64_t>(i));
      SamePages(input, s, map, index, &kInjected);
    }
  }
  // One of the metadata readers per input (the last byte chooses), so each
  // run reads the bytes once more rather than three times.
  const int reader = size > 0 ? data[size - 1] % 3 : 0;
  if (reader < 2) {
    plat::TMemoryStream s;
    Fill(s, data, size);
    const int64_t at = IEFindTIFFHeader(&s);
    if (at >= 0) {
      s.SetPosition(at);
      TIOParamsVals p;
      if (reader == 0)
        IELoadRAWEXIF(&s, p);
      else
        IELoadEXIFFromTIFFStream(&s, p);
    }
  } else {
    TIOParamsVals p;
    IELoadXMPFromBuffer(data, static_cast<int32_t>(size), p);
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), data, data + size);
    if (IELoadEXIFFromBuffer(exif.data(), static_cast<int32_t>(exif.size()), p)) IESaveEXIFToMarkerPayload(p);
  }
  return 0;
}
