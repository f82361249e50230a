// The stored form of the parameters record (version 45), and the reader of
// every earlier version.
//
// Little-endian, field by field: the version, a TIFF metadata block (from
// version 43; the EXIF and GPS fields travel in it), then the rows below in
// their order. Each row carries the lowest stored version that holds it; the
// reader skips the rows a stream is too old for, and the fields of those rows
// keep their values.
//
// The reader is strict: a version above the current one, a stream that ends
// early or a count the stream cannot hold raises EReadError and leaves the
// record as it was. It first reads the whole form into a scratch record (which
// checks every length before anything is allocated), and only then reads it
// again into this one, from a copy of the bytes the first pass read: the
// stream need not seek.
#include <cstring>

#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/streamread_p.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/streamstrings.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

constexpr int32_t kCurrentVersion = 45;
constexpr const char* kStreamName = "Damaged parameters stream";
// A metadata block is a TIFF directory of texts and numbers; anything larger
// than this is damage.
constexpr int64_t kMaxMetaBlock = int64_t(1) << 30;

enum TRowKind : uint8_t {
  rkField,      // one field of the table, by its kind
  rkFileName,   // 8-bit text of the wide FileName
  rkFileType,   // int32, one byte before version 2
  rkColorMap,   // count and entries
  rkIcoSizes,   // 16 x (width, height)
  rkIcoBits,    // 16 x int32
  rkV0Index,    // icon and cursor rows: two int32 in version 0
  rkDelay,      // double, an int32 before version 45
  rkGIFComments,
  rkPNGKeys,
  rkPNGValues,
  rkPXMComments,
  rkMarkers,
  rkIPTC,
  rkDICOM,
  rkAnnot,
  rkInputICC,
  rkOutputICC,
  rkDefaultICC
};

struct TRow {
  const char* Field;  // property name (rkField, rkV0Index, rkDelay)
  int32_t Since;
  TRowKind Kind = rkField;
};

