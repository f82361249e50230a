// The multi-image component's loaders: multi-page TIFF, DCX, icon and DICOM
// files and animated GIFs into the grid, one grid image per page or frame, and the
// dispatch by name, format id or content (see multiimageio.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/gif/gif.h"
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

// The frames of an animation as layered images of the grid's image store
// (TIEVirtualImageList::AddLayeredImage): each image is the one before with
// two rectangles laid over it, the one the frame before gives back
// (disposed of to the background, or restored to what it covered) and the
// frame's own, drawn on what is there then. A frame so costs its
// rectangles, in the store's file or in memory, whatever the size of the
// screen, and no screen is ever held whole. The rules are those of
// TIEGIFComposer.
class TLayeredFrames {
 public:
  // The image after Frame, drawn at (X, Y) on a screen of Width x Height
  // (not smaller than Prev's) after the image Prev (nil before the first
  // frame). Raises the store's error when the rectangles cannot be kept.
  void* Add(TIEVirtualImageList* Store, void* Prev, int32_t Width, int32_t Height, TRGB Background, TIEBitmap* Frame,
            int32_t X, int32_t Y, TIEGIFAction Action) {
    std::vector<TIEStorePatch> patches;
    // 1. What the frame before gives back.
    TIEBitmap cleared;
    const TIEStorePatch* disposal = nullptr;
    TIEStorePatch given;
    if (fPrevAction == ioGIF_DrawBackground) {
      const TClip c = Clip(fPrevX, fPrevY, fPrevW, fPrevH, Width, Height);
      if (!c.Empty()) {
        if (!cleared.Allocate(c.W(), c.H(), ie24RGB)) throw std::bad_alloc();
        cleared.Fill(IERGBToColor(Background));
        cleared.AlphaChannel()->Fill(0);
        given = TIEStorePatch{c.X0, c.Y0, &cleared};
        disposal = &given;
      }
    } else if (fPrevAction == ioGIF_RestorePrev && fSaved.Width() > 0) {
      // Its own copy: this frame may keep what it covers in fSaved.
      cleared.Assign(&fSaved);
      given = TIEStorePatch{fSavedX, fSavedY, &cleared};
      disposal = &given;
    }
    if (disposal) patches.push_back(*disposal);
    // 2. The frame on what is there then.
    if (Frame->PixelFormat() != ie24RGB) Frame->SetPixelFormat(ie24RGB);
    const TClip f = Clip(X, Y, Frame->Width(), Frame->Height(), Width, Height);
    TIEBitmap drawn;
    if (!f.Empty()) {
      if (!drawn.Allocate(f.W(), f.H(), ie24RGB)) throw std::bad_alloc();
      Store->ReadLayered(Prev, Width, Height, Background, f.X0, f.Y0, &drawn);
      if (disposal) Lay(*disposal, f, drawn);
      if (Action == ioGIF_RestorePrev) {
        fSaved.Assign(&drawn);
        fSavedX = f.X0;
        fSavedY = f.Y0;
      }
      TIEBitmap* frameAlpha = Frame->AlphaChannelOpt();
      TIEBitmap* alpha = drawn.AlphaChannel();
      for (int32_t y = 0; y < f.H(); ++y) {
        const auto* src = static_cast<const uint8_t*>(Frame->ScanLine(f.Y0 - Y + y)) + int64_t{3} * (f.X0 - X);
        const auto* srcAlpha =
            frameAlpha ? static_cast<const uint8_t*>(frameAlpha->ScanLine(f.Y0 - Y + y)) + (f.X0 - X) : nullptr;
        auto* dst = static_cast<uint8_t*>(drawn.ScanLine(y));
        auto* dstAlpha = static_cast<uint8_t*>(alpha->ScanLine(y));
        for (int32_t x = 0; x < f.W(); ++x) {
          if (srcAlpha && srcAlpha[x] == 0) continue;
          std::memcpy(dst + 3 * x, src + 3 * x, 3);
          dstAlpha[x] = 255;
        }
      }
      patches.push_back(TIEStorePatch{f.X0, f.Y0, &drawn});
    } else if (Action == ioGIF_RestorePrev) {
      fSaved.FreeImage(true);
    }
    void* image = Store->AddLayeredImage(Prev, Width, Height, Background, patches);
    if (image == nullptr) throw EWriteError("The image store cannot take a frame of " + std::to_string(Width) +
                                            " x " + std::to_string(Height) + " pixels");
    fPrevAction = Action;
    fPrevX = X;
    fPrevY = Y;
    fPrevW = Frame->Width();
    fPrevH = Frame->Height();
    return image;
  }

