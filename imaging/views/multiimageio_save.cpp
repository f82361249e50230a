// The multi-image component's savers: the grid's images as one multi-page
// GIF, TIFF, DCX, icon, PostScript or PDF file, every page written with its
// own parameters record (see multiimageio.h).
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "imaging/formats/bmp/ico.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/pagedocs.h"
#include "imaging/model/fileutils.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// An opaque alpha channel is dropped, so opaque frames carry no transparent
// colour.
void DropOpaqueAlpha(TIEBitmap* Bitmap) {
  if (!Bitmap->HasAlphaChannel()) return;
  TIEBitmap* a = Bitmap->AlphaChannel();
  a->SyncFull();
  if (a->Full()) Bitmap->RemoveAlphaChannel(false, clWhite);
}

// A record as one page is written with it: where the record leaves the
// choice to the page, the page's own depth; for a GIF frame that was not
// read from a GIF the delay the grid plays (a frame read from one keeps the
// delay it was read with, 0 included: the grid's play rule, which gives a
// frame without a delay the one before it, is not the file's). The record
// gets its own values back afterwards (with the photometric interpretation
// the TIFF writer fits to the depth), so the next save decides again for
// the image it then holds.
class TPageRecord {
 public:
  explicit TPageRecord(TIOParamsVals& R) : fR(R) {}
  TPageRecord(const TPageRecord&) = delete;
  TPageRecord& operator=(const TPageRecord&) = delete;
  ~TPageRecord() {
    if (fDepth) {
      fR.SetBitsPerSample(fDepth->Bits);
      fR.SetSamplesPerPixel(fDepth->Samples);
      fR.SetTIFF_PhotometInterpret(fDepth->Photometric);
    }
    if (fDelay) fR.SetGIF_DelayTime(*fDelay);
  }

  // 8 bits x 3 samples, the records' default (a new image's record keeps
  // it), asks for nothing the page lacks: a 1-bit, grey or palette page is
  // written at its own depth, never as 24-bit RGB of the same pixels. Any
  // other depth is the caller's choice and stays.
  void OwnDepth(TIEPixelFormat Format) {
    if (fR.BitsPerSample() != 8 || fR.SamplesPerPixel() != 3) return;
    int32_t bits;
    switch (Format) {
      case ie1g: bits = 1; break;
      case ie8g:
      case ie8p: bits = 8; break;
      case ie16g: bits = 16; break;
      default: return;
    }
    fDepth = TDepth{fR.BitsPerSample(), fR.SamplesPerPixel(), fR.TIFF_PhotometInterpret()};
    fR.SetBitsPerSample(bits);
    fR.SetSamplesPerPixel(1);
  }

  // The grid's delay (milliseconds) in hundredths of a second; a delay
  // shorter than that is written as the shortest there is, not as none.
  void Delay(double Milliseconds) {
    fDelay = fR.GIF_DelayTime();
    const double cs = Milliseconds > 0 ? std::max(1.0, std::round(Milliseconds / 10)) : 0;
    fR.SetGIF_DelayTime(static_cast<int32_t>(std::min(cs, 65535.0)));
  }

 private:
  struct TDepth {
    int32_t Bits, Samples;
    TIOTIFFPhotometInterpret Photometric;
  };
  TIOParamsVals& fR;
  std::optional<TDepth> fDepth;
  std::optional<int32_t> fDelay;
};

// The picture of grid image idx into Bitmap: that image's own, never what
// Bitmap held before. An image that holds none (an empty record, a picture
// that cannot be loaded or read back, the placeholder of a file that could
// not be read) is refused: the file would lack its page or show another
// picture in its place.
void FetchPage(TRedarAzMView* Grid, int32_t idx, TIEBitmap* Bitmap) {
  Bitmap->FreeImage(true);
  Grid->CopyToIEBitmap(idx, Bitmap);
  const std::string unread = Grid->ImageUnreadRefusal(idx);
  if (!unread.empty()) throw EInvalidOperation(unread);
  if (Bitmap->Width() <= 0 || Bitmap->Height() <= 0 || Bitmap->PixelFormat() == ienull)
    throw EInvalidOperation("Grid image " + std::to_string(idx + 1) + " holds no picture to write");
}

}  // namespace

