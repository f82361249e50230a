// Saving: the save dispatchers of TRedarAzIO, the per-format save, insert and
// replace entry points (one rule each, ioentry_p.h) and the save frame they
// share, with the JPEG marker preparation.
//
// A file is never written in place: the writer encodes the new file into a
// temporary file in the target's folder as it goes (no copy of the file in
// memory: a save's memory stays near the picture's), which replaces the
// target (renamed over it) only when the save succeeded. A save that fails,
// aborts or raises leaves an existing file as it was and creates none.
// Inserting and replacing pages edit the whole file in memory.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/exifblocks.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioentry_p.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/xmppacket.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/pixelhash.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

constexpr TIESaveRule kSaveJpeg{ioJPEG, isHeader | isJpegMarkers, iscTo24OrCMYK, iscTo24OrCMYK, iehJFIF};
constexpr TIESaveRule kSavePNG{ioPNG, 0, iscNone, iscNone, iehJFIF};
constexpr TIESaveRule kSaveTGA{ioTGA, 0, iscTo24, iscTo24, iehJFIF};
constexpr TIESaveRule kSaveICO{ioICO, 0, iscTo24, iscTo24, iehJFIF};
constexpr TIESaveRule kSavePXM{ioPXM, 0, iscTo24Or16, iscTo24Or16, iehJFIF};
constexpr TIESaveRule kSaveWBMP{ioWBMP, 0, iscTo24, iscTo24, iehJFIF};
constexpr TIESaveRule kSavePCX{ioPCX, isHeader | isHeaderIfDone, iscTo24, iscTo24, iehPCX2};
constexpr TIESaveRule kSaveTIFF{ioTIFF, isHeader, iscNone, iscNone, iehTIFF};
constexpr TIESaveRule kSaveGIF{ioGIF, 0, iscNone, iscNone, iehJFIF};
constexpr TIESaveRule kSaveDCX{ioDCX, isInsertPage, iscNone, iscNone, iehJFIF};
constexpr TIESaveRule kSaveBMP{ioBMP, 0, iscNone, iscNone, iehJFIF};
constexpr TIESaveRule kSaveJP2{ioJP2, 0, iscTo24Or16, iscTo24Or16, iehJFIF};
constexpr TIESaveRule kSaveJ2K{ioJ2K, 0, iscTo24Or16, iscTo24Or16, iehJFIF};
constexpr TIESaveRule kSaveBMPRAW{ioBMPRAW, 0, iscNone, iscNone, iehJFIF};
constexpr TIESaveRule kSavePSD{ioPSD, 0, iscNone, iscNone, iehJFIF};
constexpr TIESaveRule kSaveHDP{ioHDP, 0, iscNone, iscNone, iehJFIF};
constexpr TIESaveRule kSavePS{ioPS, 0, iscTo24, iscTo24, iehJFIF};
constexpr TIESaveRule kSavePDF{ioPDF, 0, iscTo24, iscTo24, iehJFIF};
// The writers of formats added to the registry.
constexpr TIESaveRule kSaveRegistry{ioUnknown, 0, iscTo24, iscTo24, iehJFIF};

// The save table of SaveToFile: the first row whose id is the requested
// format or whose extensions hold the name's extension wins. The ".xif" and
// ".pix" extensions the registry gives TIFF and Targa go to their savers too,
// and so does the raw pixel id, which has no extension.
struct TSaveRow {
  const TIESaveRule* Rule;
  const char* Extensions;  // ";"-separated, with dots, ending in ";"
};
const TSaveRow kSaveTable[] = {
    {&kSaveJpeg, ".jpg;.jpeg;.jpe;.jif;"},
    {&kSaveJP2, ".jp2;"},
    {&kSaveJ2K, ".j2k;.jpc;.j2c;"},
    {&kSavePCX, ".pcx;"},
    {&kSaveDCX, ".dcx;"},
    {&kSaveGIF, ".gif;"},
    {&kSaveTIFF, ".tif;.tiff;.fax;.g3f;.g3n;.xif;"},
    {&kSavePNG, ".png;"},
    {&kSaveBMP, ".bmp;.dib;.rle;"},
    {&kSaveTGA, ".tga;.targa;.vda;.icb;.vst;.win;.pix;"},
    {&kSavePXM, ".pxm;.pbm;.pgm;.ppm;"},
    {&kSaveICO, ".ico;"},
    {&kSaveWBMP, ".wbmp;"},
    {&kSavePS, ".ps;.eps;"},
    {&kSavePDF, ".pdf;"},
    {&kSavePSD, ".psd;"},
    {&kSaveHDP, ".hdp;.wdp;.jxr;"},
    {&kSaveBMPRAW, ""},
};

const TIESaveRule* SaveRuleOf(int32_t FileType) {
  for (const TSaveRow& row : kSaveTable)
    if (row.Rule->FileType == FileType) return row.Rule;
  return nullptr;
}

bool ExtensionInRow(const std::string& Ext, const char* Extensions) {
  if (Ext.empty()) return false;
  return (std::string(";") + Extensions).find(";" + Ext + ";") != std::string::npos;
}

