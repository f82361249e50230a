// The annotation block: reading (bounded by the block and each named block)
// and writing, and the marks' copies.
#include "imaging/io/annotations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/dib.h"
#include "platform/core/exceptions.h"

namespace ie {

// Turns a stored annotation block into a list of owned marks and back. Loading walks the block
// once, gathering named data for the mark in progress, and FinishMark builds that mark when the
// next attribute record or the end of the block is reached. Saving writes a header and two
// defaults, then each mark's attributes followed by its named blocks. The attributes travel as raw
// memory in both directions, so the packed struct layout and the little-endian host are part of
// the format. Conversion to vector objects and drawing are only forwarded to hooks.
static_assert(std::endian::native == std::endian::little, "the attribute record is copied as stored");

THook<void(TIEImagingAnnot&, TObject*)> IEAnnotCopyToVectHook("TIEImagingAnnot.CopyToTRedarAzVect");
THook<void(TIEImagingAnnot&, TObject*)> IEAnnotCopyFromVectHook("TIEImagingAnnot.CopyFromTRedarAzVect");
THook<void(TIEImagingAnnot&, TIEBitmap*, bool)> IEAnnotDrawToBitmapHook("TIEImagingAnnot.DrawToBitmap");

namespace {

constexpr int32_t kBlockDefault = 2, kBlockAttributes = 5, kBlockMark = 6;
// 12 is the 8-byte name plus the 4-byte data length.
constexpr int32_t kNamedBlockSize = 12, kAttributesSize = 164;
// Written into each saved text record, and assumed on reading when a record gives 0.
constexpr int32_t kCreationScale = 7500;
// The resolution the image record of an embedded image gives.
constexpr int32_t kScreenDpi = 96;
// The resolution the DIB of an embedded image is written at.
constexpr int32_t kEmbeddedDpi = 200;

// Assembles the value byte by byte, so p needs no alignment; the caller must have checked that
// four bytes are there.
int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// What a mark's named blocks held.
struct TNamedBlocks {
  std::map<std::string, std::vector<uint8_t>> Data;
  void Clear() { Data.clear(); }
};

// The zero-terminated text at Offset of Data (bounded by Data).
std::string CText(const std::vector<uint8_t>& Data, size_t Offset) {
  if (Offset >= Data.size()) return {};
  const auto* b = reinterpret_cast<const char*>(Data.data() + Offset);
  // strnlen stops at the end of Data, so a text without its terminator is still read within
  // bounds.
  return std::string(b, strnlen(b, Data.size() - Offset));
}

// Builds the mark of Attr and its named blocks; nullptr when the type makes
// no mark.
std::unique_ptr<TIEImagingObject> FinishMark(const OIAN_MARK_ATTRIBUTES& Attr, const TNamedBlocks& Blocks) {
  // Type 0 is the state before the first attribute record, so closing the "previous" mark at that
  // point yields nothing.
  if (Attr.uType < 1) return nullptr;
  auto obj = std::make_unique<TIEImagingObject>();
  obj->attrib = Attr;
  const auto find = [&](const char* name) -> const std::vector<uint8_t>* {
    const auto it = Blocks.Data.find(name);
    return it == Blocks.Data.end() ? nullptr : &it->second;
  };
  switch (Attr.uType) {
    case ieamImageEmbedded:
      if (const auto* dib = find("OiDIB")) {
        auto bmp = std::make_unique<TIEBitmap>();
        // A DIB that fails to decode leaves image null, but the mark itself is kept.
        if (IEDIBToBitmap(dib->data(), static_cast<int64_t>(dib->size()), bmp.get()) != 0) obj->image = std::move(bmp);
      }
      break;
    case ieamStraightLine:
    case ieamFreehandLine:
      if (const auto* pts = find("OiAnoDat"); pts && pts->size() >= 8) {
        // Maximum count, count, then the points; a count beyond the block
        // is cut to what it holds.
        const int64_t n = Get32(pts->data() + 4);
        // The first 8 bytes are the two counts and each point takes 8: a 24-byte block holds 2
        // points, so a stored count of 5 becomes 2 and a negative one becomes 0.
        const int64_t fits = (static_cast<int64_t>(pts->size()) - 8) / 8;
        const int64_t count = std::clamp<int64_t>(n, 0, fits);
        for (int64_t i = 0; i < count; ++i)
          obj->points.push_back(TPoint{Get32(pts->data() + 8 + i * 8), Get32(pts->data() + 12 + i * 8)});
      }
      break;
    case ieamTypedText:
    case ieamTextFromFile:
    case ieamTextStamp:
    case ieamAttachANote:
      // Four integers precede the text, hence the 16-byte minimum; the scale is the third, at
      // offset 8.
      if (const auto* rec = find("OiAnText"); rec && rec->size() >= 16) {
        obj->hasText = true;
        obj->text = CText(*rec, 16);
        // The font height was stored at the text's creation scale; bring it
        // to the scale the marks are kept at.
        int32_t scale = Get32(rec->data() + 8);
        if (scale == 0) scale = kCreationScale;
        // A height of 12 stored at scale 1000 gives h = 12, then v = 90 at scale 7500.
        const double h = std::trunc(1000.0 / scale * obj->attrib.lfFont.lfHeight);
        const double v = -std::trunc(-h * kCreationScale / 1000.0);
        // The limit of 2e9 lies inside the int32_t range, so the cast cannot overflow; anything
        // beyond it becomes 0.
        obj->attrib.lfFont.lfHeight = std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(v) : 0;
      }
      break;
    default: break;
  }
  return obj;
}

void Put32(std::vector<uint8_t>& B, int32_t v) {
  // Shifting the unsigned value gives the same byte pattern for negative numbers, lowest byte
  // first.
  for (int i = 0; i < 4; ++i) B.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A named block of Type with Name and Data.
void PutNamed(std::vector<uint8_t>& B, int32_t Type, const char* Name, const std::vector<uint8_t>& Data) {
  Put32(B, Type);
  Put32(B, kNamedBlockSize);
  char name[8] = {};  // padded with zeros; an 8-letter name fills it
  // No terminator is stored for a full-length name such as "OiAnoDat"; the reader limits its
  // search to 8 bytes accordingly.
  std::memcpy(name, Name, std::min(std::strlen(Name), sizeof name));
  B.insert(B.end(), name, name + 8);
  Put32(B, static_cast<int32_t>(Data.size()));
  B.insert(B.end(), Data.begin(), Data.end());
}

// The terminating zero counts in the block's length: "0" becomes 2 bytes.
std::vector<uint8_t> CString(const std::string& S) {
  std::vector<uint8_t> v(S.begin(), S.end());
  v.push_back(0);
  return v;
}

}  // namespace

TIEImagingObject::TIEImagingObject() = default;
// Defined here, where TIEBitmap is complete, because destroying the image pointer needs the full
// type.
TIEImagingObject::~TIEImagingObject() = default;

TIEImagingAnnot::TIEImagingAnnot() = default;
TIEImagingAnnot::~TIEImagingAnnot() = default;

// Destroys the marks, so pointers obtained from GetObject are no longer valid.
void TIEImagingAnnot::Clear() { fObjects.clear(); }

void TIEImagingAnnot::Assign(const TIEImagingAnnot* Source) {
  // Without this test, assigning an object to itself would clear the marks before they could be
  // copied.
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  for (const auto& o : Source->fObjects) {
    auto c = std::make_unique<TIEImagingObject>();
    c->attrib = o->attrib;
    c->points = o->points;
    c->hasText = o->hasText;
    c->text = o->text;
    if (o->image) {
      // Each mark owns its bitmap through a unique_ptr, so the copy needs one of its own.
      c->image = std::make_unique<TIEBitmap>();
      c->image->Assign(o->image.get());
    }
    fObjects.push_back(std::move(c));
  }
}

// The list keeps ownership of the returned mark.
TIEImagingObject* TIEImagingAnnot::GetObject(int32_t idx) const {
  if (idx < 0 || idx >= ObjectsCount()) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  return fObjects[static_cast<size_t>(idx)].get();
}

void TIEImagingAnnot::LoadFromStandardBuffer(const void* Buffer, int64_t BufLen) {
  fUserChanged = false;
  // Reset before the size test, so even a null or too short buffer clears the flag.
  if (Buffer == nullptr || BufLen < 8) return;
  const auto* b = static_cast<const uint8_t*>(Buffer);
  const bool wideInts = Get32(b + 4) != 0;
  int64_t pos = 8;
  OIAN_MARK_ATTRIBUTES attr;
  TNamedBlocks defaults, mark;
  // Stays true only if the walk ends without meeting a cut-off block; it decides whether the mark
  // still being gathered is added after the loop.
  bool complete = true;
  while (pos < BufLen) {
    if (pos + 8 > BufLen) {
      complete = false;
      break;
    }
    const int32_t type = Get32(b + pos);
    pos += 8;
    if (type == kBlockAttributes) {
      // A new attribute record is the only sign that the previous mark is finished, so it must be
      // built before attr is overwritten and its data cleared.
      if (auto obj = FinishMark(attr, mark)) fObjects.push_back(std::move(obj));
      mark.Clear();
      // The previous mark has already been added by now; clearing complete keeps it from being
      // built a second time after the loop.
      if (pos + kAttributesSize > BufLen) {
        complete = false;
        break;
      }
      std::memcpy(&attr, b + pos, kAttributesSize);
      pos += kAttributesSize;
    } else if (type == kBlockDefault || type == kBlockMark) {
      // The head takes 12 bytes with the flag set and 16 without.
      const int64_t head = 12 + (wideInts ? 0 : 4);
      if (pos + head > BufLen) {
        complete = false;
        break;
      }
      const auto* n = reinterpret_cast<const char*>(b + pos);
      const std::string name(n, strnlen(n, 8));
      // Going through uint32_t turns a negative length into a large positive one, which the bound
      // below rejects.
      const int64_t length = static_cast<uint32_t>(Get32(b + pos + 8));
      pos += head;
      // pos cannot exceed BufLen here, so the subtraction is never negative.
      if (length > BufLen - pos) {
        complete = false;
        break;
      }
      // Other names are stepped over by their length; a name repeated within one mark replaces the
      // earlier data.
      static const char* const kKept[] = {"OiAnoDat", "OiFilNam", "OiGroup", "OiIndex", "OiDIB", "OiAnText"};
      for (const char* k : kKept)
        if (name == k) (type == kBlockDefault ? defaults : mark).Data[name].assign(b + pos, b + pos + length);
      pos += length;
    }
  }
  // The last mark (dropped when the block ended inside it).
  if (complete)
    if (auto obj = FinishMark(attr, mark)) fObjects.push_back(std::move(obj));
}

std::vector<uint8_t> TIEImagingAnnot::SaveToStandardBuffer() const {
  std::vector<uint8_t> b;
  // Without marks not even the header is written.
  if (fObjects.empty()) return b;
  Put32(b, 0);
  // A nonzero flag matches the 12-byte heads PutNamed writes, with no extra 4 bytes.
  Put32(b, 1);
  PutNamed(b, kBlockDefault, "OiGroup", CString("0"));
  PutNamed(b, kBlockDefault, "OiIndex", CString("1"));
  for (size_t i = 0; i < fObjects.size(); ++i) {
    const TIEImagingObject& o = *fObjects[i];
    Put32(b, kBlockAttributes);
    Put32(b, kAttributesSize);
    const auto* a = reinterpret_cast<const uint8_t*>(&o.attrib);
    b.insert(b.end(), a, a + kAttributesSize);
    switch (o.attrib.uType) {
      case ieamImageEmbedded: {
        std::vector<uint8_t> rec;
        for (int32_t v : {1, 1000, kScreenDpi, kScreenDpi, kScreenDpi, kScreenDpi, 0, 0}) Put32(rec, v);
        // The eight integers take 32 bytes; zeros fill the record up to 56.
        rec.resize(56, 0);
        PutNamed(b, kBlockMark, "OiAnoDat", rec);
        std::vector<uint8_t> dib;
        // A mark without a bitmap still gets its "OiDIB" block, with length 0.
        if (o.image) dib = _CopyBitmaptoDIBEx(o.image.get(), 0, 0, 0, 0, kEmbeddedDpi, kEmbeddedDpi);
        PutNamed(b, kBlockMark, "OiDIB", dib);
        break;
      }
      case ieamStraightLine:
      case ieamFreehandLine: {
        std::vector<uint8_t> pts;
        // Maximum count and count are written equal; two points make a 24-byte block.
        Put32(pts, o.pointsLen());
        Put32(pts, o.pointsLen());
        for (const TPoint& p : o.points) {
          Put32(pts, p.X);
          Put32(pts, p.Y);
        }
        PutNamed(b, kBlockMark, "OiAnoDat", pts);
        break;
      }
      case ieamTypedText:
      case ieamTextFromFile:
      case ieamTextStamp:
      case ieamAttachANote: {
        std::vector<uint8_t> rec;
        // The length excludes the terminating zero that CString appends after these 16 bytes.
        for (int32_t v : {0, 1000, kCreationScale, static_cast<int32_t>(o.text.size())}) Put32(rec, v);
        const std::vector<uint8_t> t = CString(o.text);
        rec.insert(rec.end(), t.begin(), t.end());
        PutNamed(b, kBlockMark, "OiAnText", rec);
        break;
      }
      // Types such as rectangles are described by their attributes alone and get just the group
      // and index below.
      default: break;
    }
    PutNamed(b, kBlockMark, "OiGroup", CString("0"));
    // The index is the mark's position in the list, counted from 0.
    PutNamed(b, kBlockMark, "OiIndex", CString(std::to_string(i)));
  }
  return b;
}

void TIEImagingAnnot::CopyToTRedarAzVect(TObject* Target) { IEAnnotCopyToVectHook.Call(*this, Target); }
void TIEImagingAnnot::CopyFromTRedarAzVect(TObject* Target) { IEAnnotCopyFromVectHook.Call(*this, Target); }
void TIEImagingAnnot::DrawToBitmap(TIEBitmap* Target, bool Antialias) {
  IEAnnotDrawToBitmapHook.Call(*this, Target, Antialias);
}

}  // namespace ie
