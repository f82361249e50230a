/*
 * Passes decoding and encoding to the installed format codecs, or to the HD Photo encoder, and
 * turns their abort flags and exceptions into results the caller can test. Reading goes from Open,
 * which probes the data and counts frames, to GetFrame, which decodes one, and then to
 * QueryMetadata, which refuses until a frame has been read. Writing goes from Open through
 * PutFrame to Close, and for a named file only Close puts the new bytes in place. Both classes
 * remember the stream position at Open and take it as the file's start, so a file may lie inside a
 * larger stream.
 */
#include "imaging/formats/hdp/wic.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include "imaging/formats/hdp/hdp.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/model/libinit.h"

namespace ie {

namespace {

// The decoders and encoders by file-type id.
bool CanRead(int32_t FileType) {
  switch (FileType) {
    case ioTIFF:
    case ioGIF:
    case ioJPEG:
    case ioBMP:
    case ioICO:
    case ioPNG:
    case ioHDP: return true;
    default: return false;
  }
}

bool CanWrite(int32_t FileType) { return FileType != ioICO && CanRead(FileType); }

// Runs F with a progress record of its own; false when the codec aborted or
// raised, with Why (when given) the reason: what it raised, or what the
// codec gave as its failure's reason.
template <class TFunc>
bool Run(TFunc&& F, std::string* Why = nullptr) {
  // Lives on this stack frame, and the progress record only points at it and at reason, so F must
  // not keep the record after it returns.
  std::atomic<bool> abort{false};
  std::string reason;
  TProgressRec p;
  p.Aborting = &abort;
  p.FailReason = &reason;
  try {
    F(p);
  } catch (const std::exception& e) {
    // The exception's text replaces a reason the codec may have stored before raising. The flag is
    // then set, so both kinds of failure leave by the same test below.
    reason = e.what();
    abort = true;
  } catch (...) {
    abort = true;
  }
  if (abort.load() && Why != nullptr) *Why = reason;
  return !abort.load();
}

// The bitmap formats a frame keeps when read natively.
bool NativeFormat(TIEPixelFormat F) {
  switch (F) {
    case ie1g:
    case ie8g:
    case ie16g:
    case ie24RGB:
    case ie48RGB:
    case ieCMYK: return true;
    default: return false;
  }
}

// A method without a case of its own, ieWICTiffCompressionDontCare among them, gives Default.
// PutFrame passes the compression already in its parameters, which therefore stays.
TIOTIFFCompression TIFFCompressionOf(TIEWICTIFFCompressionMethod M, TIOTIFFCompression Default) {
  switch (M) {
    case ieWICTiffCompressionNone: return ioTIFF_UNCOMPRESSED;
    case ieWICTiffCompressionCCITT3: return ioTIFF_G3FAX1D;
    case ieWICTiffCompressionCCITT4: return ioTIFF_G4FAX;
    case ieWICTiffCompressionLZW: return ioTIFF_LZW;
    case ieWICTiffCompressionRLE: return ioTIFF_PACKBITS;
    case ieWICTiffCompressionZIP: return ioTIFF_ZIP;
    default: return Default;
  }
}

// A floating-point value as the query text gives it: six decimals with ".",
// whatever the C library's locale ("1.500000").
std::string FixedText(double Value) {
  // The largest double has 309 digits before the point; with a sign, the point and six decimals
  // that is 317 characters, so 400 is enough.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

// Tag Tag of the first directory of a TIFF-structured file at Base, its
// values as text (numbers in decimal separated by spaces, rationals as
// "n/d", ASCII as it stands). False when the file has no such entry or it
// lies outside the file.
bool FirstDirectoryTag(TStream* S, int64_t Base, uint16_t Tag, std::string& Value) {
  const int64_t size = S->Size() - Base;
  auto readAt = [&](int64_t Offset, void* Buf, int64_t N) {
    // Compares against size - N instead of adding N to Offset, so the check cannot overflow. When
    // N is larger than the file, size - N is negative and any Offset is refused.
    if (Offset < 0 || N < 0 || Offset > size - N) return false;
    S->SetPosition(Base + Offset);
    return S->Read(Buf, N) == N;
  };
  uint8_t h[8];
  if (!readAt(0, h, 8)) return false;
  // Only the byte-order mark is compared, not the two bytes after it, so HD Photo, whose value
  // there differs from TIFF's, is accepted too.
  const bool le = h[0] == 'I' && h[1] == 'I';
  if (!le && !(h[0] == 'M' && h[1] == 'M')) return false;
  auto u16 = [le](const uint8_t* p) { return static_cast<uint16_t>(le ? p[0] | p[1] << 8 : p[0] << 8 | p[1]); };
  auto u32 = [le](const uint8_t* p) {
    // Each byte is widened to uint32_t before its shift; a plain int would have its sign bit hit
    // by a top byte of 0x80 or more.
    return le ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
              : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
  };
  const int64_t ifd = u32(h + 4);
  uint8_t cb[2];
  if (!readAt(ifd, cb, 2)) return false;
  const uint16_t count = u16(cb);
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t e[12];
    // Entries are 12 bytes each and follow the two-byte count: with the directory at 8, entry 2
    // starts at 8 + 2 + 24 = 34. The 64-bit sum cannot wrap, even for a directory near 4 GiB.
    if (!readAt(ifd + 2 + int64_t{i} * 12, e, 12)) return false;
    if (u16(e) != Tag) continue;
    const uint16_t type = u16(e + 2);
    const int64_t n = u32(e + 4);
    // Bytes per value, indexed by the TIFF type code 1 to 12. Index 0 is no type and is refused on
    // the next line.
    static constexpr int kUnit[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    // The limit on n also bounds the buffer below: 65536 values of 8 bytes make 512 KiB at most,
    // whatever count the file claims.
    if (type == 0 || type > 12 || n > 65536) return false;
    const int64_t bytes = kUnit[type] * n;
    std::vector<uint8_t> d(static_cast<size_t>(bytes));
    // Values of four bytes or less stand in the entry itself; longer ones lie at the offset the
    // entry gives, counted from Base. One SHORT (2 bytes) is taken from e + 8, while one RATIONAL
    // (8 bytes) is fetched from its offset and 300 over 1 becomes "300/1".
    if (bytes <= 4)
      std::memcpy(d.data(), e + 8, static_cast<size_t>(bytes));
    else if (!readAt(u32(e + 8), d.data(), bytes))
      return false;
    // Cleared only once the data has been read, so a false return leaves the caller's Value as it
    // was.
    Value.clear();
    if (type == 2) {  // ASCII up to its terminator
      Value.assign(d.begin(), std::find(d.begin(), d.end(), uint8_t{0}));
      return true;
    }
    for (int64_t k = 0; k < n; ++k) {
      const uint8_t* p = d.data() + k * kUnit[type];
      std::string v;
      switch (type) {
        case 3: v = std::to_string(u16(p)); break;
        // The cast to the signed type of the same width restores the sign: 0xFFFE gives "-2".
        case 8: v = std::to_string(static_cast<int16_t>(u16(p))); break;
        case 4: v = std::to_string(u32(p)); break;
        case 9: v = std::to_string(static_cast<int32_t>(u32(p))); break;
        case 5: v = std::to_string(u32(p)) + "/" + std::to_string(u32(p + 4)); break;
        case 10:
          v = std::to_string(static_cast<int32_t>(u32(p))) + "/" + std::to_string(static_cast<int32_t>(u32(p + 4)));
          break;
        case 11: {
          const uint32_t b = u32(p);
          float f;
          std::memcpy(&f, &b, 4);
          v = FixedText(f);
          break;
        }
        case 6: v = std::to_string(static_cast<int8_t>(p[0])); break;
        case 12: {
          // The two halves are byte-swapped by u32, but their order depends on the file too: the
          // low half comes first in little-endian files, the high half in big-endian ones.
          const uint64_t b = le ? uint64_t{u32(p)} | uint64_t{u32(p + 4)} << 32 : uint64_t{u32(p + 4)} | uint64_t{u32(p)} << 32;
          double f;
          std::memcpy(&f, &b, 8);
          v = FixedText(f);
          break;
        }
        default: v = std::to_string(p[0]); break;  // BYTE, UNDEFINED
      }
      Value += (k > 0 ? " " : "") + v;
    }
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader

TIEWICReader::TIEWICReader() : fDPIX(IEDefaultImageDpiX), fDPIY(IEDefaultImageDpiY) {}

TIEWICReader::~TIEWICReader() { Close(); }

bool TIEWICReader::IsAvailable() const { return IEIsWICAvailable(); }

bool TIEWICReader::Open(TStream* Stream, int32_t FileType) {
  Close();
  if (!IsAvailable() || Stream == nullptr || !CanRead(FileType) || IEFormatCodec(FileType) == nullptr ||
      !IEFormatCodec(FileType)->Read)
    return false;
  const int64_t base = Stream->Position();
  // The decoder takes the data when it reads its parameters.
  TIOParamsVals params;
  TIEBitmap probe;
  // Success is judged by the size the codec puts into params; the probe bitmap is discarded.
  const bool ok = Run([&](TProgressRec& p) { IEFormatRead(FileType, Stream, &probe, params, p, true); });
  Stream->SetPosition(base);
  if (!ok || params.Width() <= 0 || params.Height() <= 0) return false;
  int32_t count = std::max<int32_t>(1, params.ImageCount());
  if (const TIEFormatPages* pages = IEFormatPages(FileType); pages != nullptr && pages->Count) {
    try {
      // A page counter, where the format has one, overrides the count from the parameters. A
      // result of zero or less rejects the file even though the probe succeeded.
      count = pages->Count(Stream);
    } catch (...) {
      count = 0;  // not this format (a file stream keeps a read's failure)
    }
    Stream->SetPosition(base);
    if (count <= 0) return false;
  }
  // The fields are set only after every check has passed, so a failed Open leaves the reader
  // closed.
  fStream = Stream;
  fStreamBase = base;
  fFileType = FileType;
  fFrameCount = count;
  return true;
}

bool TIEWICReader::Open(const std::string& FileName, int32_t FileType) {
  Close();
  std::unique_ptr<TIEWideFileStream> f;
  try {
    f = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EFOpenError&) {
    // No file by that name, or no regular file: nothing to decode. One that
    // is there and cannot be opened (a failing disk, no permission) is no
    // file of another format: its cause goes to the caller.
    if (!RegularFileExists(FileName)) return false;
    throw;
  }
  if (!Open(f.get(), FileType)) {
    // The decoder takes a failed read for data it does not recognise.
    if (!f->ReadFailure().empty()) throw EReadError(f->ReadFailure());
    return false;
  }
  // Ownership moves only now because the stream overload starts with Close, which resets
  // fFileStream; moved earlier, the stream would be destroyed while being opened. The object keeps
  // its address, so fStream stays valid.
  fFileStream = std::move(f);
  return true;
}

void TIEWICReader::Close() {
  // fStream may point into the object fFileStream owns, so both are dropped together. A caller's
  // stream is only forgotten, not freed.
  fStream = nullptr;
  fFileStream.reset();
  fFileType = 0;
  fFrameCount = 0;
  fHasFrame = false;
  fFrameWidth = fFrameHeight = 0;
}

void TIEWICReader::GetFrame(int32_t FrameIndex, TIEBitmap* Dest, TIOParamsVals* IOParams, bool* Aborting) {
  // Used for each early exit. Those exits come before any member or Dest is changed, so a failed
  // call keeps the size and resolution of the frame read before.
  auto fail = [&] {
    if (Aborting != nullptr) *Aborting = true;
  };
  if (fStream == nullptr || Dest == nullptr || FrameIndex < 0 || FrameIndex >= fFrameCount) return fail();
  const bool native = IOParams == nullptr || IOParams->IsNativePixelFormat();
  TIOParamsVals params;
  params.SetImageIndex(FrameIndex);
  params.SetIsNativePixelFormat(true);
  if (IOParams != nullptr && IOParams->GetThumbnail()) params.SetJPEG_GetExifThumbnail(true);
  TIEBitmap frame;
  const int64_t keep = fStream->Position();
  fStream->SetPosition(fStreamBase);
  const bool ok = Run([&](TProgressRec& p) { IEFormatRead(fFileType, fStream, &frame, params, p, false); });
  fStream->SetPosition(keep);
  if (!ok || frame.IsEmpty()) return fail();
  // The target format: the frame's own where the bitmap keeps it, else
  // 24-bit RGB (black and white stays 1-bit either way).
  const TIEPixelFormat pf = frame.PixelFormat();
  // The conditional binds last: native asks whether the bitmap format can be kept, otherwise only
  // ie1g and ie24RGB pass. An ie8g frame thus stays ie8g when native and becomes ie24RGB when not.
  if (native ? !NativeFormat(pf) : pf != ie1g && pf != ie24RGB) frame.SetPixelFormat(ie24RGB);
  fHasFrame = true;
  fFrameIndex = FrameIndex;
  // The codec's original size wins over that of the decoded bitmap. The two can differ, and
  // IOParams then reports both: this one as the original size, Dest's as Width and Height.
  fFrameWidth = params.OriginalWidth() > 0 ? params.OriginalWidth() : frame.Width();
  fFrameHeight = params.OriginalHeight() > 0 ? params.OriginalHeight() : frame.Height();
  fDPIX = params.DpiX() > 0 ? params.DpiX() : IEDefaultImageDpiX;
  fDPIY = params.DpiY() > 0 ? params.DpiY() : IEDefaultImageDpiY;
  Dest->Assign(&frame);
  if (IOParams == nullptr) return;
  // Assign overwrites the whole record, so the caller's two requests are saved first and put back
  // after it. The Exif thumbnail flag was set only for this decode and is cleared.
  const bool nativeAsked = IOParams->IsNativePixelFormat(), thumb = IOParams->GetThumbnail();
  IOParams->Assign(&params);
  IOParams->SetIsNativePixelFormat(nativeAsked);
  IOParams->SetGetThumbnail(thumb);
  IOParams->SetJPEG_GetExifThumbnail(false);
  const int32_t channels = std::max<int32_t>(1, Dest->ChannelCount());
  // Bits per pixel are divided among the channels of the converted bitmap: 24 bits over 3 channels
  // give 8. Channels is at least 1, so the division is defined.
  IOParams->SetBitsPerSample(IEBitsPerPixel[Dest->PixelFormat()] / channels);
  IOParams->SetSamplesPerPixel(channels);
  IOParams->SetOriginalWidth(fFrameWidth);
  IOParams->SetOriginalHeight(fFrameHeight);
  IOParams->SetWidth(Dest->Width());
  IOParams->SetHeight(Dest->Height());
  IOParams->SetDpiX(static_cast<int32_t>(std::trunc(fDPIX)));
  IOParams->SetDpiY(static_cast<int32_t>(std::trunc(fDPIY)));
}

bool TIEWICReader::QueryMetadata(const std::string& Query, std::string& Value) {
  if (!fHasFrame || fStream == nullptr || (fFileType != ioTIFF && fFileType != ioHDP)) return false;
  const std::string prefix = "/ifd/{ushort=";
  // The length test demands at least one character between the prefix and the closing brace:
  // "/ifd/{ushort=282}" leaves "282".
  if (Query.size() <= prefix.size() + 1 || Query.compare(0, prefix.size(), prefix) != 0 || Query.back() != '}')
    return false;
  const std::string digits = Query.substr(prefix.size(), Query.size() - prefix.size() - 1);
  // At most five digits keeps stol within range; "99999" still gets through and is refused by the
  // 65535 test.
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  const long tag = std::stol(digits);
  if (tag > 65535) return false;
  const int64_t keep = fStream->Position();
  bool found = false;
  try {
    found = FirstDirectoryTag(fStream, fStreamBase, static_cast<uint16_t>(tag), Value);
  } catch (...) {
    // An exception from the stream counts as an item not found, and the position is still restored
    // below.
    found = false;
  }
  fStream->SetPosition(keep);
  return found;
}

// ---------------------------------------------------------------------------
// Writer

TIEWICWriter::TIEWICWriter() : DPIX(IEDefaultImageDpiX), DPIY(IEDefaultImageDpiY) {}

// Closing here also commits a named file that is still open, but the result is lost; call Close
// first to learn whether the file was written.
TIEWICWriter::~TIEWICWriter() { Close(); }

bool TIEWICWriter::IsAvailable() const { return IEIsWICAvailable(); }

bool TIEWICWriter::Open(TStream* Stream, int32_t FileType) {
  Close();
  if (!IsAvailable() || Stream == nullptr || !CanWrite(FileType) || IEFormatCodec(FileType) == nullptr ||
      !IEFormatCodec(FileType)->Write)
    return false;
  fStream = Stream;
  fStreamBase = Stream->Position();
  fFileType = FileType;
  fFrames = 0;
  fFailed = false;
  return true;
}

bool TIEWICWriter::Open(const std::string& FileName, int32_t FileType) {
  Close();
  fLastError.clear();
  if (!IsAvailable() || !CanWrite(FileType)) return false;
  std::unique_ptr<TAtomicFileStream> f;
  try {
    f = std::make_unique<TAtomicFileStream>(FileName);
  } catch (const std::exception& e) {
    fLastError = e.what();
    return false;
  }
  if (!Open(f.get(), FileType)) {
    // The decoder takes a failed read for data it does not recognise.
    if (!f->ReadFailure().empty()) throw EReadError(f->ReadFailure());
    return false;
  }
  // Moved after the inner Open for the same reason as in the reader: that call runs Close, which
  // would end the file at once.
  fFileStream = std::move(f);
  return true;
}

bool TIEWICWriter::PutFrame(TIEBitmap* Src, TIOParamsVals* IOParams) {
  if (fStream == nullptr || Src == nullptr || Src->IsEmpty()) return false;
  if (IOParams != nullptr) {
    // These overwrite the public members, so the values also apply to later frames put without
    // IOParams.
    DPIX = IOParams->DpiX();
    DPIY = IOParams->DpiY();
    ImageQuality = IOParams->HDP_ImageQuality();
    Lossless = IOParams->HDP_Lossless();
  }
  const bool pages = fFileType == ioTIFF || fFileType == ioGIF;
  // Refused without setting fFailed, so the frame already written can still be committed by Close.
  if (fFrames > 0 && !pages) return false;  // one frame a file
  TIOParamsVals params;
  if (IOParams != nullptr) params.Assign(IOParams);
  params.SetDpiX(static_cast<int32_t>(std::trunc(DPIX)));
  params.SetDpiY(static_cast<int32_t>(std::trunc(DPIY)));
  switch (fFileType) {
    case ioJPEG:
      // A quality of 0.9 becomes 90, and 0.001 rounds to 0 and is raised to 1. Outside 0 to 1, or
      // at the default 0, the quality in params stays.
      if (ImageQuality > 0 && ImageQuality <= 1)
        params.SetJPEG_Quality(std::max(1, static_cast<int32_t>(std::lround(ImageQuality * 100))));
      break;
    case ioTIFF:
      params.SetTIFF_Compression(TIFFCompressionOf(TIFFCompressionMethod, params.TIFF_Compression()));
      // Splits the range into thirds: 0.2 gives 0, 0.5 gives 1 and 0.9 gives 2. The default of -1
      // leaves the setting in params alone.
      if (CompressionQuality >= 0 && CompressionQuality <= 1)
        params.SetTIFF_ZIPCompression(CompressionQuality < 1.0 / 3 ? 0 : CompressionQuality < 2.0 / 3 ? 1 : 2);
      break;
    default: break;
  }
  std::string why;
  const bool ok = Run([&](TProgressRec& p) {
    if (fFileType == ioHDP) {
      TIEHDPEncoderOptions o;
      o.ImageQuality = ImageQuality;
      o.CompressionQuality = CompressionQuality;
      o.Lossless = Lossless;
      o.UseCodecOptions = UseCodecOptions;
      o.Quality = Quality;
      o.Overlap = Overlap;
      o.Subsampling = Subsampling;
      o.HorizontalTileSlices = HorizontalTileSlices;
      o.VerticalTileSlices = VerticalTileSlices;
      o.FrequencyOrder = FrequencyOrder;
      IEEncodeHDPWith(fStream, Src, params, p, o);
    } else if (fFrames > 0) {
      // The next page of the file written so far.
      TMemoryStream file;
      // The file so far is copied to memory, the page is inserted there and the result is written
      // back from the same start. Bytes of the stream before fStreamBase are not touched.
      fStream->SetPosition(fStreamBase);
      file.CopyFrom(fStream, fStream->Size() - fStreamBase);
      file.SetPosition(0);
      params.SetImageIndex(fFrames);
      if (IEFormatInsertPage(fFileType, &file, Src, params, p) == 0) return;
      fStream->SetPosition(fStreamBase);
      file.SetPosition(0);
      fStream->CopyFrom(&file, file.Size());
      // Cuts off old bytes left at the end should the rewritten file be shorter.
      fStream->SetSize(fStream->Position());
    } else {
      IEFormatWrite(fFileType, fStream, Src, params, p);
    }
  }, &why);
  if (ok) {
    ++fFrames;
  } else {
    // Stays set until Close, so a later frame that succeeds does not make the file eligible for
    // replacing the target.
    fFailed = true;  // the stream may hold part of the frame
    // A write the stream refused names its file and the system's reason.
    fLastError = why.empty() ? std::string("The frame could not be coded") : why;
  }
  return ok;
}

bool TIEWICWriter::Close() {
  bool written = true;
  if (fFileStream) {
    // Renamed over the target only when whole; otherwise the temporary file
    // goes and the target keeps its bytes.
    try {
      // Earlier write failures must surface before Commit. This, the frame checks and Commit all
      // report by exception, so one handler fills fLastError. The counters they test are reset
      // only afterwards.
      fFileStream->CheckWrites();
      if (fFrames == 0 || fFailed) throw EWriteError(fFrames == 0 ? "No frame was written" : "A frame failed");
      fFileStream->Commit();
    } catch (const std::exception& e) {
      fLastError = e.what();
      written = false;
    }
    fFileStream.reset();
  }
  fStream = nullptr;
  fFileType = 0;
  fFrames = 0;
  fFailed = false;
  return written;
}

int32_t IECountHDPFileFrames(const std::string& FileName) {
  if (!IEIsWICAvailable()) return 0;
  TIEWICReader r;
  return r.Open(FileName, ioHDP) ? r.FrameCount() : 0;
}

}  // namespace ie