// Vector objects and layers are saved by the views that hold them.
bool IsObjects(int32_t FileType) { return FileType >= ioIEV && FileType <= ioALL; }

// The payload of an XMP APP1 segment starts with this name and a zero byte.
constexpr size_t kXMPHeaderSize = sizeof(kIEXMPStandardName);  // with the zero byte

// Writes the new file over FileName (through a temporary file). A file that
// cannot be written leaves Aborting set, and the error goes on.
void CommitFile(TRedarAzIO* IO, const std::string& FileName, TMemoryStream& Data) {
  try {
    WriteFileAtomic(FileName, Data.Memory(), Data.Size());
  } catch (...) {
    IO->SetAborting(true);
    throw;
  }
}

// The new file of a save, written as the writer encodes it: a temporary file
// beside the target (TAtomicFileStream) that Commit renames over it. The
// temporary file is made at the first byte written (or the first seek away
// from the start), so that a writer that refuses before it writes leaves no
// trace and gives its own reason. Writers take a failed write as the end of
// the save: the reason (the temporary file could not be made, the disk is
// full) is kept here for the save to raise; freeing the stream without
// Commit drops the new bytes.
class TSaveFile final : public TStream {
 public:
  explicit TSaveFile(const std::string& FileName) : fFileName(FileName) {}

  int64_t Read(void* Buffer, int64_t Count) override { return fFile ? fFile->Read(Buffer, Count) : 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    TAtomicFileStream* f = File();
    return f ? f->Write(Buffer, Count) : 0;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // Nothing written yet: the stream is empty and stands at 0.
    if (!fFile && Offset == 0) return 0;
    TAtomicFileStream* f = File();
    return f ? f->Seek(Offset, Origin) : -1;
  }
  int64_t Size() override { return fFile ? fFile->Size() : 0; }
  void SetSize(int64_t NewSize) override {
    if (TAtomicFileStream* f = File()) f->SetSize(NewSize);
  }
  // What made a write fall short, the new bytes kept until the save ends
  // (a writer may ask for the reason and go on to its own end).
  [[noreturn]] void RaiseWriteError() override {
    if (fFailure) std::rethrow_exception(fFailure);
    if (fFile) fFile->RaiseWriteError();
    TStream::RaiseWriteError();
  }

  // Raises what made the file fail (it could not be made, a write fell
  // short), with Aborting set on IO; nothing when it did not fail.
  void RaiseFailure(TRedarAzIO* IO = nullptr) {
    if (!fFailure && fFile && fFile->WriteError() != 0) {
      try {
        fFile->CheckWrites();
      } catch (...) {
        fFailure = std::current_exception();
      }
    }
    if (!fFailure) return;
    if (IO) IO->SetAborting(true);
    std::rethrow_exception(fFailure);
  }
  // Writes the file over the target (an empty file when nothing was
  // written); raises, with Aborting set, when it cannot.
  void Commit(TRedarAzIO* IO) {
    TAtomicFileStream* f = File();
    RaiseFailure(IO);
    try {
      f->Commit();
    } catch (...) {
      IO->SetAborting(true);
      throw;
    }
  }

 private:
  // The temporary file, made at first use; null (the reason kept) when it
  // cannot be made.
  TAtomicFileStream* File() {
    if (!fFile && !fFailure) {
      try {
        fFile = std::make_unique<TAtomicFileStream>(fFileName);
      } catch (...) {
        fFailure = std::current_exception();
      }
    }
    return fFile.get();
  }

  std::string fFileName;
  std::unique_ptr<TAtomicFileStream> fFile;
  std::exception_ptr fFailure;
};

// Why a save was refused, as the caller reads it: "Cannot save "<file>".
// <reason>." (a stream's save: "Cannot save the image. ...").
[[noreturn]] void RefuseSave(TRedarAzIO* IO, const std::string* FileName, const std::string& Reason) {
  IO->SetAborting(true);
  throw EWriteError("Cannot save " + (FileName ? "\"" + *FileName + "\"" : std::string("the image")) + ". " + Reason +
                    ".");
}

// The reason a save by FileType (or by the extension Ext) finds no writer.
std::string NoWriterReason(int32_t FileType, const std::string& Ext) {
  const TIEFileFormatInfo* e = FileType <= -1 ? IEFileFormatByExtension(Ext) : IEFileFormatByType(FileType);
  if (e == nullptr)
    return FileType <= -1 ? "No file format is known by the extension \"" + Ext + "\""
                          : "No file format is known by the id " + std::to_string(FileType);
  const std::string name = e->FullName.empty() ? Ext : e->FullName;
  if (e->InternalFormat && IsObjects(e->FileType))
    return "Objects and layers (" + name + ") are saved by the view that holds them";
  return "Pictures are read from this file format (" + name + ") but not written in it";
}

bool HasICCMarkers(const TIEMarkerList& Markers) {
  static const char kICC[12] = "ICC_PROFILE";
  for (int32_t i = 0; i < Markers.Count(); ++i)
    if (Markers.GetMarkerType(i) == 0xE2 && Markers.GetMarkerLength(i) > sizeof kICC &&
        std::memcmp(Markers.GetMarkerData(i), kICC, sizeof kICC) == 0)
      return true;
  return false;
}

