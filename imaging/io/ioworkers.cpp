// Resolution steps of the loads (EnsureDPI, AdjustDPI, IEResampleToEqualDPI),
// the Photoshop resolution block of JPEG markers, and the file utilities that
// count and remove the images of multi-image files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/ioparamfields.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/resample.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Writes a resolution field alone, without the EXIF fields or the view
// following it.
void StoreDpi(TIOParamsVals& Params, const char* Name, int32_t Value) {
  IEIOParamsFieldByName(Name)->Store(Params, TIOParamsValue{int64_t{Value}});
}

// The size both resolutions share: the shorter side of (Width, Height)
// follows the other side's resolution. Horizontal tells which resolution
// wins (DpiX when the height changes).
struct TEqualDPI {
  int32_t Width, Height, Dpi;
  bool HeightChanges;
};

TEqualDPI EqualDPISize(int32_t Width, int32_t Height, int32_t DpiX, int32_t DpiY) {
  if (Height < Width)
    return {Width, static_cast<int32_t>(std::trunc(static_cast<double>(Height) / DpiY * DpiX)), DpiX, true};
  return {static_cast<int32_t>(std::trunc(static_cast<double>(Width) / DpiX * DpiY)), Height, DpiY, false};
}

// Resamples Source into a new bitmap of the given size: fast linear into
// ie24RGB, or nearest neighbour in Source's format.
std::unique_ptr<TIEBitmap> ResampleTo(TIEBitmap* Source, int32_t Width, int32_t Height, bool Filtered) {
  auto target = std::make_unique<TIEBitmap>();
  if (Filtered) {
    if (Source->PixelFormat() != ie24RGB) Source->SetPixelFormat(ie24RGB);
    target->Allocate(Width, Height, ie24RGB);
    IEResampleFiltered(Source, target.get(), nullptr, rfFastLinear);
  } else {
    target->Allocate(Width, Height, Source->PixelFormat());
    IEStretchNearest(Source, target.get());
  }
  return target;
}

// Runs a removal (Edit, answering the pages or frames kept) on the whole
// file in memory and writes the result over the file (through a temporary
// file) when a page is left. A removal that failed, or that would leave no
// page (a file without an image is no picture), changes nothing and
// answers -1.
template <typename F>
int32_t EditFile(const std::string& FileName, F Edit) {
  TMemoryStream data;
  data.LoadFromFile(FileName);
  data.SetPosition(0);
  int32_t result = 0;
  try {
    result = Edit(&data);
  } catch (const EWriteError& e) {
    // A refusal names the file it was about.
    throw EWriteError("\"" + FileName + "\": " + e.Message());
  }
  if (result <= 0) return -1;
  WriteFileAtomic(FileName, data.Memory(), data.Size());
  return result;
}

// A read the system failed raises (EReadError, the file and the reason),
// also where the format's counter took it for the end of the pages: the
// count is never the pages read before the failure.
int32_t CountPagesOfFile(int32_t FileType, TIEWideFileStream& File) {
  int32_t n = 0;
  try {
    n = IEFormatCountPages(FileType, &File);
  } catch (...) {
    if (!File.ReadFailure().empty()) throw EReadError(File.ReadFailure());
    throw;
  }
  if (!File.ReadFailure().empty()) throw EReadError(File.ReadFailure());
  return n;
}

int32_t CountPagesOfFile(int32_t FileType, const std::string& FileName) {
  TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return CountPagesOfFile(FileType, file);
}

void WriteBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void WriteBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

// --- Resolution -------------------------------------------------------------------------

void IEEnsureDefaultDPI(TIOParamsVals& Params) {
  const bool noUnit = Params.EXIF_ResolutionUnit() == 1;
  const auto ensure = [&](int32_t Dpi, int32_t Default, void (TIOParamsVals::*SetDpi)(int32_t), double Stored,
                          const char* Field) {
    if (Dpi >= 2) return;
    (Params.*SetDpi)(Default);
    if (noUnit && Stored > 0) IEIOParamsFieldByName(Field)->Store(Params, TIOParamsValue(Stored));
  };
  ensure(Params.DpiX(), IEDefaultImageDpiX, &TIOParamsVals::SetDpiX, Params.EXIF_XResolution(), "EXIF_XResolution");
  ensure(Params.DpiY(), IEDefaultImageDpiY, &TIOParamsVals::SetDpiY, Params.EXIF_YResolution(), "EXIF_YResolution");
}