// clang-format off
const TRow kRows[] = {
  {"FileName", 0, rkFileName}, {"FileType", 0, rkFileType},
  {"BitsPerSample", 0}, {"SamplesPerPixel", 0}, {"Width", 0}, {"Height", 0}, {"DpiX", 0}, {"DpiY", 0},
  {nullptr, 0, rkColorMap},
  {"ImageIndex", 25}, {"ImageCount", 25}, {"GetThumbnail", 25}, {"EnableAdjustOrientation", 38},
  {"IsResource", 44},
  {"TIFF_Compression", 0}, {"TIFF_ImageIndex", 0}, {"TIFF_PhotometInterpret", 0}, {"TIFF_PlanarConf", 0},
  {"TIFF_XPos", 0}, {"TIFF_YPos", 0}, {"TIFF_DocumentName", 0}, {"TIFF_ImageDescription", 0},
  {"TIFF_PageName", 0}, {"TIFF_PageNumber", 0}, {"TIFF_PageCount", 0}, {"TIFF_ImageCount", 4},
  {"TIFF_Orientation", 6}, {"TIFF_JPEGQuality", 10}, {"TIFF_JPEGColorSpace", 16}, {"TIFF_FillOrder", 26},
  {"TIFF_ZIPCompression", 30}, {"TIFF_SubIndex", 31}, {"TIFF_ByteOrder", 32}, {"TIFF_GetTile", 40},
  {"GIF_Version", 0}, {"GIF_ImageIndex", 0}, {"GIF_XPos", 0}, {"GIF_YPos", 0}, {"GIF_DelayTime", 0},
  {"GIF_FlagTranspColor", 0}, {"GIF_TranspColor", 0}, {"GIF_Interlaced", 0}, {"GIF_WinWidth", 0},
  {"GIF_WinHeight", 0}, {"GIF_Background", 0}, {"GIF_Ratio", 0}, {"GIF_ImageCount", 4},
  {nullptr, 9, rkGIFComments}, {"GIF_Action", 12},
  {"JPEG_ColorSpace", 0}, {"JPEG_Quality", 0}, {"JPEG_DCTMethod", 0}, {"JPEG_OptimalHuffman", 0},
  {"JPEG_Smooth", 0}, {"JPEG_Progressive", 0}, {"JPEG_Scale", 1}, {nullptr, 4, rkMarkers},
  {"OriginalWidth", 7}, {"OriginalHeight", 7}, {"JPEG_EnableAdjustOrientation", 20},
  {"JPEG_GetExifThumbnail", 20}, {"JPEG_CromaSubsampling", 39},
  {"J2000_ColorSpace", 8}, {"J2000_Rate", 8}, {"J2000_ScalableBy", 8},
  {"PCX_Version", 0}, {"PCX_Compression", 0},
  {"BMP_Version", 0}, {"BMP_Compression", 0}, {"BMP_HandleTransparency", 28},
  {"ICO_ImageIndex", 0, rkV0Index}, {"ICO_Background", 3}, {nullptr, 11, rkIcoSizes}, {nullptr, 11, rkIcoBits},
  {"CUR_ImageIndex", 0, rkV0Index}, {"CUR_XHotSpot", 1}, {"CUR_YHotSpot", 1}, {"CUR_Background", 3},
  {"PNG_Interlaced", 0}, {"PNG_Background", 0}, {"PNG_Filter", 0}, {"PNG_Compression", 0},
  {nullptr, 23, rkPNGKeys}, {nullptr, 23, rkPNGValues}, {nullptr, 37, rkDICOM},
  {"PSD_LoadLayers", 27}, {"PSD_ReplaceLayers", 34}, {"PSD_HasPremultipliedAlpha", 36},
  {"HDP_ImageQuality", 41}, {"HDP_Lossless", 41},
  {"TGA_XPos", 3}, {"TGA_YPos", 3}, {"TGA_Compressed", 3}, {"TGA_Descriptor", 3}, {"TGA_Author", 3},
  {"TGA_Date", 3}, {"TGA_ImageName", 3}, {"TGA_Background", 3}, {"TGA_AspectRatio", 3}, {"TGA_Gamma", 3},
  {"TGA_GrayLevel", 3},
  {nullptr, 4, rkIPTC}, {nullptr, 5, rkPXMComments},
  {"AVI_FrameCount", 6}, {"AVI_FrameDelayTime", 6, rkDelay},
  {"PS_PaperWidth", 14}, {"PS_PaperHeight", 14}, {"PS_Compression", 14}, {"PS_Title", 14},
  {"PDF_PaperWidth", 14}, {"PDF_PaperHeight", 14}, {"PDF_Compression", 14},
  {"PDF_Title", 15}, {"PDF_Author", 15}, {"PDF_Subject", 15}, {"PDF_Keywords", 15}, {"PDF_Creator", 15},
  {"PDF_Producer", 15},
  {"DCX_ImageIndex", 18}, {nullptr, 13, rkAnnot},
  {nullptr, 17, rkInputICC}, {nullptr, 17, rkOutputICC}, {nullptr, 33, rkDefaultICC},
  {"RAW_HalfSize", 18}, {"RAW_Gamma", 18}, {"RAW_Bright", 18}, {"RAW_RedScale", 18}, {"RAW_BlueScale", 18},
  {"RAW_QuickInterpolate", 18}, {"RAW_UseAutoWB", 18}, {"RAW_UseCameraWB", 18}, {"RAW_FourColorRGB", 18},
  {"RAW_Camera", 18}, {"RAW_GetExifThumbnail", 18}, {"RAW_AutoAdjustColors", 22}, {"RAW_ExtraParams", 35},
  {"MEDIAFILE_FrameCount", 21}, {"MEDIAFILE_FrameDelayTime", 21, rkDelay},
  {"BMPRAW_ChannelOrder", 23}, {"BMPRAW_Planes", 23}, {"BMPRAW_RowAlign", 23}, {"BMPRAW_HeaderSize", 23},
  {"BMPRAW_DataFormat", 42},
};
// clang-format on