// The EXIF payload with the image's size as its pixel dimensions where the
// fields give none, or where the picture is no longer of the size it was
// read at (resized, cut, turned, or read reduced): the dimensions the
// fields hold then are the old picture's. (The fields are left as they
// were; a picture read at the size its fields disagree with keeps theirs.)
std::vector<uint8_t> EXIFPayload(TIOParamsVals& Params, int32_t Width, int32_t Height) {
  const auto& tags = Params.EXIF_Tags();
  const bool listedWidth = std::find(tags.begin(), tags.end(), 0xA002) != tags.end();
  const bool listedHeight = std::find(tags.begin(), tags.end(), 0xA003) != tags.end();
  const int32_t readWidth = Params.OriginalWidth() > 0 ? Params.OriginalWidth() : Params.Width();
  const int32_t readHeight = Params.OriginalHeight() > 0 ? Params.OriginalHeight() : Params.Height();
  const bool resized = Width > 0 && Height > 0 && readWidth > 0 && readHeight > 0 &&
                       (Width != readWidth || Height != readHeight);
  const bool width = Width > 0 && (!listedWidth || resized);
  const bool height = Height > 0 && (!listedHeight || resized);
  if (!width && !height) return IEEXIFMarkerPayload(Params);
  const int32_t oldWidth = Params.EXIF_ExifImageWidth(), oldHeight = Params.EXIF_ExifImageHeight();
  // Back to the values as they were, listed or not.
  auto restore = [&] {
    if (width) {
      Params.SetEXIF_ExifImageWidth(listedWidth ? oldWidth : 0);
      if (!listedWidth) IEIOParamsFieldByName("EXIF_ExifImageWidth")->Store(Params, TIOParamsValue(int64_t{oldWidth}));
    }
    if (height) {
      Params.SetEXIF_ExifImageHeight(listedHeight ? oldHeight : 0);
      if (!listedHeight)
        IEIOParamsFieldByName("EXIF_ExifImageHeight")->Store(Params, TIOParamsValue(int64_t{oldHeight}));
    }
  };
  if (width) Params.SetEXIF_ExifImageWidth(Width);
  if (height) Params.SetEXIF_ExifImageHeight(Height);
  std::vector<uint8_t> payload;
  try {
    payload = IEEXIFMarkerPayload(Params);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return payload;
}

bool IsMultiPictureIndex(const TIEMarkerList& Markers, int32_t i) {
  static const char kMPF[4] = {'M', 'P', 'F', '\0'};
  return Markers.GetMarkerType(i) == 0xE2 && Markers.GetMarkerLength(i) >= int64_t{sizeof kMPF} &&
         std::memcmp(Markers.GetMarkerData(i), kMPF, sizeof kMPF) == 0;
}

bool IsXMPMarker(const TIEMarkerList& Markers, int32_t i) {
  return Markers.GetMarkerType(i) == 0xE1 && Markers.GetMarkerLength(i) >= kXMPHeaderSize &&
         std::memcmp(Markers.GetMarkerData(i), kIEXMPStandardName, kXMPHeaderSize) == 0;
}

}  // namespace

namespace {

// An empty picture needs none: the writer refuses it with its reason.
bool NeedsSaveConversion(TIEBitmap* Bitmap, TIESaveConversion Conversion) {
  if (Conversion == iscNone || Bitmap->IsEmpty()) return false;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf == ie24RGB || pf == ie1g || pf == ienull) return false;
  if (Conversion == iscTo24Or16 && (pf == ie48RGB || pf == ie16g)) return false;
  if (Conversion == iscTo24OrCMYK && pf == ieCMYK) return false;
  return true;
}

}  // namespace

void IEConvertForSave(TIEBitmap* Bitmap, TIESaveConversion Conversion) {
  if (NeedsSaveConversion(Bitmap, Conversion)) Bitmap->SetPixelFormat(ie24RGB);
}

std::unique_ptr<TIEBitmap> IEConvertedForSave(TIEBitmap* Bitmap, TIESaveConversion Conversion) {
  if (!NeedsSaveConversion(Bitmap, Conversion)) return nullptr;
  auto copy = std::make_unique<TIEBitmap>();
  if (copy->Allocate(Bitmap->Width(), Bitmap->Height(), ie24RGB)) copy->CopyAndConvertFormat(Bitmap);
  return copy;
}

// --- JPEG marker preparation ------------------------------------------------------------

