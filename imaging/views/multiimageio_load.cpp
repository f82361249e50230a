// The multi-image component's loaders: multi-page TIFF, DCX, icon and DICOM
// files and animated GIFs into the grid, one grid image per page or frame, and the
// dispatch by name, format id or content (see multiimageio.h).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/gifcompose.h"
#include "imaging/io/ioutils.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/sysutils.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

// A resolution below 2 dpi is taken as "not given": the library default.
void ApplyDefaultDPI(TIOParamsVals& R) {
  if (R.DpiX() < 2) R.SetDpiX(IEDefaultImageDpiX);
  if (R.DpiY() < 2) R.SetDpiY(IEDefaultImageDpiY);
}

// The screen of the next GIF frame before it is drawn, as a new image of
// Width x Height in Store: the rows of Prev, the screen after the frame
// before (for the first frame, none: the background, transparent), and
// where Prev does not reach (a frame larger than the screen grows it) the
// background, opaque. Raises when the image cannot be made or written.
void* NextScreen(TIEVirtualImageList* Store, void* Prev, int32_t Width, int32_t Height, TRGB Background) {
  void* image = Store->AddUnmappedImage(Width, Height, 24, ie24RGB, true);
  if (image == nullptr) throw EOutOfMemory("Out of memory for a frame in the image store");
  try {
    // Every row is written whole: nothing is read from the new block.
    TIEGIFStoreCanvas to(Store, image, TIEDataAccess{iedWrite});
    if (Prev == nullptr) {
      IEGIFFillCanvas(to, 0, 0, Width, Height, Background, 0);
    } else {
      // One pass down the rows (the new rows are mapped without reading).
      TIEGIFStoreCanvas from(Store, Prev, TIEDataAccess{iedRead});
      const int32_t w = std::min(from.Width(), Width), h = std::min(from.Height(), Height);
      std::vector<uint8_t> rest(static_cast<size_t>(Width - w) * 3);
      for (size_t x = 0; x < rest.size(); x += 3) std::memcpy(rest.data() + x, &Background, 3);
      for (int32_t y = 0; y < h; ++y) {
        uint8_t *colour, *alpha, *prevColour, *prevAlpha;
        to.Row(y, colour, alpha);
        from.Row(y, prevColour, prevAlpha);
        std::memcpy(colour, prevColour, static_cast<size_t>(w) * 3);
        std::memcpy(alpha, prevAlpha, static_cast<size_t>(w));
        if (w < Width) {
          std::memcpy(colour + int64_t{3} * w, rest.data(), rest.size());
          std::memset(alpha + w, 255, static_cast<size_t>(Width - w));
        }
      }
      IEGIFFillCanvas(to, 0, h, Width, Height - h, Background, 255);
    }
    to.Flush();
  } catch (...) {
    Store->Delete(image);
    throw;
  }
  return image;
}

}  // namespace

int32_t TRedarAzMIO::InsertPosition() const {
  if (fRedarAzMView == nullptr) return 0;
  const int32_t sel = fRedarAzMView->SelectedImage();
  return sel != -1 ? sel : fRedarAzMView->ImageCount();
}

TProgressRec TRedarAzMIO::MakeProgress() {
  TProgressRec p;
  p.fOnProgress = OnProgress;
  p.Sender = this;
  p.Aborting = &fAborting;
  return p;
}