const TIOParamsField& FieldOf(const TRow& R) {
  const TIOParamsField* f = IEIOParamsFieldByName(R.Field);
  if (f == nullptr) throw EReadError(std::string("No parameters field ") + R.Field);
  return *f;
}

// --- Little-endian primitives ---------------------------------------------------

void Put(TStream* S, const void* Data, int64_t Count) { S->WriteBuffer(Data, Count); }
void PutI32(TStream* S, int32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  Put(S, b, 4);
}
void PutU8(TStream* S, uint8_t v) { Put(S, &v, 1); }
void PutDouble(TStream* S, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
  Put(S, b, 8);
}
void PutRGB(TStream* S, const TRGB& c) {
  const uint8_t b[3] = {c.b, c.g, c.r};
  Put(S, b, 3);
}

int32_t GetI32(TStream* S) {
  uint8_t b[4];
  IEReadExact(S, b, 4, kStreamName);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
uint8_t GetU8(TStream* S) {
  uint8_t b;
  IEReadExact(S, &b, 1, kStreamName);
  return b;
}
double GetDouble(TStream* S) {
  uint8_t b[8];
  IEReadExact(S, b, 8, kStreamName);
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}
TRGB GetRGB(TStream* S) {
  uint8_t b[3];
  IEReadExact(S, b, 3, kStreamName);
  return TRGB{b[0], b[1], b[2]};
}

void PutValue(TStream* S, const TIOParamsField& F, const TIOParamsValue& V) {
  switch (F.Kind) {
    case iofkInteger: PutI32(S, static_cast<int32_t>(std::get<int64_t>(V))); break;
    case iofkBoolean: PutU8(S, std::get<int64_t>(V) != 0 ? 1 : 0); break;
    case iofkEnum: PutU8(S, static_cast<uint8_t>(std::get<int64_t>(V))); break;
    case iofkDouble:
    case iofkDateTime: PutDouble(S, std::get<double>(V)); break;
    case iofkAnsiString:
    case iofkWideString: IEWriteAnsiString(S, std::get<std::string>(V)); break;
    case iofkRGB: PutRGB(S, std::get<TRGB>(V)); break;
  }
}

TIOParamsValue GetValue(TStream* S, const TIOParamsField& F) {
  switch (F.Kind) {
    case iofkInteger: return int64_t(GetI32(S));
    case iofkBoolean: return int64_t(GetU8(S) != 0);
    case iofkEnum: return int64_t(GetU8(S));
    case iofkDouble:
    case iofkDateTime: return GetDouble(S);
    case iofkAnsiString:
    case iofkWideString: {
      std::string s;
      IEReadAnsiString(S, s);
      return s;
    }
    case iofkRGB: return GetRGB(S);
  }
  return int64_t(0);
}

// A run of the writer or reader with no progress callback and its own flag.
struct TQuietProgress {
  std::atomic<bool> Aborting{false};
  TProgressRec Rec;
  TQuietProgress() { Rec.Aborting = &Aborting; }
};

}  // namespace