std::string IEPrepareJpegSaveMarkers(TIOParamsVals& Params, int32_t Width, int32_t Height) {
  TIEMarkerList* markers = Params.JPEG_MarkerList();
  // A TIFF page's image resources become the Photoshop block, with the
  // page's IPTC records.
  if (IEPhotoshopBlockOfMarkers(*markers).empty() && !Params.TIFF_ImageResources().empty()) {
    const TIEIPTCInfoList& records = *Params.IPTC_Info();
    IESetPhotoshopBlockInMarkers(
        *markers, IEPhotoshopBlockOfImageResources(Params.TIFF_ImageResources(), records,
                                                   Params.TIFF_ImageResourcesFollowIPTC() || records.Count() > 0));
  }
  // The Photoshop resolution block follows the resolution being saved.
  IEUpdateAPP13Resolution(markers, Params.DpiX(), Params.DpiY());
  // IPTC records edited, or present in a file that had no markers: the IPTC
  // resource of the Photoshop block changes, its other resources stay.
  TIEIPTCInfoList* iptc = Params.IPTC_Info();
  // (A block larger than a segment goes over several, as it came.)
  if (iptc->UserChanged() || (iptc->Count() > 0 && markers->Count() == 0)) {
    const std::vector<uint8_t> old = IEPhotoshopBlockOfMarkers(*markers);
    IESetPhotoshopBlockInMarkers(*markers, IEPhotoshopBlockWithIPTC(old.data(), std::ssize(old), *iptc));
  }
  // A multi-picture index points at the pictures stored after the JPEG's
  // end, which the file written does not hold: an index is written only
  // with what it indexes.
  for (int32_t i = markers->Count() - 1; i >= 0; --i)
    if (IsMultiPictureIndex(*markers, i)) markers->DeleteMarker(i);
  // The colour profile of an image that was not read from a JPEG (a JPEG's
  // is among its markers already), in chunks.
  if (IEProfileToWrite(Params) != nullptr && !HasICCMarkers(*markers))
    for (const std::vector<uint8_t>& chunk : IEJpegMetaPayloads(iejmICC, Params))
      markers->AddMarker(0xE2, chunk.data(), std::ssize(chunk));
  // EXIF: the block is built from the fields (the maker note kept as read);
  // the image's size stands for pixel dimensions the fields do not give.
  // (A TIFF page's description and document name go there too: with no
  // other EXIF data, they alone make the block.)
  if (Params.EXIF_HasEXIFData() || IEHasEXIFDirectoryFields(Params) || IEHasPrimaryEXIFTags(Params) ||
      !Params.EXIF_ImageDescription().empty() || !Params.TIFF_DocumentName().empty()) {
    const std::vector<uint8_t> exif = EXIFPayload(Params, Width, Height);
    for (int32_t i = 0; i < markers->Count(); ++i)
      if (markers->GetMarkerType(i) == 0xE1 && IEIsEXIFHeader(markers->GetMarkerData(i), markers->GetMarkerLength(i))) {
        markers->DeleteMarker(i);
        break;
      }
    if (!exif.empty()) markers->AddMarker(0xE1, exif.data(), static_cast<int64_t>(exif.size()));
  }
  // XMP: the packet of the parameters replaces the file's; a packet too
  // large for one segment goes as a standard and an extended packet (with
  // the extension the packet named, merged first), whose chunks replace the
  // file's extension segments. One that cannot be split refuses the save.
  // (Without the XMP copy of a GPS position the EXIF fields changed.)
  std::string xmp = IEXMPPacketForSave(Params);
  if (static_cast<int64_t>(kXMPHeaderSize + xmp.size()) > IEMaxMarkerPayload) xmp = IEXMPPacketForSave(Params, true);
  std::string refusal;
  const std::vector<std::vector<uint8_t>> payloads = IEXMPJpegPayloads(xmp, &refusal);
  if (!xmp.empty() && payloads.empty()) return refusal;
  // The file's extension segments go with the packet they extended, but
  // for those the packet written names and brings none in place of.
  const std::string kept = IEXMPGUIDKept(payloads);
  for (int32_t i = markers->Count() - 1; i >= 0; --i)
    if (markers->GetMarkerType(i) == 0xE1 && IEIsXMPExtensionChunk(markers->GetMarkerData(i), markers->GetMarkerLength(i)) &&
        IEXMPChunkGUID(markers->GetMarkerData(i), markers->GetMarkerLength(i)) != kept)
      markers->DeleteMarker(i);
  // The packet takes the place of the one it replaces (the first, which the
  // reader took), so a file of two packets keeps them in their order; a new
  // one goes last.
  int32_t at = markers->Count();
  for (int32_t i = 0; i < markers->Count(); ++i)
    if (IsXMPMarker(*markers, i)) {
      markers->DeleteMarker(i);
      at = i;
      break;
    }
  for (const std::vector<uint8_t>& p : payloads)
    if (!markers->InsertMarker(at++, p.data(), 0xE1, static_cast<int64_t>(p.size())))
      return "The XMP packet could not be put into a JPEG segment";
  return {};
}

std::string TRedarAzIO::PrepareJpegMarkers() {
  return IEPrepareJpegSaveMarkers(*fParams, fIEBitmap ? fIEBitmap->Width() : 0, fIEBitmap ? fIEBitmap->Height() : 0);
}

// --- The save frame ---------------------------------------------------------------------