void TRedarAzIO::EnsureDPI() { IEEnsureDefaultDPI(*fParams); }

void TRedarAzIO::AdjustDPI() {
  if (!PrepareBitmap()) return;
  const int32_t dpiX = fParams->DpiX(), dpiY = fParams->DpiY();
  if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0) return;
  if (fIEBitmap->Width() <= 0 || fIEBitmap->Height() <= 0) return;
  if (fParams->Width() <= 0 || fParams->Height() <= 0) return;
  const TEqualDPI size = EqualDPISize(fParams->Width(), fParams->Height(), dpiX, dpiY);
  if (size.Width <= 0 || size.Height <= 0) return;
  StoreDpi(*fParams, size.HeightChanges ? "DpiY" : "DpiX", size.Dpi);
  if (size.HeightChanges)
    fParams->SetHeight(size.Height);
  else
    fParams->SetWidth(size.Width);
  std::unique_ptr<TIEBitmap> alpha;
  if (fIEBitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(fIEBitmap->AlphaChannel());
  }
  const auto resized = ResampleTo(fIEBitmap, size.Width, size.Height, fFilteredAdjustDPI);
  fIEBitmap->Assign(resized.get());
  if (alpha) {
    TIEBitmap* a = fIEBitmap->AlphaChannel();
    a->Allocate(size.Width, size.Height, ie8g);
    IEStretchNearest(alpha.get(), a);
  }
}

TIEBitmap* IEResampleToEqualDPI(TIEBitmap* Bitmap, TIOParamsVals* Params, bool Filtered) {
  const int32_t dpiX = Params->DpiX(), dpiY = Params->DpiY();
  if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0 || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return Bitmap;
  const TEqualDPI size = EqualDPISize(Params->Width(), Params->Height(), dpiX, dpiY);
  if (size.Width <= 0 || size.Height <= 0) return Bitmap;
  if (size.HeightChanges) {
    Params->SetDpiY(size.Dpi);
    Params->SetHeight(size.Height);
  } else {
    Params->SetDpiX(size.Dpi);
    Params->SetWidth(size.Width);
  }
  return ResampleTo(Bitmap, size.Width, size.Height, Filtered).release();
}

bool IEUpdateAPP13Resolution(TIEMarkerList* Markers, int32_t DpiX, int32_t DpiY) {
  // The Photoshop block over its segments, its resources walked by their
  // sizes: the bytes of a resolution resource's signature inside another
  // resource's data (a thumbnail, a caption) are no resolution resource.
  std::vector<int32_t> segments;
  std::vector<std::vector<uint8_t>> payloads;
  static const char kHeader[14] = "Photoshop 3.0";  // with its zero byte
  for (int32_t i = 0; i < Markers->Count(); ++i)
    if (Markers->GetMarkerType(i) == 0xED && Markers->GetMarkerLength(i) >= 14 &&
        std::memcmp(Markers->GetMarkerData(i), kHeader, 14) == 0) {
      segments.push_back(i);
      payloads.emplace_back(Markers->GetMarkerData(i), Markers->GetMarkerData(i) + Markers->GetMarkerLength(i));
    }
  const std::vector<uint8_t> block = IEJoinPhotoshopSegments(payloads);
  int64_t at = -1;
  IEForEachPhotoshopResource(block.data(), std::ssize(block), [&](const TIEPhotoshopResource& R) {
    if (std::memcmp(R.Signature, "8BIM", 4) != 0 || R.Id != 0x03ED) return true;
    if (R.DataHeld >= 16) at = R.DataAt;
    return false;
  });
  if (at < 0) return false;
  uint8_t r[16];
  WriteBE32(r, static_cast<uint32_t>(DpiX) << 16);
  WriteBE16(r + 4, 1);  // pixels per inch
  WriteBE16(r + 6, 1);  // width in inches
  WriteBE32(r + 8, static_cast<uint32_t>(DpiY) << 16);
  WriteBE16(r + 12, 1);
  WriteBE16(r + 14, 1);
  // Back into the segments, each byte where the block's joining took it
  // from (the first segment whole, the others after their headers): the
  // segments keep their sizes and places.
  for (int k = 0; k < 16; ++k) {
    int64_t o = at + k;
    for (size_t s = 0; s < payloads.size(); ++s) {
      const int64_t lead = s == 0 ? 0 : 14, held = std::ssize(payloads[s]) - lead;
      if (o < held) {
        payloads[s][static_cast<size_t>(lead + o)] = r[k];
        break;
      }
      o -= held;
    }
  }
  bool done = true;
  for (size_t s = 0; s < payloads.size(); ++s)
    done = Markers->SetMarker(segments[s], 0xED, payloads[s].data(), std::ssize(payloads[s])) && done;
  return done;
}