void TIOParamsVals::SaveToStream(TStream* Stream) {
  PutI32(Stream, kCurrentVersion);
  {
    // The metadata block: the TIFF writer's directory of this record without
    // an image.
    TMemoryStream meta;
    TQuietProgress progress;
    IEFormatWrite(ioTIFF, &meta, nullptr, *this, progress.Rec);
    if (progress.Aborting.load()) throw EWriteError("The parameters' metadata block could not be written");
    if (meta.Size() > INT32_MAX) throw EWriteError("The parameters' metadata block is too large");
    PutI32(Stream, static_cast<int32_t>(meta.Size()));
    if (meta.Size() > 0) Put(Stream, meta.Memory(), meta.Size());
  }
  for (const TRow& r : kRows) {
    switch (r.Kind) {
      case rkField:
      case rkV0Index: {
        const TIOParamsField& f = FieldOf(r);
        PutValue(Stream, f, f.Get(*this));
        break;
      }
      case rkFileName: IEWriteAnsiString(Stream, fFileName); break;
      case rkFileType: PutI32(Stream, fFileType); break;
      case rkColorMap:
        PutI32(Stream, fColorMap ? fColorMapCount : 0);
        if (fColorMap)
          for (int32_t i = 0; i < fColorMapCount; ++i) PutRGB(Stream, fColorMap[i]);
        break;
      case rkIcoSizes:
        for (const TSize& s : ICO_Sizes) {
          PutI32(Stream, s.cx);
          PutI32(Stream, s.cy);
        }
        break;
      case rkIcoBits:
        for (int32_t b : ICO_BitCount) PutI32(Stream, b);
        break;
      case rkDelay: PutDouble(Stream, std::get<double>(FieldOf(r).Get(*this))); break;
      case rkGIFComments: IEWriteStringList(Stream, fGIF_Comments.get()); break;
      case rkPNGKeys: IEWriteStringList(Stream, fPNG_TextKeys.get()); break;
      case rkPNGValues: IEWriteStringList(Stream, fPNG_TextValues.get()); break;
      case rkPXMComments: IEWriteStringList(Stream, fPXM_Comments.get()); break;
      case rkMarkers: fJPEG_MarkerList->SaveToStream(Stream); break;
      case rkIPTC: fIPTC_Info->SaveToStream(Stream); break;
      case rkDICOM: fDICOM_Tags->SaveToStream(Stream); break;
      case rkAnnot: ImagingAnnot()->SaveToStream(Stream); break;
      case rkInputICC: InputICCProfile()->SaveToStream(Stream, false); break;
      case rkOutputICC: OutputICCProfile()->SaveToStream(Stream, false); break;
      case rkDefaultICC: DefaultICCProfile()->SaveToStream(Stream, false); break;
    }
  }
}

namespace {

// Passes reads through to Source and keeps a copy of every byte, so that
// what was read once can be read again from memory: the source need not
// seek (an inflating stream cannot). Its size is what the source has left
// when the source can tell, else unknown.
class TRecordingStream : public TStream {
 public:
  explicit TRecordingStream(TStream* Source) : fSource(Source) {
    const int64_t size = Source->Size(), pos = Source->Position();
    fSize = size >= 0 && pos >= 0 && size >= pos ? size - pos : -1;
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = fSource->Read(Buffer, Count);
    if (n > 0) fCopy.WriteBuffer(Buffer, n);
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return Offset == 0 && Origin != soBeginning ? fCopy.Size() : -1;
  }
  int64_t Size() override { return fSize; }
  // What was read, to be read again.
  TMemoryStream& Copy() {
    fCopy.SetPosition(0);
    return fCopy;
  }

 private:
  TStream* fSource;
  TMemoryStream fCopy;
  int64_t fSize = -1;
};

}  // namespace

void TIOParamsVals::LoadFromStream(TStream* Stream) {
  const int32_t v = GetI32(Stream);
  if (v < 0 || v > kCurrentVersion)
    throw EReadError("Unknown parameters stream version " + std::to_string(v) + " (this program reads up to " +
                     std::to_string(kCurrentVersion) + ")");
  // The first pass checks everything on a scratch record; the second reads
  // the same bytes again, from the copy the first pass kept.
  TRecordingStream recorded(Stream);
  {
    TIOParamsVals scratch;
    scratch.LoadStreamBody(&recorded, v, false);
  }
  LoadStreamBody(&recorded.Copy(), v, true);
}