bool TRedarAzIO::WriteJpegWithNotePreviews(const TIESaveRule& Rule, TStream* Stream, TIEBitmap* Image,
                                           TProgressRec& Progress) {
  // A maker note's previews that the JPEG's EXIF segment could not hold go
  // after the JPEG's end, where the camera stored them: the picture is
  // written to memory first, which tells where that end lies (a caller's
  // stream need not seek), then its EXIF segment is built again with the
  // note leading there.
  const TIETagsHandler* note = fParams->EXIF_MakerNote();
  if (Rule.FileType != ioJPEG || !(Rule.Flags & isJpegMarkers) || note == nullptr || !note->HoldsPreviews() ||
      fParams->EXIF_MakerNoteLeftOut().empty())
    return false;
  TMemoryStream jpeg;
  IEFormatWrite(ioJPEG, &jpeg, Image, *fParams, Progress);
  if (Aborting()) return true;
  std::vector<uint8_t> tail;
  const int32_t width = fIEBitmap ? fIEBitmap->Width() : 0, height = fIEBitmap ? fIEBitmap->Height() : 0;
  IEJpegWithPreviewsAfterEnd(*fParams, static_cast<uint8_t*>(jpeg.Memory()), jpeg.Size(), tail,
                             [&] { return EXIFPayload(*fParams, width, height); });
  Stream->WriteBuffer(jpeg.Memory(), jpeg.Size());
  if (!tail.empty()) Stream->WriteBuffer(tail.data(), std::ssize(tail));
  return true;
}

constexpr int32_t kMaxSaveDpi = 65535;

int32_t TRedarAzIO::RunSave(const TIESaveRule& Rule, TStream* Stream, const std::string* FileName,
                            const TIEWriteImageStream* Writer) {
  SetAborting(FileName != nullptr);
  if (!PrepareBitmap()) {
    DoFinishWork();
    return 0;
  }
  return Finishing(this, [&]() -> int32_t {
    // A resolution below 0 is none; 0 (none given) is written as the default
    // resolution, and one above 65,535 dots per inch (more than JPEG, PCX and
    // JPEG 2000 files hold) as 65,535: the parameters say so.
    for (const auto& [name, dpi] : {std::pair{"DpiX", fParams->DpiX()}, std::pair{"DpiY", fParams->DpiY()}})
      if (dpi < 0) RefuseSave(this, FileName, std::string(name) + " " + std::to_string(dpi) + " is no resolution");
    if (fParams->DpiX() == 0 || fParams->DpiX() > kMaxSaveDpi)
      fParams->SetDpiX(fParams->DpiX() == 0 ? IEDefaultImageDpiX : kMaxSaveDpi);
    if (fParams->DpiY() == 0 || fParams->DpiY() > kMaxSaveDpi)
      fParams->SetDpiY(fParams->DpiY() == 0 ? IEDefaultImageDpiY : kMaxSaveDpi);
    // The writer gets a copy in the format it wants; the caller's picture
    // takes that format only once the save succeeded, so a refused or
    // failed save leaves the caller's work as it was.
    const TIESaveConversion conversion = FileName ? Rule.FileConversion : Rule.StreamConversion;
    std::unique_ptr<TIEBitmap> converted = IEConvertedForSave(fIEBitmap, conversion);
    if (converted && converted->IsEmpty())
      RefuseSave(this, FileName, "There is no memory for a true-colour copy of the picture");
    TIEBitmap* image = converted ? converted.get() : fIEBitmap;
    std::optional<TSaveFile> file;
    if (FileName) Stream = &file.emplace(*FileName);
    SetAborting(false);
    int64_t header = -1;
    if (!FileName && (Rule.Flags & isHeader) && fStreamHeaders) header = IEBeginStreamHeader(Stream);
    if (Rule.Flags & isJpegMarkers) {
      const std::string why = PrepareJpegMarkers();
      if (!why.empty()) RefuseSave(this, FileName, why);
    }
    const int32_t fileType = Writer ? fParams->FileType() : Rule.FileType;
    if (FileName) {
      fParams->SetFileName(*FileName);
      fParams->SetFileType(fileType);
    }
    TProgressRec progress = MakeProgressRec();
    // (The writer's reason for a refusal, when it gives one.)
    fLoadReason.clear();
    int32_t result = 0;
    if (Writer)
      (*Writer)(Stream, image, *fParams, progress);
    else if (Rule.FileType == ioPSD && EncodePSDLayers(Stream, progress)) {
    } else if (Rule.Flags & isInsertPage)
      result = IEFormatInsertPage(Rule.FileType, Stream, image, *fParams, progress);
    else if (!WriteJpegWithNotePreviews(Rule, Stream, image, progress))
      IEFormatWrite(Rule.FileType, Stream, image, *fParams, progress);
    // A file that could not be made or written stopped the writer: its
    // reason is the save's.
    if (file) file->RaiseFailure(this);
    if (Aborting() && !fLoadReason.empty()) {
      const std::string why = std::move(fLoadReason);
      fLoadReason.clear();
      RefuseSave(this, FileName, why);
    }
    if (FileName) {
      fParams->SetFileName(*FileName);
      fParams->SetFileType(fileType);
      if (PassCommitPoint()) file->Commit(this);
    } else if (header >= 0 && !((Rule.Flags & isHeaderIfDone) && Aborting())) {
      IEEndStreamHeader(Stream, header, Rule.Header);
    }
    if (converted && !Aborting()) {
      converted.reset();
      IEConvertForSave(fIEBitmap, conversion);
    }
    return result;
  });
}

