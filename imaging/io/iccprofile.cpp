/*
 * Holds an ICC profile as raw bytes beside an engine handle opened from them, and converts pixel
 * rows and bitmaps through it to another profile. A load or assignment first empties the holder,
 * then stores the bytes and opens them, which also reads the texts and gives the holder a new
 * serial. Transform keeps one prepared engine transform and reuses it while formats, intent, flags
 * and destination stay the same; the bitmap methods call it row by row. That cache is changed
 * without a lock, so one holder must not convert on two threads at once.
 */
#include "imaging/io/iccprofile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

#include "imaging/io/iccengine_p.h"
#include "imaging/io/streamread_p.h"
#include "imaging/model/bitmapaccess.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

constexpr const char* kICCStream = "Damaged ICC profile stream";
// Profiles are refused above this size (the largest real ones are a few MB).
constexpr int64_t kMaxProfile = int64_t{1} << 28;

// Starts at 1 so that the 0 FreeTransform stores in fDestinationSerial is never a number handed
// out here.
std::atomic<uint64_t> gNextSerial{1};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The zero-terminated text at Offset, when it ends inside the profile and is
// shorter than 1000 characters.
std::string ZeroTerminated(const std::vector<uint8_t>& raw, int64_t Offset) {
  if (Offset < 0 || Offset >= static_cast<int64_t>(raw.size())) return {};
  // The scan stops after 1000 bytes or at the end of the profile, whichever is nearer; text with
  // no zero byte in that span comes back empty, not cut short.
  const int64_t limit = std::min<int64_t>(static_cast<int64_t>(raw.size()), Offset + 1000);
  for (int64_t i = Offset; i < limit; ++i)
    if (raw[static_cast<size_t>(i)] == 0)
      return std::string(reinterpret_cast<const char*>(raw.data() + Offset), static_cast<size_t>(i - Offset));
  return {};
}

// The first record of a multi-localised text (ICC version 4), UTF-16
// big-endian, as 8-bit text (characters above 255 become "?").
std::string FirstLocalizedText(const std::vector<uint8_t>& raw, int64_t Offset, int64_t Size) {
  const int64_t n = static_cast<int64_t>(raw.size());
  // 28 bytes are the 16-byte head (signature, reserved word, record count, record size) and one
  // 12-byte record, whose text length stands at byte 20 and text offset at byte 24.
  if (Size < 28 || Offset + 28 > n) return {};
  const uint8_t* p = raw.data() + Offset;
  if (BigEndian32(p + 8) == 0 || BigEndian32(p + 12) < 12) return {};
  const int64_t len = BigEndian32(p + 20);
  // The record's offset counts from the start of the tag, not of the profile. The sum is made in
  // 64 bits, so a large 32-bit offset cannot wrap round and pass the range test below.
  const int64_t at = Offset + BigEndian32(p + 24);
  if (len > 2000 || at < Offset || at + len > std::min(n, Offset + Size)) return {};
  std::string out;
  // Stepping by whole 16-bit units, with i + 1 below len, leaves out the last byte of an odd
  // length. The bytes 00 41 give "A", while 20 AC gives "?".
  for (int64_t i = 0; i + 1 < len; i += 2) {
    const uint32_t c = (uint32_t{raw[static_cast<size_t>(at + i)]} << 8) | raw[static_cast<size_t>(at + i + 1)];
    if (c == 0) break;
    out.push_back(c < 256 ? static_cast<char>(c) : '?');
  }
  return out;
}

}  // namespace

// --- Engine helpers -------------------------------------------------------------

uint32_t IEICCEngineFormat(int32_t Format) {
  switch (Format) {
    case iesfRGB: return TYPE_RGB_8;
    case iesfBGR: return TYPE_BGR_8;
    case iesfCMYKInv: return TYPE_CMYK_8_REV;
    // Four 8-bit inks followed by two bytes the engine skips, which makes the 6 bytes per pixel
    // that IEICCSampleSize gives for this format.
    case iesfCMYK6: return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(1) | EXTRA_SH(2);
    case iesfCIELab: return TYPE_Lab_8;
    case iesfGray: return TYPE_GRAY_8;
    case iesfRGB48: return TYPE_RGB_16;
    case iesfRGB48BE: return TYPE_RGB_16_SE;
    // PT_ANY makes the engine skip its colour space check, so these samples suit a three-channel
    // profile whatever its space.
    case iesfThreeChannel: return COLORSPACE_SH(PT_ANY) | CHANNELS_SH(3) | BYTES_SH(1);
    default: return 0;
  }
}