// Pages are read one at a time from the start position into a fresh bitmap,
// stored in the grid (which copies it) and freed. GIF frames are composed so
// that each grid image is the whole logical screen as it looks after its
// frame. A screen whose colour and alpha fit the memory budget of the
// grid's image store is composed on a canvas that lives across frames,
// which the grid then stores (in the frames' own pixel format). A larger
// one, when the grid keeps whole images, is composed in the image store
// itself whatever the frames' pixel format (bilevel and palette frames
// too): each frame's image starts as a copy of the one before, made a band
// of rows at a time, and the frame is drawn into its bands, so the screen
// is held once per frame in the store's temporary file (24-bit with alpha)
// and never whole in memory. A grid of thumbnails composes on a canvas in
// memory, up to the image size limit, as it holds any picture it reduces.
void TRedarAzMIO::LoadPages(TStream* Stream, int32_t FileType) {
  fAborting = false;
  TRedarAzMView* grid = fRedarAzMView;
  if (grid == nullptr) return;
  grid->LockPaint();
  int32_t pending = -1;  // a page inserted but not yet stored
  try {
    TProgressRec progress = MakeProgress();
    const int64_t start = Stream->Position();
    int32_t N = -1;  // learnt from the first page for TIFF and GIF
    if (FileType == ioDCX || FileType == ioICO || FileType == ioDICOM) {
      N = IEFormatCountPages(FileType, Stream);
      Stream->SetPosition(start);
    }
    const int32_t first = InsertPosition();
    std::unique_ptr<TIEBitmap> canvas;
    TIEGIFComposer composer;
    // Composing in the image store: decided at the first frame; the image
    // of the frame before.
    int inStore = -1;
    void* screen = nullptr;
    const std::unique_ptr<TIEFrameReader> pages = IEFormatOpenFrames(FileType, Stream);
    double lastDelay = 100;
    for (int32_t j = 0; N != 0; ++j) {
      const int32_t pos = first + j;
      grid->InsertImageEx(pos);
      pending = pos;
      TIOParamsVals& R = *Params(pos);
      auto bmp = std::make_unique<TIEBitmap>();
      R.SetImageIndex(j);
      R.SetIsNativePixelFormat(fNativePixelFormat);
      pages->Read(bmp.get(), R, progress, false);
      if (N < 0) N = std::max(FileType == ioGIF ? R.GIF_ImageCount() : R.TIFF_ImageCount(), R.ImageCount());
      // An empty frame is a failed one (a DICOM reader also takes files
      // without a preamble, so bytes of another kind can decode to nothing;
      // a TIFF page beyond a chain that a cut ended has no directory).
      if ((FileType == ioGIF || FileType == ioDICOM || FileType == ioTIFF) && (bmp->Width() == 0 || bmp->Height() == 0))
        fAborting = true;
      if (FileType == ioTIFF || FileType == ioDCX || FileType == ioDICOM) ApplyDefaultDPI(R);
      if (fAutoAdjustDPI && FileType != ioICO && !fAborting) {
        TIEBitmap* adjusted = IEResampleToEqualDPI(bmp.get(), &R, fFilteredAdjustDPI);
        if (adjusted != bmp.get()) bmp.reset(adjusted);
      }
      R.SetImageIndex(pos);
      R.SetFileType(FileType);
      R.SetFileName(fLoadingFileName);
      if (fAborting) {
        if (FileType == ioTIFF && fAllowMalformedPages) {
          fAborting = false;
        } else if (FileType == ioTIFF && !bmp->IsEmpty()) {
          // A page cut short (or the last before a cut directory): what was
          // read of it is stored, and the load ends there, aborted.
        } else {
          grid->DeleteImage(pos);
          break;
        }
      }
      if (N <= 0) {
        grid->DeleteImage(pos);
        break;
      }
      bool stored = false;
      if (FileType == ioGIF && N >= 2) {
        const TIEPixelFormat frameFormat = bmp->PixelFormat();
        const int32_t W = std::max(R.GIF_WinWidth(), bmp->Width()), H = std::max(R.GIF_WinHeight(), bmp->Height());
        const TColor bg = IERGBToColor(R.GIF_Background());
        TIEVirtualImageList* store = grid->ImageList();
        // Decided at the first frame, whatever its pixel format: a screen
        // beyond the store's budget in a grid of whole images.
        if (inStore < 0)
          inStore = grid->StoreType() == ietNormal && int64_t{W} * H * 4 > store->MaxBytesInMemory();
        if (inStore == 1) {
          const int32_t sw = screen ? store->GetImageWidth(screen) : 0, sh = screen ? store->GetImageHeight(screen) : 0;
          const int32_t cw = std::max(W, sw), ch = std::max(H, sh);
          // A screen beyond the image size limit (colour and alpha), or one
          // whose image of the frame before is gone: this frame fails.
          if (!IECodecSizeOK(cw, ch, 32) || (screen && store->FindImageIndex(screen) < 0)) {
            fAborting = true;
            grid->DeleteImage(pos);
            break;
          }
          void* image = NextScreen(store, screen, cw, ch, R.GIF_Background());
          try {
            TIEGIFStoreCanvas onScreen(store, image, TIEDataAccess{iedRead, iedWrite});
            composer.Draw(onScreen, bmp.get(), R.GIF_XPos(), R.GIF_YPos(), R.GIF_Action(), bg);
            onScreen.Flush();
          } catch (...) {
            store->Delete(image);
            throw;
          }
          grid->SetStoredImage(pos, image);
          screen = image;
          stored = true;
        } else {
          if (!canvas) canvas = std::make_unique<TIEBitmap>();
          if (canvas->Width() == 0) {
            if (!IECodecSizeOK(W, H, 32) || !IECodecAllocate(canvas.get(), W, H, ie24RGB)) {
              // A logical screen beyond the image size limit (colour and
              // alpha): this frame fails.
              fAborting = true;
              grid->DeleteImage(pos);
              break;
            }
            canvas->Fill(bg);
            canvas->AlphaChannel()->Fill(0);
          } else if (canvas->PixelFormat() != ie24RGB) {
            canvas->SetPixelFormat(ie24RGB);
          }
          if ((canvas->Width() < W || canvas->Height() < H) && IECodecSizeOK(W, H, 32))
            canvas->Resize(std::max(W, canvas->Width()), std::max(H, canvas->Height()), bg, 255, iehLeft, ievTop);
          if (canvas->Width() < W || canvas->Height() < H) {
            fAborting = true;
            grid->DeleteImage(pos);
            break;
          }
          // The disposal of the frame before (its rectangle cleared to the
          // background, or given back as it was), then this frame.
          composer.Draw(canvas.get(), bmp.get(), R.GIF_XPos(), R.GIF_YPos(), R.GIF_Action(), bg);
          // The grid stores the canvas itself (it copies it into its image
          // store), or a copy in the frames' own pixel format: never a
          // second screen-sized 24-bit buffer.
          if (frameFormat != ie24RGB && frameFormat != ienull) {
            bmp = std::make_unique<TIEBitmap>();
            if (bmp->Allocate(canvas->Width(), canvas->Height(), frameFormat)) bmp->CopyAndConvertFormat(canvas.get());
          } else {
            bmp.reset();
          }
        }
        R.SetGIF_Action(ioGIF_DrawBackground);
        R.SetGIF_XPos(0);
        R.SetGIF_YPos(0);
      }
      if (!stored) grid->SetIEBitmapEx(pos, bmp ? bmp.get() : canvas.get());
      pending = -1;
      if (FileType == ioGIF) {
        grid->SetImageBackground(pos, IERGBToColor(R.GIF_Background()));
        if (R.GIF_DelayTime() > 0) lastDelay = R.GIF_DelayTime() * 10.0;
        grid->SetImageDelayTime(pos, lastDelay);
      } else {
        grid->SetImageDelayTime(pos, 100);
      }
      if (OnProgress) OnProgress(this, static_cast<int32_t>(static_cast<int64_t>(j) * 100 / N));
      if (fAborting || j + 1 >= N) break;
    }
  } catch (...) {
    // A page that could not be read or stored (the grid's temporary folder
    // full): the error says why, and the abort state that the load failed.
    fAborting = true;
    // The page the reader failed on leaves no empty image behind.
    if (pending >= 0 && pending < grid->ImageCount()) grid->DeleteImage(pending);
    grid->UnLockPaint();
    DoFinishWork();
    throw;
  }
  Update();
  grid->UnLockPaint();
  DoFinishWork();
}