void TRedarAzIO::SaveFileEntry(const TIESaveRule& Rule, const std::string& FileName) {
  MemoryFailsTheSave([&] {
    if (TryAsync(ieLoadSaveFile1, [this, &Rule, FileName] { SaveFileEntry(Rule, FileName); })) return;
    RunSave(Rule, nullptr, &FileName);
  });
}

void TRedarAzIO::SaveStreamEntry(const TIESaveRule& Rule, TStream* Stream) {
  MemoryFailsTheSave([&] {
    if (TryAsync(ieLoadSaveStream, [this, &Rule, Stream] { SaveStreamEntry(Rule, Stream); })) return;
    RunSave(Rule, Stream, nullptr);
  });
}

#define IE_SAVE_ENTRIES(Name, Rule)                                                                 \
  void TRedarAzIO::SaveToFile##Name(const std::string& FileName) { SaveFileEntry(Rule, FileName); } \
  void TRedarAzIO::SaveToStream##Name(TStream* Stream) { SaveStreamEntry(Rule, Stream); }
IE_SAVE_ENTRIES(Jpeg, kSaveJpeg)
IE_SAVE_ENTRIES(PNG, kSavePNG)
IE_SAVE_ENTRIES(TGA, kSaveTGA)
IE_SAVE_ENTRIES(ICO, kSaveICO)
IE_SAVE_ENTRIES(PXM, kSavePXM)
IE_SAVE_ENTRIES(WBMP, kSaveWBMP)
IE_SAVE_ENTRIES(PCX, kSavePCX)
IE_SAVE_ENTRIES(TIFF, kSaveTIFF)
IE_SAVE_ENTRIES(GIF, kSaveGIF)
IE_SAVE_ENTRIES(DCX, kSaveDCX)
IE_SAVE_ENTRIES(BMP, kSaveBMP)
IE_SAVE_ENTRIES(JP2, kSaveJP2)
IE_SAVE_ENTRIES(J2K, kSaveJ2K)
IE_SAVE_ENTRIES(BMPRAW, kSaveBMPRAW)
IE_SAVE_ENTRIES(PSD, kSavePSD)
IE_SAVE_ENTRIES(HDP, kSaveHDP)
IE_SAVE_ENTRIES(PS, kSavePS)
IE_SAVE_ENTRIES(PDF, kSavePDF)
#undef IE_SAVE_ENTRIES

// --- Inserting and replacing pages ------------------------------------------------------

namespace {

// The second half of replacing TIFF page Index in a stream: the new page
// went in before the old one, which goes now (a page is never removed before
// its replacement is in, and a file of one page never passes through having
// none). The pages afterwards.
int32_t RemoveReplacedTIFFPage(TMemoryStream& File, int32_t Index) {
  File.SetPosition(0);
  const int32_t pages = IEFormatRemovePage(ioTIFF, &File, Index + 1);
  File.SetPosition(0);
  return pages;
}

}  // namespace

std::unique_ptr<TIEBitmap> TRedarAzIO::LoadedGIFFrame(const std::string& FileName, int32_t Index) {
  const TGIFLoadedFrame& f = fGIFLoadedFrame;
  if (f.FileName.empty() || f.Index != Index || f.FileName != ExpandFileName(FileName) ||
      fIEBitmap->Width() != f.ScreenWidth || fIEBitmap->Height() != f.ScreenHeight || fParams->GIF_XPos() != 0 ||
      fParams->GIF_YPos() != 0 || fParams->GIF_Action() != ioGIF_DrawBackground || f.Width <= 0 || f.Height <= 0 ||
      int64_t{f.X} + f.Width > f.ScreenWidth || int64_t{f.Y} + f.Height > f.ScreenHeight)
    return nullptr;
  auto frame = std::make_unique<TIEBitmap>();
  if (!frame->Allocate(f.Width, f.Height, fIEBitmap->PixelFormat())) return nullptr;
  fIEBitmap->CopyPaletteTo(frame.get());
  fIEBitmap->CopyRectTo(frame.get(), f.X, f.Y, 0, 0, f.Width, f.Height);
  const bool unchanged = f.Mask && f.Mask->Width() == f.Width && f.Mask->Height() == f.Height &&
                         IEPixelsHash(fIEBitmap) == f.Hash;
  if (fIEBitmap->HasAlphaChannel() || unchanged) {
    TIEBitmap* alpha = frame->AlphaChannel();
    if (fIEBitmap->HasAlphaChannel()) fIEBitmap->AlphaChannel()->CopyRectTo(alpha, f.X, f.Y, 0, 0, f.Width, f.Height);
    // The picture as the load left it: where the frame was transparent it
    // shows what lay under the frame, which the frame leaves showing again.
    if (unchanged)
      for (int32_t y = 0; y < f.Height; ++y) {
        const auto* m = static_cast<const uint8_t*>(f.Mask->ScanLine(y));
        auto* a = static_cast<uint8_t*>(alpha->ScanLine(y));
        for (int32_t x = 0; x < f.Width; ++x)
          if (m[x] == 0) a[x] = 0;
      }
    alpha->SyncFull();
    // An opaque rectangle needs no transparent colour.
    if (alpha->Full()) frame->RemoveAlphaChannel(false, static_cast<TColor>(0xFFFFFF));
  }
  return frame;
}