 private:
  struct TClip {
    int32_t X0, Y0, X1, Y1;
    bool Empty() const { return X1 <= X0 || Y1 <= Y0; }
    int32_t W() const { return X1 - X0; }
    int32_t H() const { return Y1 - Y0; }
  };
  static TClip Clip(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t Width, int32_t Height) {
    return TClip{static_cast<int32_t>(std::max<int64_t>(0, X)), static_cast<int32_t>(std::max<int64_t>(0, Y)),
                 static_cast<int32_t>(std::min<int64_t>(Width, int64_t{X} + W)),
                 static_cast<int32_t>(std::min<int64_t>(Height, int64_t{Y} + H))};
  }
  // Copies the part of P inside the rectangle F into Into (F's pixels).
  static void Lay(const TIEStorePatch& P, const TClip& F, TIEBitmap& Into) {
    const TClip c{std::max(P.X, F.X0), std::max(P.Y, F.Y0), std::min(P.X + P.Pixels->Width(), F.X1),
                  std::min(P.Y + P.Pixels->Height(), F.Y1)};
    if (c.Empty()) return;
    TIEBitmap* alpha = Into.AlphaChannel();
    TIEBitmap* from = P.Pixels->AlphaChannel();
    for (int32_t y = c.Y0; y < c.Y1; ++y) {
      std::memcpy(static_cast<uint8_t*>(Into.ScanLine(y - F.Y0)) + int64_t{3} * (c.X0 - F.X0),
                  static_cast<const uint8_t*>(P.Pixels->ScanLine(y - P.Y)) + int64_t{3} * (c.X0 - P.X),
                  static_cast<size_t>(3 * c.W()));
      std::memcpy(static_cast<uint8_t*>(alpha->ScanLine(y - F.Y0)) + (c.X0 - F.X0),
                  static_cast<const uint8_t*>(from->ScanLine(y - P.Y)) + (c.X0 - P.X), static_cast<size_t>(c.W()));
    }
  }

  TIEGIFAction fPrevAction = ioGIF_None;
  int32_t fPrevX = 0, fPrevY = 0, fPrevW = 0, fPrevH = 0;
  // What a frame that restores the previous state covered before it was
  // drawn.
  TIEBitmap fSaved;
  int32_t fSavedX = 0, fSavedY = 0;
};