namespace {

// Why a page writer stopped, raised to the caller: a read of the stream that
// failed (a writer reading back the file it builds takes that for damaged
// data) is the cause, else the writer's reason (a write the stream refused:
// its file and the cause).
[[noreturn]] void RaisePageFailure(TStream* Stream, const std::string& Reason) {
  if (const auto* f = dynamic_cast<const THandleStream*>(Stream); f != nullptr && !f->ReadFailure().empty())
    throw EReadError(f->ReadFailure());
  throw EWriteError(Reason);
}

}  // namespace

// Every page is inserted at index k of the file built so far in the stream;
// the page writers rewrite the stream from the start position.
void TRedarAzMIO::SavePages(TStream* Stream, int32_t FileType, const std::vector<int32_t>& Indexes) {
  fAborting = false;
  if (fRedarAzMView == nullptr || Indexes.empty()) {
    DoFinishWork();
    return;
  }
  TRedarAzMView* grid = fRedarAzMView;
  TProgressRec progress = MakeProgress();
  // Why a page writer stopped (a write the stream refused: its file and
  // the cause), raised to the caller.
  std::string reason;
  progress.FailReason = &reason;
  const int32_t N = static_cast<int32_t>(Indexes.size());
  progress.per1 = 100.0 / N;
  const int64_t start = Stream->Position();
  try {
    auto work = std::make_unique<TIEBitmap>();
    // The part of the logical screen the GIF frames written so far cover,
    // and the screen the first frame was written with.
    int32_t screenW = 0, screenH = 0, firstW = 0, firstH = 0;
    for (int32_t k = 0; k < N; ++k) {
      if (FileType == ioTIFF && fAborting) break;
      const int32_t idx = Indexes[static_cast<size_t>(k)];
      TIOParamsVals* R = Params(idx);
      if (R == nullptr) break;
      R->SetImageIndex(k);
      Stream->SetPosition(start);
      FetchPage(grid, idx, work.get());
      work->SetDefaultDitherMethod(fDefaultDitherMethod);
      if (FileType == ioGIF) DropOpaqueAlpha(work.get());
      TPageRecord page(*R);
      page.OwnDepth(work->PixelFormat());
      if (FileType == ioGIF && R->FileType() != ioGIF) page.Delay(grid->ImageDelayTime(idx));
      if (FileType == ioGIF && k == 0)
        IEFormatWrite(ioGIF, Stream, work.get(), *R, progress);
      else
        IEFormatInsertPage(FileType, Stream, work.get(), *R, progress);
      if (FileType == ioGIF && !fAborting) {
        if (k == 0) {
          firstW = work->Width();
          firstH = work->Height();
        }
        screenW = std::max(screenW, R->GIF_XPos() + work->Width());
        screenH = std::max(screenH, R->GIF_YPos() + work->Height());
      }
      if (OnProgress) OnProgress(this, static_cast<int32_t>(static_cast<int64_t>(k) * 100 / N));
      if (fAborting) break;
    }
    if (fAborting && !reason.empty()) RaisePageFailure(Stream, reason);
    // The one-frame writer makes the screen the first frame's size: it
    // grows to hold every frame where it is placed, so other readers show
    // the larger frames whole.
    if (screenW > firstW || screenH > firstH) {
      Stream->SetPosition(start);
      IEGrowGIFScreen(Stream, screenW, screenH);
    }
  } catch (...) {
    fAborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// PostScript and PDF: one document, begun with the first image's record,
// one page per image with its own record, closed also after an abort.
void TRedarAzMIO::SaveDocument(TStream* Stream, int32_t FileType) {
  fAborting = false;
  const int32_t N = fRedarAzMView != nullptr ? fRedarAzMView->ImageCount() : 0;
  if (N == 0) {
    DoFinishWork();
    return;
  }
  TProgressRec progress = MakeProgress();
  progress.per1 = 100.0 / N;
  try {
    auto work = std::make_unique<TIEBitmap>();
    std::unique_ptr<TIEPageDocument> doc = IEBeginPageDocument(FileType, Stream, *Params(0));
    for (int32_t k = 0; k < N; ++k) {
      TIOParamsVals* R = Params(k);
      if (R == nullptr) break;
      R->SetImageIndex(k);
      FetchPage(fRedarAzMView, k, work.get());
      work->SetDefaultDitherMethod(fDefaultDitherMethod);
      if (work->PixelFormat() != ie1g && work->PixelFormat() != ie24RGB) work->SetPixelFormat(ie24RGB);
      doc->AddPage(work.get(), *R, progress);
      if (OnProgress) OnProgress(this, static_cast<int32_t>(static_cast<int64_t>(k) * 100 / N));
      if (fAborting) break;
    }
    doc->Close(*Params(0));
  } catch (...) {
    fAborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

int32_t TRedarAzMIO::LoopOfGIFRead() const {
  const TIOParamsVals* first = fParams.empty() ? nullptr : fParams[0].get();
  if (first == nullptr || first->FileType() != ioGIF) return kNoGIFRead;
  const auto it = fGIFLoops.find(first->FileName());
  return it == fGIFLoops.end() ? kNoGIFRead : it->second;
}

void TRedarAzMIO::SaveToStreamGIF(TStream* Stream) {
  std::vector<int32_t> all(static_cast<size_t>(fRedarAzMView != nullptr ? fRedarAzMView->ImageCount() : 0));
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
  const int64_t start = Stream->Position();
  SavePages(Stream, ioGIF, all);
  // Frames read from a GIF go with its loop count.
  const int32_t loop = LoopOfGIFRead();
  if (!fAborting && loop >= 0 && Stream->Size() > start) {
    Stream->SetPosition(start);
    IEUpdateGIFHeader(Stream, static_cast<uint16_t>(loop), 0, 0);
  }
}

void TRedarAzMIO::SaveToStreamTIFF(TStream* Stream, bool SaveSelected) {
  std::vector<int32_t> pages;
  if (fRedarAzMView != nullptr) {
    if (SaveSelected) {
      for (int32_t i = 0; i < fRedarAzMView->MultiSelectedImagesCount(); ++i)
        pages.push_back(fRedarAzMView->MultiSelectedImages(i));
    } else {
      for (int32_t i = 0; i < fRedarAzMView->ImageCount(); ++i) pages.push_back(i);
    }
  }
  SavePages(Stream, ioTIFF, pages);
}

void TRedarAzMIO::SaveToStreamDCX(TStream* Stream) {
  std::vector<int32_t> all(static_cast<size_t>(fRedarAzMView != nullptr ? fRedarAzMView->ImageCount() : 0));
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
  SavePages(Stream, ioDCX, all);
}

void TRedarAzMIO::SaveToStreamPS(TStream* Stream) { SaveDocument(Stream, ioPS); }
void TRedarAzMIO::SaveToStreamPDF(TStream* Stream) { SaveDocument(Stream, ioPDF); }

// The images are copied with their records first; an abort during the copy
// writes nothing, so the writer never sees an unprepared entry.
void TRedarAzMIO::SaveToStreamICO(TStream* Stream) {
  fAborting = false;
  const int32_t N = fRedarAzMView != nullptr ? fRedarAzMView->ImageCount() : 0;
  if (N == 0) {
    DoFinishWork();
    return;
  }
  try {
    std::vector<std::unique_ptr<TIEBitmap>> bitmaps;
    std::vector<std::unique_ptr<TIOParamsVals>> params;
    std::vector<TIEICOImage> images;
    for (int32_t idx = 0; idx < N && !fAborting; ++idx) {
      bitmaps.push_back(std::make_unique<TIEBitmap>());
      FetchPage(fRedarAzMView, idx, bitmaps.back().get());
      params.push_back(std::make_unique<TIOParamsVals>());
      params.back()->Assign(Params(idx));
      images.push_back(TIEICOImage{bitmaps.back().get(), params.back().get()});
      if (OnProgress) OnProgress(this, static_cast<int32_t>(static_cast<int64_t>(idx) * 100 / N));
    }
    if (!fAborting) {
      TProgressRec progress = MakeProgress();
      std::string reason;
      progress.FailReason = &reason;
      IEEncodeICOImages(Stream, images, progress);
      if (fAborting && !reason.empty()) RaisePageFailure(Stream, reason);
    }
  } catch (...) {
    fAborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

namespace {

// "Cannot write file "<name>". <reason>", as the file streams say it.
std::string FileError(const std::string& FileName, const std::string& Reason) {
  return "Cannot write file \"" + ExpandFileName(FileName) + "\". " + Reason;
}

}  // namespace

// The file is written under a temporary name and renamed over FileName only
// when the saver finished without an abort; otherwise the old file stays. A
// write the file refused (a full disk) raises EWriteError naming the file
// and the cause, as the single-image savers do.
template <class F>
void TRedarAzMIO::SaveFileWith(const std::string& FileName, F Saver) {
  fAborting = false;
  try {
    TAtomicFileStream fs(FileName);
    try {
      Saver(&fs);
    } catch (const EStreamError&) {
      // A writer that gave up on a short write: the file's own cause.
      if (fs.WriteError() == 0) throw;
    } catch (const EInvalidOperation& e) {
      // A page refused (an image without a picture): the file is named.
      throw EWriteError(FileError(FileName, e.what()));
    }
    fs.CheckWrites();
    // A page writer reads back what it wrote: one that failed a read made
    // some other file.
    if (!fs.ReadFailure().empty()) throw EReadError(fs.ReadFailure());
    if (fAborting) {
      fs.Discard();
      return;
    }
    fs.Commit();
  } catch (...) {
    // Not created, not written, not renamed into place (a read-only file, a
    // full disk): the error names the file and the cause, and the abort
    // state says the save failed.
    fAborting = true;
    throw;
  }
}

void TRedarAzMIO::SaveToFileGIF(const std::string& FileName) {
  SaveFileWith(FileName, [this](TStream* s) {
    SaveToStreamGIF(s);
    // Version 89a and a looping block that repeats without end, unless the
    // frames were read from a GIF, whose looping (or none) they keep.
    s->SetPosition(0);
    if (!fAborting && s->Size() > 0 && LoopOfGIFRead() == kNoGIFRead) IEUpdateGIFHeader(s, 0, 0, 0);
  });
}

void TRedarAzMIO::SaveToFileTIFF(const std::string& FileName, bool SaveSelected) {
  SaveFileWith(FileName, [this, SaveSelected](TStream* s) { SaveToStreamTIFF(s, SaveSelected); });
}
void TRedarAzMIO::SaveToFileDCX(const std::string& FileName) {
  SaveFileWith(FileName, [this](TStream* s) { SaveToStreamDCX(s); });
}
void TRedarAzMIO::SaveToFilePS(const std::string& FileName) {
  SaveFileWith(FileName, [this](TStream* s) { SaveToStreamPS(s); });
}
void TRedarAzMIO::SaveToFilePDF(const std::string& FileName) {
  SaveFileWith(FileName, [this](TStream* s) { SaveToStreamPDF(s); });
}
void TRedarAzMIO::SaveToFileICO(const std::string& FileName) {
  SaveFileWith(FileName, [this](TStream* s) { SaveToStreamICO(s); });
}

// A name whose extension is none of the multi-page formats (a single-image
// format such as ".jpg", ".png" or ".bmp", or one no writer knows) writes
// nothing: the grid's pages would not fit in it. That is a failed save, not
// a silent success: Aborting is set and the error names the file and why.
void TRedarAzMIO::SaveToFile(const std::string& FileName) {
  if (Trim(FileName).empty()) {
    fAborting = true;
    return;
  }
  fAborting = false;
  const std::string e = IEExtractFileExt(FileName, true);
  if (e == ".gif") return SaveToFileGIF(FileName);
  if (e == ".tif" || e == ".tiff" || e == ".fax" || e == ".g3f" || e == ".g3n") return SaveToFileTIFF(FileName, false);
  if (e == ".avi") return SaveToFileAVI(FileName, "");
  if (e == ".ps" || e == ".eps") return SaveToFilePS(FileName);
  if (e == ".pdf") return SaveToFilePDF(FileName);
  if (e == ".dcx") return SaveToFileDCX(FileName);
  if (e == ".ico") return SaveToFileICO(FileName);
  fAborting = true;
  const TIEFileFormatInfo* format = IEFileFormatByExtension(e);
  const bool onePicture = format != nullptr && format->WriteFunction && format->FileType != ioTIFF;
  const std::string what = onePicture ? "A " + format->FullName + " file holds one picture, not the grid's pages"
                                      : "The grid is not saved as \"" + e + "\" files";
  throw EWriteError(FileError(FileName, what + " (the grid saves GIF, TIFF, DCX, icon, PostScript, PDF and AVI files)"));
}

}  // namespace ie