int32_t TRedarAzIO::InsertFile(int32_t FileType, const std::string& FileName, bool Replace) {
  SetAborting(true);
  if (!PrepareBitmap()) {
    DoFinishWork();
    return 0;
  }
  return Finishing(this, [&]() -> int32_t {
    TMemoryStream file;
    // A replace needs the file: a missing one is an error naming it, never
    // a new file. An insert makes the file when there is none.
    if (Replace || IEFileExists(FileName)) file.LoadFromFile(FileName);
    file.SetPosition(0);
    const int32_t index = FileType == ioGIF ? fParams->GIF_ImageIndex() : fParams->TIFF_ImageIndex();
    if (Replace) {
      // Only a page the file has can be replaced; the file stays as it is
      // otherwise.
      const int32_t count = IEFormatCountPages(FileType, &file);
      file.SetPosition(0);
      if (index < 0 || index >= count) return 0;
    }
    SetAborting(false);
    // A GIF frame loaded composed on the logical screen goes back as the
    // frame it was: its rectangle of the picture, at its place, with its
    // disposal (the screen written at 0, 0 with disposal "background" would
    // clear what later frames draw on).
    TIEBitmap* image = fIEBitmap;
    std::unique_ptr<TIEBitmap> frame = FileType == ioGIF && Replace ? LoadedGIFFrame(FileName, index) : nullptr;
    struct TPlace {
      int32_t X, Y;
      TIEGIFAction Action;
      bool Transparent;
    };
    const TPlace composed{fParams->GIF_XPos(), fParams->GIF_YPos(), fParams->GIF_Action(),
                          fParams->GIF_FlagTranspColor()};
    if (frame) {
      image = frame.get();
      fParams->SetGIF_XPos(fGIFLoadedFrame.X);
      fParams->SetGIF_YPos(fGIFLoadedFrame.Y);
      fParams->SetGIF_Action(fGIFLoadedFrame.Action);
      fParams->SetGIF_FlagTranspColor(false);  // the writer sets it for a rectangle with transparency
    }
    if (FileType == ioGIF) {
      // The logical screen grows to hold the frame where it is placed.
      const int32_t w = image->Width() + fParams->GIF_XPos();
      const int32_t h = image->Height() + fParams->GIF_YPos();
      if (fParams->GIF_WinWidth() < w) fParams->SetGIF_WinWidth(w);
      if (fParams->GIF_WinHeight() < h) fParams->SetGIF_WinHeight(h);
    }
    TProgressRec progress = MakeProgressRec();
    fLoadReason.clear();
    int32_t result = IEFormatInsertPage(FileType, &file, image, *fParams, progress);
    if (frame) {
      fParams->SetGIF_XPos(composed.X);
      fParams->SetGIF_YPos(composed.Y);
      fParams->SetGIF_Action(composed.Action);
      fParams->SetGIF_FlagTranspColor(composed.Transparent);
    }
    // A page the writer refuses, with its reason: the file stays as it was.
    if (Aborting() && !fLoadReason.empty()) {
      const std::string why = std::move(fLoadReason);
      fLoadReason.clear();
      RefuseSave(this, &FileName, why);
    }
    if (Replace && !Aborting()) {
      // The new page went in front of the old one, which goes now: the file
      // never has fewer pages on the way, and a failed step leaves it as it
      // was.
      file.SetPosition(0);
      result = IEFormatRemovePage(FileType, &file, index + 1);
      if (result < 0) {
        SetAborting(true);
        return 0;
      }
    }
    if (PassCommitPoint()) CommitFile(this, FileName, file);
    return result;
  });
}

int32_t TRedarAzIO::InsertToFileTIFF(const std::string& FileName) {
  if (TryAsync(ieLoadSaveFileRetInt, [this, FileName] { InsertToFileTIFF(FileName); })) return -1;
  return InsertFile(ioTIFF, FileName);
}

int32_t TRedarAzIO::InsertToFileGIF(const std::string& FileName) {
  if (TryAsync(ieLoadSaveFileRetInt, [this, FileName] { InsertToFileGIF(FileName); })) return -1;
  return InsertFile(ioGIF, FileName);
}

void TRedarAzIO::InsertToFileDCX(const std::string& FileName) {
  if (TryAsync(ieLoadSaveFile1, [this, FileName] { InsertToFileDCX(FileName); })) return;
  InsertFile(ioDCX, FileName);
}