void IEPlaceLayerAlpha(TIEBitmap* Image, TIEBitmap* LayerAlpha, int32_t PosX, int32_t PosY) {
  TIEBitmap* alpha = Image->AlphaChannel();
  alpha->Allocate(Image->Width(), Image->Height(), ie8g);
  alpha->Fill(0);
  // The part of the layer inside the image, in 64 bits (offsets come from
  // the file).
  const int64_t x0 = std::max<int64_t>(0, PosX), y0 = std::max<int64_t>(0, PosY);
  const int64_t x1 = std::min<int64_t>(Image->Width(), int64_t{PosX} + LayerAlpha->Width());
  const int64_t y1 = std::min<int64_t>(Image->Height(), int64_t{PosY} + LayerAlpha->Height());
  if (x1 > x0 && y1 > y0)
    LayerAlpha->CopyRectTo(alpha, static_cast<int32_t>(x0 - PosX), static_cast<int32_t>(y0 - PosY),
                           static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                           static_cast<int32_t>(y1 - y0));
  alpha->SetFull(false);
}

// --- File utilities ---------------------------------------------------------------------

int32_t IEFileTypeOfExtension(const std::string& Extension) {
  const TIEFileFormatInfo* e = IEFileFormatByExtension(LowerCase(Extension));
  return e ? e->FileType : 0;
}

int32_t IECountImagesInFile(const std::string& FileName) {
  const int32_t id = IEFileTypeOfExtension(IEExtractFileExtW(FileName, false));
  switch (id) {
    case 0:
    case ioAVI:
      // No format lists the extension: the file's frames as a media file
      // (0 when it is none).
      return IECountMediaFrames(FileName);
    case ioTIFF: return IECountTIFFPages(FileName);
    case ioGIF: return IECountGIFImages(FileName);
    case ioICO: return IECountICOImages(FileName);
    case ioDCX: return IECountDCXPages(FileName);
    case ioDICOM:
    case ioHDP: return CountPagesOfFile(id, FileName);
    default: return 1;
  }
}

int32_t IECountGIFImages(const std::string& FileName) {
  std::unique_ptr<TIEWideFileStream> file;
  try {
    file = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    return CountPagesOfFile(ioGIF, *file);
  } catch (...) {
    // A file that could not be read is no file without frames, and neither
    // is one that is there but could not be opened.
    if (file != nullptr && !file->ReadFailure().empty()) throw;
    if (file == nullptr && RegularFileExists(FileName)) throw;
    return 0;
  }
}

int32_t IECountTIFFPages(const std::string& FileName) { return CountPagesOfFile(ioTIFF, FileName); }
int32_t IECountDCXPages(const std::string& FileName) { return CountPagesOfFile(ioDCX, FileName); }
int32_t IECountICOImages(const std::string& FileName) { return CountPagesOfFile(ioICO, FileName); }

int32_t IERemoveGIFFileFrameW(const std::string& FileName, int32_t Index) {
  return EditFile(FileName, [Index](TStream* s) { return IEFormatRemovePage(ioGIF, s, Index); });
}

int32_t IERemoveTIFFFilePage(const std::string& FileName, int32_t Index) {
  return EditFile(FileName, [Index](TStream* s) { return IEFormatRemovePage(ioTIFF, s, Index); });
}

void IEFreePlugins() {
  if (!IEPluginList) return;
  for (const TIEIOPlugin& p : *IEPluginList) IERemoveFileFormat(p.FileType);
  IEPluginList->clear();
}

}  // namespace ie