void TRedarAzMIO::LoadFromStreamTIFF(TStream* Stream) { LoadPages(Stream, ioTIFF); }
void TRedarAzMIO::LoadFromStreamGIF(TStream* Stream) { LoadPages(Stream, ioGIF); }
void TRedarAzMIO::LoadFromStreamICO(TStream* Stream) { LoadPages(Stream, ioICO); }
void TRedarAzMIO::LoadFromStreamDCX(TStream* Stream) { LoadPages(Stream, ioDCX); }
void TRedarAzMIO::LoadFromStreamDICOM(TStream* Stream) { LoadPages(Stream, ioDICOM); }

template <class F>
void TRedarAzMIO::LoadFileWith(const std::string& FileName, F Loader) {
  fAborting = false;
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  fLoadingFileName = FileName;
  try {
    Loader(&fs);
  } catch (...) {
    fLoadingFileName.clear();
    throw;
  }
  fLoadingFileName.clear();
  // A read of the file that failed ends the load with that error, whatever
  // a reader made of it (the pages read before it stay).
  if (!fs.ReadFailure().empty()) {
    fAborting = true;
    throw EReadError(fs.ReadFailure());
  }
}

void TRedarAzMIO::LoadFromFileTIFF(const std::string& FileName) {
  LoadFileWith(FileName, [this](TStream* s) { LoadFromStreamTIFF(s); });
}
void TRedarAzMIO::LoadFromFileGIF(const std::string& FileName) {
  LoadFileWith(FileName, [this](TStream* s) { LoadFromStreamGIF(s); });
}
void TRedarAzMIO::LoadFromFileICO(const std::string& FileName) {
  LoadFileWith(FileName, [this](TStream* s) { LoadFromStreamICO(s); });
}
void TRedarAzMIO::LoadFromFileDCX(const std::string& FileName) {
  LoadFileWith(FileName, [this](TStream* s) { LoadFromStreamDCX(s); });
}
void TRedarAzMIO::LoadFromFileDICOM(const std::string& FileName) {
  LoadFileWith(FileName, [this](TStream* s) { LoadFromStreamDICOM(s); });
}