int32_t TRedarAzIO::InsertToStreamTIFF(TStream* Stream) {
  if (TryAsync(ieLoadSaveStreamRetInt, [this, Stream] { InsertToStreamTIFF(Stream); })) return -1;
  SetAborting(false);
  if (!PrepareBitmap()) {
    DoFinishWork();
    return 0;
  }
  return Finishing(this, [&] {
    Stream->SetPosition(0);
    TProgressRec progress = MakeProgressRec();
    fLoadReason.clear();
    const int32_t result = IEFormatInsertPage(ioTIFF, Stream, fIEBitmap, *fParams, progress);
    // A page the writer gave up on (a write the stream refused): the
    // caller learns why, as a save into a stream tells it.
    if (Aborting() && !fLoadReason.empty()) {
      const std::string why = std::move(fLoadReason);
      fLoadReason.clear();
      RefuseSave(this, nullptr, why);
    }
    return result;
  });
}

int32_t TRedarAzIO::ReplaceFileTIFF(const std::string& FileName) {
  if (TryAsync(ieLoadSaveFileRetInt, [this, FileName] { ReplaceFileTIFF(FileName); })) return -1;
  return InsertFile(ioTIFF, FileName, true);
}

int32_t TRedarAzIO::ReplaceStreamTIFF(TStream* Stream) {
  if (TryAsync(ieLoadSaveStreamRetInt, [this, Stream] { ReplaceStreamTIFF(Stream); })) return -1;
  SetAborting(false);
  if (!PrepareBitmap()) {
    DoFinishWork();
    return 0;
  }
  return Finishing(this, [&] {
    // The page is replaced in a copy; the stream takes the copy only when
    // the new page is in, so a failed insertion loses no page.
    TMemoryStream copy;
    copy.CopyFrom(Stream, 0);
    copy.SetPosition(0);
    // Only a page the stream has can be replaced (as in a file): an index
    // outside its pages, or a stream without any, leaves it as it was.
    const int32_t index = fParams->TIFF_ImageIndex();
    const int32_t count = copy.Size() > 0 ? IEFormatCountPages(ioTIFF, &copy) : 0;
    copy.SetPosition(0);
    if (index < 0 || index >= count) {
      SetAborting(true);
      return 0;
    }
    TProgressRec progress = MakeProgressRec();
    int32_t result = IEFormatInsertPage(ioTIFF, &copy, fIEBitmap, *fParams, progress);
    if (!Aborting()) result = RemoveReplacedTIFFPage(copy, index);
    if (!Aborting()) {
      Stream->SetPosition(0);
      Stream->SetSize(0);
      Stream->WriteBuffer(copy.Memory(), copy.Size());
    }
    return result;
  });
}

int32_t TRedarAzIO::ReplaceFileGIF(const std::string& FileName) {
  if (TryAsync(ieLoadSaveFileRetInt, [this, FileName] { ReplaceFileGIF(FileName); })) return -1;
  return InsertFile(ioGIF, FileName, true);
}

// --- Dispatchers ------------------------------------------------------------------------

void TRedarAzIO::SaveToFile(const std::string& FileName, int32_t ImageFormat) {
  MemoryFailsTheSave([&] {
    IECheckIOStarted();  // the registry is what finds the format
    if (FileName.empty()) {
      SetAborting(true);  // a failure, not the last call's result
      return;
    }
    const std::string ext = LowerCase(IEExtractFileExtW(FileName, true));
    for (const TSaveRow& row : kSaveTable)
      if (row.Rule->FileType == ImageFormat || ExtensionInRow(ext, row.Extensions)) {
        SaveFileEntry(*row.Rule, FileName);
        return;
      }
    const TIEFileFormatInfo* e = ImageFormat <= -1 ? IEFileFormatByExtension(ext) : IEFileFormatByType(ImageFormat);
    // Vector objects and layers are saved by their views, never as an empty
    // file.
    if (!e || !e->WriteFunction || (e->InternalFormat && IsObjects(e->FileType)))
      RefuseSave(this, &FileName, NoWriterReason(ImageFormat, ext));
    if (TryAsync(ieLoadSaveFile2, [this, FileName, ImageFormat] { SaveToFile(FileName, ImageFormat); })) return;
    fParams->SetFileType(e->FileType);
    RunSave(kSaveRegistry, nullptr, &FileName, &e->WriteFunction);
  });
}

void TRedarAzIO::SaveToStream(TStream* Stream, int32_t FileType) {
  MemoryFailsTheSave([&] {
    IECheckIOStarted();  // the registry is what finds the format
    if (FileType != ioUnknown)
      if (const TIESaveRule* r = SaveRuleOf(FileType)) {
        SaveStreamEntry(*r, Stream);
        return;
      }
    if (TryAsync(ieLoadSaveStreamFormat, [this, Stream, FileType] { SaveToStream(Stream, FileType); })) return;
    const TIEFileFormatInfo* e = IEFileFormatByType(FileType);
    if (!e || !e->WriteFunction || (e->InternalFormat && IsObjects(e->FileType)))
      RefuseSave(this, nullptr, NoWriterReason(FileType, ""));
    fParams->SetFileType(e->FileType);
    RunSave(kSaveRegistry, Stream, nullptr, &e->WriteFunction);
  });
}

}  // namespace ie