void TIOParamsVals::LoadStreamBody(TStream* Stream, int32_t V, bool DecodeBlock) {
  if (V >= 43) {
    const int32_t n = GetI32(Stream);
    std::vector<uint8_t> block = IEReadBlock(Stream, n, kMaxMetaBlock, kStreamName);
    if (DecodeBlock && !block.empty()) {
      TMemoryStream meta;
      meta.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
      meta.SetPosition(0);
      TQuietProgress progress;
      IEFormatRead(ioTIFF, &meta, nullptr, *this, progress.Rec, true);
    }
  }
  for (const TRow& r : kRows) {
    if (r.Kind == rkV0Index && V == 0) {
      // Version 0 kept two integers for the icon row and two for the cursor
      // rows; the indexes and hot spots start at 0.
      if (std::strcmp(r.Field, "ICO_ImageIndex") == 0) {
        GetI32(Stream);
        GetI32(Stream);
        fICO_ImageIndex = 0;
      } else {
        GetI32(Stream);
        GetI32(Stream);
        fCUR_ImageIndex = fCUR_XHotSpot = fCUR_YHotSpot = 0;
      }
      continue;
    }
    if (r.Since > V) continue;
    switch (r.Kind) {
      case rkField:
      case rkV0Index: {
        const TIOParamsField& f = FieldOf(r);
        f.Store(*this, GetValue(Stream, f));
        break;
      }
      case rkFileName: IEReadAnsiString(Stream, fFileName); break;
      case rkFileType: fFileType = V <= 1 ? GetU8(Stream) : GetI32(Stream); break;
      case rkColorMap: {
        const int32_t n = GetI32(Stream);
        IECheckRecordCount(Stream, n, 3, kStreamName);
        FreeColorMap();
        if (n > 0) {
          std::vector<uint8_t> bytes = IEReadBlock(Stream, int64_t(n) * 3, int64_t(n) * 3, kStreamName);
          std::vector<TRGB> map(static_cast<size_t>(n));
          for (int32_t i = 0; i < n; ++i) map[i] = TRGB{bytes[i * 3], bytes[i * 3 + 1], bytes[i * 3 + 2]};
          SetColorMap(map.data(), n);
        }
        break;
      }
      case rkIcoSizes:
        for (TSize& s : ICO_Sizes) {
          s.cx = GetI32(Stream);
          s.cy = GetI32(Stream);
        }
        break;
      case rkIcoBits:
        for (int32_t& b : ICO_BitCount) b = GetI32(Stream);
        break;
      case rkDelay: {
        const double d = V < 45 ? static_cast<double>(GetI32(Stream)) : GetDouble(Stream);
        FieldOf(r).Store(*this, d);
        break;
      }
      case rkGIFComments: IEReadStringList(Stream, fGIF_Comments.get()); break;
      case rkPNGKeys: IEReadStringList(Stream, fPNG_TextKeys.get()); break;
      case rkPNGValues: IEReadStringList(Stream, fPNG_TextValues.get()); break;
      case rkPXMComments: IEReadStringList(Stream, fPXM_Comments.get()); break;
      case rkMarkers: fJPEG_MarkerList->LoadFromStream(Stream); break;
      case rkIPTC: fIPTC_Info->LoadFromStream(Stream); break;
      case rkDICOM:
        fDICOM_Tags->Clear();
        fDICOM_Tags->LoadFromStream(Stream);
        break;
      case rkAnnot: ImagingAnnot()->LoadFromStream(Stream); break;
      case rkInputICC: InputICCProfile()->LoadFromStream(Stream, false); break;
      case rkOutputICC: OutputICCProfile()->LoadFromStream(Stream, false); break;
      case rkDefaultICC: DefaultICCProfile()->LoadFromStream(Stream, false); break;
    }
  }
}

void TIOParamsVals::SaveToFile(const std::string& FileName) {
  TAtomicFileStream f(FileName);
  SaveToStream(&f);
  f.Commit();
}

void TIOParamsVals::LoadFromFile(const std::string& FileName) {
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  try {
    LoadFromStream(&f);
  } catch (const EReadError& e) {
    // A read that failed says so (the file and the system's reason); a
    // stream refused as damaged or cut short (an empty file) is named.
    if (!f.ReadFailure().empty()) throw EReadError(f.ReadFailure());
    throw EReadError("Cannot load \"" + ExpandFileName(FileName) + "\". " + e.Message());
  }
}

}  // namespace ie