void TRedarAzMIO::LoadFromFile(const std::string& FileName) {
  if (Trim(FileName).empty()) {
    fAborting = true;
    return;
  }
  const int32_t url = IEGetURLTypeW(FileName);
  if (url != 0) {
    LoadFromURL(FileName);
    return;
  }
  fAborting = false;
  const std::string e = IEExtractFileExt(FileName, true);
  if (e == ".gif") return LoadFromFileGIF(FileName);
  if (e == ".tif" || e == ".tiff" || e == ".fax" || e == ".g3f" || e == ".g3n" || e == ".xif")
    return LoadFromFileTIFF(FileName);
  if (e == ".avi") return LoadFromFileAVI(FileName);
  if (e == ".ico") return LoadFromFileICO(FileName);
  if (e == ".dcx") return LoadFromFileDCX(FileName);
  if (e == ".dicom" || e == ".dcm" || e == ".dic" || e == ".v2") return LoadFromFileDICOM(FileName);
  if (fRedarAzMView != nullptr && IEIsLoadableExtension(FileName, false)) {
    const int32_t pos = InsertPosition();
    fRedarAzMView->InsertImageEx(pos);
    fRedarAzMView->SetImageFromFile(pos, FileName, 0);
    DoFinishWork();
    return;
  }
  LoadFromMediaFile(FileName);
}

void TRedarAzMIO::LoadFromFileAuto(const std::string& FileName) {
  std::string readError;
  const int32_t id = IEDetectFileFormat(FileName, false, readError);
  if (!readError.empty()) {
    fAborting = true;
    throw EReadError(readError);
  }
  if (id != 0)
    LoadFromFileFormat(FileName, id);
  else
    LoadFromFile(FileName);
}

void TRedarAzMIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  switch (FileFormat) {
    case ioTIFF: return LoadFromFileTIFF(FileName);
    case ioGIF: return LoadFromFileGIF(FileName);
    case ioICO: return LoadFromFileICO(FileName);
    case ioAVI: return LoadFromFileAVI(FileName);
    case ioDCX: return LoadFromFileDCX(FileName);
    case ioDICOM: return LoadFromFileDICOM(FileName);
    default: return LoadFromFile(FileName);
  }
}

void TRedarAzMIO::LoadFromStream(TStream* Stream) {
  const int64_t p = Stream->Position();
  const int32_t id = IEDetectStreamFormat(Stream);
  Stream->SetPosition(p);
  LoadFromStreamFormat(Stream, id);
}

void TRedarAzMIO::LoadFromStreamFormat(TStream* Stream, int32_t FileFormat) {
  switch (FileFormat) {
    case ioTIFF: return LoadFromStreamTIFF(Stream);
    case ioGIF: return LoadFromStreamGIF(Stream);
    case ioICO: return LoadFromStreamICO(Stream);
    case ioDCX: return LoadFromStreamDCX(Stream);
    case ioDICOM: return LoadFromStreamDICOM(Stream);
    case 0: return;
    default:
      if (fRedarAzMView != nullptr) {
        const int32_t pos = InsertPosition();
        fRedarAzMView->InsertImageEx(pos);
        fRedarAzMView->SetImageFromStream(pos, Stream, 0);
      }
  }
}

void TRedarAzMIO::LoadFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format) {
  TIEMemStream ms(Buffer, std::max(BufferSize, 0));
  if (Format != 0)
    LoadFromStreamFormat(&ms, Format);
  else
    LoadFromStream(&ms);
}

void TRedarAzMIO::LoadFromFiles(const std::string& FileName, bool AutoDetect, bool LoadWhenViewed) {
  std::vector<std::string> names;
  size_t from = 0;
  for (;;) {
    const size_t bar = FileName.find('|', from);
    names.push_back(Trim(FileName.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  // "a|b|" names two files: the empty piece after the last bar is no name.
  if (names.size() > 1 && names.back().empty()) names.pop_back();
  TRedarAzMView* grid = fRedarAzMView;
  if (grid != nullptr) grid->LockPaint();
  const int32_t N = static_cast<int32_t>(names.size());
  try {
    for (int32_t j = 0; j < N; ++j) {
      const std::string& name = names[static_cast<size_t>(j)];
      int32_t pos = InsertPosition();
      if (AutoDetect) {
        LoadFromFileAuto(name);
      } else if (LoadWhenViewed && grid != nullptr) {
        pos = grid->AppendImage();
        grid->SetImageFileName(pos, name + "::0");
      } else {
        LoadFromFile(name);
      }
      if (grid != nullptr && pos >= 0 && pos < grid->ImageCount())
        grid->ImageBottomText(pos)->SetCaption(ExtractFileName(name));
      if (OnProgress) OnProgress(this, static_cast<int32_t>(static_cast<int64_t>(j) * 100 / N));
    }
  } catch (...) {
    if (grid != nullptr) grid->UnLockPaint();
    throw;
  }
  if (grid != nullptr) grid->UnLockPaint();
}

}  // namespace ie