void* IEICCCreateTransform(void* Input, int32_t InputFormat, void* Output, int32_t OutputFormat) {
  const uint32_t in = IEICCEngineFormat(InputFormat);
  const uint32_t out = IEICCEngineFormat(OutputFormat);
  // A format code of 0 means unknown, so it is turned away here before the engine sees it.
  if (!Input || !Output || !in || !out) return nullptr;
  // No one-pixel cache: the built-in transforms are shared by every thread.
  return cmsCreateTransformTHR(nullptr, static_cast<cmsHPROFILE>(Input), in, static_cast<cmsHPROFILE>(Output), out,
                               INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
}

void IEICCDoTransform(void* Transform, int32_t InputFormat, int32_t OutputFormat, const void* In, void* Out,
                      int32_t Count) {
  if (Count <= 0) return;
  auto* t = static_cast<cmsHTRANSFORM>(Transform);
  // TCIELab keeps a and b signed; the engine's 8-bit Lab has them offset by 128.
  if (InputFormat == iesfCIELab || OutputFormat == iesfCIELab) {
    std::vector<uint8_t> lab;
    const void* src = In;
    if (InputFormat == iesfCIELab) {
      const auto* s = static_cast<const uint8_t*>(In);
      // The input is copied because In belongs to the caller and must stay as it was. Output needs
      // no copy, since its bytes can be flipped where the engine wrote them.
      lab.assign(s, s + static_cast<size_t>(Count) * 3);
      // Flipping the top bit adds 128 modulo 256: a = -5 is stored as 0xFB and becomes 0x7B, which
      // is 123 = 128 - 5. The same flip turns it back on output. L, the first byte of each pixel,
      // is left alone.
      for (size_t i = 0; i < lab.size(); i += 3) lab[i + 1] ^= 0x80, lab[i + 2] ^= 0x80;
      src = lab.data();
    }
    cmsDoTransform(t, src, Out, static_cast<cmsUInt32Number>(Count));
    if (OutputFormat == iesfCIELab) {
      auto* d = static_cast<uint8_t*>(Out);
      for (size_t i = 0; i < static_cast<size_t>(Count) * 3; i += 3) d[i + 1] ^= 0x80, d[i + 2] ^= 0x80;
    }
    return;
  }
  cmsDoTransform(t, In, Out, static_cast<cmsUInt32Number>(Count));
}

std::vector<uint8_t> IEICCSaveEngineProfile(void* Profile) {
  auto* h = static_cast<cmsHPROFILE>(Profile);
  cmsUInt32Number size = 0;
  // The first call has no buffer and only reports the size needed; the second writes the bytes.
  if (!cmsSaveProfileToMem(h, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(h, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

void IEICCCloseEngineProfile(void* Profile) {
  if (Profile) cmsCloseProfile(static_cast<cmsHPROFILE>(Profile));
}

void IEICCDeleteTransform(void* Transform) {
  if (Transform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(Transform));
}

void* IEICCEngineProfile(const TIEICC& Profile) { return Profile.fProfile; }

// Bytes per pixel, indexed by the format code itself, so the table must keep the order of the
// codes. Apply and Apply2 take the 0 of an unknown code as a reason to refuse.
int32_t IEICCSampleSize(int32_t Format) {
  static constexpr int32_t kSizes[] = {3, 3, 4, 6, 3, 1, 6, 6, 3};
  return Format >= 0 && Format < 9 ? kSizes[Format] : 0;
}

// --- TIEICC -------------------------------------------------------------------

TIEICC::TIEICC(bool) {}

TIEICC::~TIEICC() { Clear(); }

// Drops the cached transform and resets its key so that the next Transform builds a new one.
// fApplied becomes true only if there was a transform to drop; without one nothing changes.
void TIEICC::FreeTransform() {
  if (!fTransform) return;
  IEICCDeleteTransform(fTransform);
  fTransform = nullptr;
  fApplied = true;
  fInputFormat = fOutputFormat = fIntent = fFlags = -1;
  fDestination = nullptr;
  fDestinationSerial = 0;
}

void TIEICC::Clear() {
  FreeTransform();
  IEICCCloseEngineProfile(fProfile);
  fProfile = nullptr;
  fRaw.clear();
  fCopyright.clear();
  fDescription.clear();
  // This must come after FreeTransform, which may just have set the flag to true.
  fApplied = false;
}

// Expects Clear to have run, since it overwrites fProfile without closing it. The new serial tells
// other holders that their transform to this one is stale: if one was built against serial 5 and
// this holder is loaded again as 9, the address still matches but the serial does not. When the
// engine refuses the bytes, fProfile stays null, yet fRaw and the texts are kept.
void TIEICC::OpenProfile() {
  fSerial = gNextSerial.fetch_add(1);
  if (!fRaw.empty()) fProfile = cmsOpenProfileFromMem(fRaw.data(), static_cast<cmsUInt32Number>(fRaw.size()));
  ReadTexts();
}

void TIEICC::ReadTexts() {
  fCopyright.clear();
  fDescription.clear();
  const int64_t n = static_cast<int64_t>(fRaw.size());
  // The header takes 128 bytes and the tag count 4 more, so the first 12-byte tag entry starts at
  // 132 and the second at 144. Each entry holds a signature, an offset and a size.
  if (n <= 132) return;
  const auto count = static_cast<int32_t>(BigEndian32(fRaw.data() + 128));
  // Values of 2^31 and above turn negative in the cast, so the sign tests here and on the offsets
  // and sizes below reject them too.
  if (count < 0 || count > 1000) return;
  for (int64_t e = 0; e < count; ++e) {
    const int64_t at = 132 + e * 12;
    if (at + 12 > n) break;
    const uint8_t* p = fRaw.data() + at;
    const auto offset = static_cast<int32_t>(BigEndian32(p + 4));
    const auto size = static_cast<int32_t>(BigEndian32(p + 8));
    // A bad entry ends the search, but texts found in earlier entries are kept.
    if (offset < 0 || size < 0 || offset > n || size > n) break;
    const bool localized = offset + 4 <= n && std::memcmp(fRaw.data() + offset, "mluc", 4) == 0;
    if (std::memcmp(p, "cprt", 4) == 0 && size <= 999)
      fCopyright = localized ? FirstLocalizedText(fRaw, offset, size) : ZeroTerminated(fRaw, int64_t{offset} + 8);
    else if (std::memcmp(p, "desc", 4) == 0 && size < 1000)
      fDescription = localized ? FirstLocalizedText(fRaw, offset, size) : ZeroTerminated(fRaw, int64_t{offset} + 12);
  }
}

void TIEICC::LoadFromBuffer(const void* buffer, int32_t bufferlen) {
  Clear();
  if (buffer && bufferlen > 0) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    fRaw.assign(p, p + bufferlen);
  }
  OpenProfile();
}

// With StandardICC the stream holds just the profile; otherwise a 4-byte length comes first, as
// SaveToStream writes it. The old profile is dropped before reading starts, so it is gone even
// when the read fails.
void TIEICC::LoadFromStream(TStream* Stream, bool StandardICC) {
  Clear();
  if (StandardICC) {
    // The rest of the stream; one that cannot tell its size is read to its end.
    const int64_t left = IEStreamBytesLeft(Stream);
    if (left >= 0) {
      fRaw = IEReadBlock(Stream, left, kMaxProfile, kICCStream);
    } else {
      uint8_t piece[1 << 14];
      for (int64_t n; (n = Stream->Read(piece, sizeof piece)) > 0;) {
        // Tested before the piece is added, so fRaw does not grow past kMaxProfile however long
        // the stream is.
        if (static_cast<int64_t>(fRaw.size()) + n > kMaxProfile) IEStreamDamaged(kICCStream, "profile too large");
        fRaw.insert(fRaw.end(), piece, piece + n);
      }
    }
  } else {
    int32_t len = 0;
    IEReadExact(Stream, &len, 4, kICCStream);
    fRaw = IEReadBlock(Stream, len, kMaxProfile, kICCStream);
  }
  OpenProfile();
}

void TIEICC::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f, true);
}

void TIEICC::SaveToStream(TStream* Stream, bool StandardICC) const {
  if (!StandardICC) Stream->WriteValue<int32_t>(RawLength());
  if (!fRaw.empty()) Stream->WriteBuffer(fRaw.data(), RawLength());
}

// Only the bytes are copied. Opening them again gives this holder its own engine handle and
// serial, and its transform cache starts empty. Assigning a holder to itself must return early,
// because Clear would wipe the bytes about to be copied.
void TIEICC::Assign(const TIEICC* source) {
  if (!source || source == this) return;
  Clear();
  fRaw = source->fRaw;
  OpenProfile();
}

// Takes ownership of profile and closes it once its bytes are saved. The holder then opens those
// bytes like a loaded profile, so fRaw and the handle agree. A null profile leaves the holder
// empty.
void TIEICC::TakeEngineProfile(void* profile) {
  Clear();
  if (!profile) return;
  fRaw = IEICCSaveEngineProfile(profile);
  IEICCCloseEngineProfile(profile);
  OpenProfile();
}

void TIEICC::Assign_sRGBProfile() { TakeEngineProfile(cmsCreate_sRGBProfile()); }

void TIEICC::Assign_LabProfile(double WhitePoint_x, double WhitePoint_y, double WhitePoint_Y_) {
  const cmsCIExyY white{WhitePoint_x, WhitePoint_y, WhitePoint_Y_};
  // Turning xyY into XYZ divides by y, so a y of zero or less is not passed to the engine and the
  // holder ends up empty.
  TakeEngineProfile(WhitePoint_y > 0 ? cmsCreateLab2Profile(&white) : nullptr);
}

void TIEICC::Assign_LabProfileFromTemp(int32_t TempK) {
  cmsCIExyY white;
  TakeEngineProfile(cmsWhitePointFromTemp(&white, TempK) ? cmsCreateLab2Profile(&white) : nullptr);
}

void TIEICC::Assign_LabProfileD50() { TakeEngineProfile(cmsCreateLab2Profile(cmsD50_xyY())); }

void TIEICC::Assign_XYZProfile() { TakeEngineProfile(cmsCreateXYZProfile()); }

// Returns false when either profile is not open or the engine cannot make the transform. With a
// null buffer or no width it still prepares the transform and returns true, converting nothing.
bool TIEICC::Transform(TIEICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent, int32_t Flags,
                       const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth) {
  const bool sameKey = fTransform && fInputFormat == InputFormat && fOutputFormat == OutputFormat &&
                       fIntent == Intent && fFlags == Flags && fDestination == Destination &&
                       (!Destination || fDestinationSerial == Destination->fSerial);
  if (!sameKey) {
    FreeTransform();
    if (!fProfile || !Destination || !Destination->fProfile) return false;
    fTransform = IEICCCreateTransform(fProfile, InputFormat, Destination->fProfile, OutputFormat);
    if (!fTransform) return false;
    fInputFormat = InputFormat;
    fOutputFormat = OutputFormat;
    fIntent = Intent;
    fFlags = Flags;
    fDestination = Destination;
    fDestinationSerial = Destination->fSerial;
  }
  if (InputBuffer && OutputBuffer && ImageWidth > 0)
    IEICCDoTransform(fTransform, InputFormat, OutputFormat, InputBuffer, OutputBuffer, ImageWidth);
  return true;
}

namespace {

// The pixel format that holds rows of a sample format; ienull when none does.
TIEPixelFormat PixelFormatOfSamples(int32_t Format) {
  switch (Format) {
    case iesfBGR: return ie24RGB;
    case iesfCMYKInv: return ieCMYK;
    case iesfCIELab: return ieCIELab;
    case iesfGray: return ie8g;
    case iesfRGB48: return ie48RGB;
    default: return ienull;
  }
}

// The reverse of PixelFormatOfSamples for the five formats both know. It answers -1 for the rest
// because 0 is itself an accepted format code.
int32_t SamplesOfPixelFormat(TIEPixelFormat Format) {
  switch (Format) {
    case ie8g: return iesfGray;
    case ie24RGB: return iesfBGR;
    case ieCMYK: return iesfCMYKInv;
    case ie48RGB: return iesfRGB48;
    case ieCIELab: return iesfCIELab;
    default: return -1;
  }
}

}  // namespace

bool TIEICC::Apply(TIEBitmap* SourceBitmap, int32_t SourceFormat, TIEBitmap* DestinationBitmap,
                   int32_t DestinationFormat, TIEICC* DestinationProfile, int32_t Intent, int32_t Flags) {
  if (!SourceBitmap || !DestinationBitmap || SourceBitmap == DestinationBitmap) return false;
  const int32_t w = SourceBitmap->Width();
  const int32_t h = SourceBitmap->Height();
  TIEPixelFormat pf = PixelFormatOfSamples(DestinationFormat);
  // Sample formats without a pixel format of their own, such as iesfRGB, are stored in a bitmap of
  // the source's pixel format, provided their rows fit, which is tested after allocation.
  if (pf == ienull) pf = SourceBitmap->PixelFormat();
  if (w <= 0 || h <= 0 || IEICCSampleSize(SourceFormat) == 0 || IEICCSampleSize(DestinationFormat) == 0) return false;
  // Keeps the engine from reading past a row: 100 pixels taken as iesfCMYKInv need 400 bytes,
  // while the pixels of an ie24RGB row that wide fill 300.
  if (int64_t{IEICCSampleSize(SourceFormat)} * w > IEBitmapRowLen(w, IEBitsPerPixel[SourceBitmap->PixelFormat()], 8))
    return false;
  // The destination is reallocated before a transform is tried, so its old content is lost even if
  // Apply then returns false.
  if (!DestinationBitmap->Allocate(w, h, pf)) return false;
  if (int64_t{IEICCSampleSize(DestinationFormat)} * w > IEBitmapRowLen(w, IEBitsPerPixel[pf], 8)) return false;
  AccessScope ra(SourceBitmap, TIEDataAccess{iedRead});
  AccessScope wa(DestinationBitmap, TIEDataAccess{iedWrite});
  bool result = false;
  for (int32_t y = 0; y < h; ++y)
    result = Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, SourceBitmap->GetScanLine(y),
                       DestinationBitmap->GetScanLine(y), w);
  return result;
}

// Converts in place and leaves the bitmap's pixel format as it is, so both sample formats must fit
// its row length.
bool TIEICC::Apply2(TIEBitmap* Bitmap, int32_t SourceFormat, int32_t DestinationFormat, TIEICC* DestinationProfile,
                    int32_t Intent, int32_t Flags) {
  if (!Bitmap) return false;
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  const int64_t rowLen = IEBitmapRowLen(w, IEBitsPerPixel[Bitmap->PixelFormat()], 8);
  const int64_t inLen = int64_t{IEICCSampleSize(SourceFormat)} * w;
  const int64_t outLen = int64_t{IEICCSampleSize(DestinationFormat)} * w;
  if (w <= 0 || h <= 0 || inLen == 0 || outLen == 0 || inLen > rowLen || outLen > rowLen) return false;
  // Each row goes through a buffer because output pixels may be wider than input ones: going from
  // 3 to 4 bytes in place would overwrite pixels not yet read.
  std::vector<uint8_t> out(static_cast<size_t>(outLen));
  bool result = false;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    result = Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, row, out.data(), w);
    // Every row uses the same key, so a failure shows on the first row, before anything has been
    // copied back to the bitmap.
    if (!result) break;
    std::memcpy(row, out.data(), out.size());
  }
  return result;
}

bool TIEICC::ConvertBitmap(TIEBitmap* Bitmap, TIEPixelFormat DestPixelFormat, TIEICC* DestProfile) {
  if (!Bitmap) return false;
  const int32_t in = SamplesOfPixelFormat(Bitmap->PixelFormat());
  const int32_t out = SamplesOfPixelFormat(DestPixelFormat);
  if (in < 0 || out < 0) return false;
  TIEBitmap converted;
  const bool ok = Apply(Bitmap, in, &converted, out, DestProfile, 0, 0);
  // Runs after success and failure alike, so no transform tied to DestProfile stays cached, and
  // fApplied is true afterwards if one had been made.
  FreeTransform();
  if (!ok) return false;
  // The result replaces the caller's bitmap only here, so a failed conversion leaves that bitmap's
  // pixels and format unchanged.
  converted.SwitchTo(Bitmap);
  return true;
}

}  // namespace ie