// "Page N of "<file>" was not loaded: <no memory>".
std::string MemoryFailure(const std::string& FileName, int32_t Page) {
  return "Page " + std::to_string(Page) + " of " + (FileName.empty() ? std::string("the stream") : "\"" + FileName + "\"") +
         " was not loaded: " + IEReasonNoMemory;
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
// frame. When the screens of all frames (colour and alpha) fit the memory
// budget of the grid's image store, or the grid keeps thumbnails, the
// frames are composed on one canvas in memory (within the image size limit)
// that lives across frames, and each image is stored whole in the frames'
// own pixel format. Beyond that, in a grid that keeps whole images, each
// image is a layered image of the store (TLayeredFrames): 24-bit with
// alpha, costing the frame's rectangles, in the store's file or in memory,
// never a screen.
void TRedarAzMIO::LoadPages(TStream* Stream, int32_t FileType) {
  fAborting = false;
  TRedarAzMView* grid = fRedarAzMView;
  if (grid == nullptr) return;
  grid->LockPaint();
  int32_t pending = -1;  // a page inserted but not yet stored
  int32_t page = 0;      // the page being loaded, from 0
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
    // Composing as layered images of the store: decided at the first
    // frame; the image of the frame before.
    int inStore = -1;
    void* screen = nullptr;
    TLayeredFrames layered;
    // A GIF's looping, which a save of its frames keeps.
    if (FileType == ioGIF) fGIFLoops[fLoadingFileName] = IEReadGIFLoopCount(Stream);
    const std::unique_ptr<TIEFrameReader> pages = IEFormatOpenFrames(FileType, Stream);
    double lastDelay = 100;
    for (int32_t j = 0; N != 0; ++j) {
      page = j;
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
      if (FileType == ioTIFF || FileType == ioDCX || FileType == ioDICOM) IEEnsureDefaultDPI(R);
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
        // Decided at the first frame, whatever its pixel format: screens
        // for all frames beyond the store's budget, in a grid of whole
        // images.
        if (inStore < 0)
          inStore = grid->StoreType() == ietNormal &&
                    static_cast<double>(W) * H * 4 * N > static_cast<double>(store->MaxBytesInMemory());
        if (inStore == 1) {
          const int32_t sw = screen ? store->GetImageWidth(screen) : 0, sh = screen ? store->GetImageHeight(screen) : 0;
          const int32_t cw = std::max(W, sw), ch = std::max(H, sh);
          // A screen beyond the image size limit (colour and alpha), or one
          // whose image of the frame before is gone or was changed: this
          // frame fails.
          if (!IECodecSizeOK(cw, ch, 32) || (screen && (store->FindImageIndex(screen) < 0 || !store->IsLayered(screen)))) {
            fAborting = true;
            grid->DeleteImage(pos);
            break;
          }
          void* image =
              layered.Add(store, screen, cw, ch, R.GIF_Background(), bmp.get(), R.GIF_XPos(), R.GIF_YPos(), R.GIF_Action());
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
          // A frame that grows the screen: the grown screen is checked as a
          // new one is (a wide frame and a tall one make a screen larger
          // than either), and beyond the limit this frame fails.
          const int32_t gw = std::max(W, canvas->Width()), gh = std::max(H, canvas->Height());
          if ((gw > canvas->Width() || gh > canvas->Height()) && IECodecSizeOK(gw, gh, 32))
            canvas->Resize(gw, gh, bg, 255, iehLeft, ievTop);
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
    // Memory that cannot be had is a reason too, said as the load's.
    try {
      throw;
    } catch (const std::bad_alloc&) {
      throw EReadError(MemoryFailure(fLoadingFileName, page + 1));
    } catch (const EOutOfMemory&) {
      throw EReadError(MemoryFailure(fLoadingFileName, page + 1));
    }
  }
  Update();
  grid->UnLockPaint();
  DoFinishWork();
}

namespace {

// Runs Load on a caller's stream; a read of the stream's file that failed
// ends the load with that error, whatever a reader made of it (the pages
// read before it stay).
template <class F>
void ReadFailureEnds(TStream* Stream, std::atomic<bool>& Aborting, F Load) {
  const THandleStream* file = IEUnfailedFileOf(Stream);
  Load();
  if (file != nullptr && !file->ReadFailure().empty()) {
    Aborting = true;
    throw EReadError(file->ReadFailure());
  }
}

}  // namespace

void TRedarAzMIO::LoadFromStreamTIFF(TStream* Stream) {
  ReadFailureEnds(Stream, fAborting, [&] { LoadPages(Stream, ioTIFF); });
}
void TRedarAzMIO::LoadFromStreamGIF(TStream* Stream) {
  ReadFailureEnds(Stream, fAborting, [&] { LoadPages(Stream, ioGIF); });
}
void TRedarAzMIO::LoadFromStreamICO(TStream* Stream) {
  ReadFailureEnds(Stream, fAborting, [&] { LoadPages(Stream, ioICO); });
}
void TRedarAzMIO::LoadFromStreamDCX(TStream* Stream) {
  ReadFailureEnds(Stream, fAborting, [&] { LoadPages(Stream, ioDCX); });
}
void TRedarAzMIO::LoadFromStreamDICOM(TStream* Stream) {
  ReadFailureEnds(Stream, fAborting, [&] { LoadPages(Stream, ioDICOM); });
}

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
  int32_t id = 0;
  // The content could not be told when the stream's file failed a read.
  ReadFailureEnds(Stream, fAborting, [&] { id = IEDetectStreamFormat(Stream); });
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
