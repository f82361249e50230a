// TWAIN transfers: the modal acquisition, the single- and multi-image
// transfers, the three mechanisms and the placing of memory strips.
#include "imaging/acquisition/twaintransfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/acquisition/twaincaps.h"
#include "imaging/io/detect.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/fileutils.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/dib.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/files.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

namespace {

// An image larger than this (in pixel bytes) is refused before anything is
// allocated for it: the size comes from the source.
constexpr int64_t kMaxImageBytes = int64_t{1} << 32;
// At most this many strips of one image, and this many bytes kept of an
// image of undefined size.
constexpr int64_t kMaxStrips = int64_t{1} << 20;
constexpr int64_t kMaxStoredBytes = int64_t{1} << 32;
// The transfer buffer the source asks for is kept within these bounds.
constexpr uint64_t kMinBuffer = 4096;
constexpr uint64_t kMaxBuffer = uint64_t{256} << 20;
// A batch goes on after a failed image only while the source has more;
// this many failures in a row end it all the same.
constexpr int32_t kMaxFailuresInARow = 8;

int32_t RoundDpi(TW_FIX32 v) {
  const double d = std::nearbyint(Fix32ToDouble(v));  // halves to the even neighbour
  return static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
}

// Bytes per pixel of a pixel format (0 for bit formats).
int64_t PixelBytes(TIEPixelFormat pf) {
  switch (pf) {
    case ie8g: return 1;
    case ie16g: return 2;
    case ie24RGB: return 3;
    case ie48RGB: return 6;
    default: return 0;
  }
}

// One image's transfer: what the image information said, the bitmap being
// filled, and whether pixels were placed.
struct TTransfer {
  tgrec& Grec;
  bool Multi;
  std::string Prefix;  // "  IETW_XferReady : " or "  IETW_XferReadyMulti : "
  TW_IMAGEINFO Info{};
  bool Undefined = false;
  TIEBitmap* Bitmap = nullptr;             // single: the work bitmap
  std::unique_ptr<TIEBitmap> Own;          // multi: the image's own bitmap
  bool Placed = false;
  bool Done = false;    // the whole image arrived: placed and its transfer done
  bool Failed = false;  // the source answered TWRC_FAILURE
  TW_UINT16 LostRc = TWRC_SUCCESS;  // TWRC_FAILURE or TWRC_CANCEL when the image was lost
  std::string Loss;     // how it was lost ("failed (...)", "was cancelled")
  std::string Caption;
  explicit TTransfer(tgrec& g, bool m) : Grec(g), Multi(m), Prefix(m ? "  IETW_XferReadyMulti : " : "  IETW_XferReady : ") {}
  void Log(const std::string& Text) const { IETW_Log(Prefix + Text); }
  TIEBitmap* Target() { return Multi ? Own.get() : Bitmap; }
};

// The pixel format an image of this information gets in a transfer's own
// bitmap.
TIEPixelFormat FormatFor(const TTransfer& T, const TW_IMAGEINFO& Info) {
  if (T.Grec.NativePixelFormat) return IETW_PixelFormatFor(Info.BitsPerPixel, true);
  if (T.Multi) return Info.BitsPerPixel == 1 ? ie1g : ie24RGB;
  return Info.BitsPerSample[0] == 1 && Info.SamplesPerPixel == 1 ? ie1g : ie24RGB;
}

// Allocates the transfer's bitmap for Width x Height of the information's
// pixel format; false for a format or size that cannot be taken.
bool AllocateTarget(TTransfer& T, int64_t Width, int64_t Height, const TW_IMAGEINFO& Info) {
  const TIEPixelFormat pf = FormatFor(T, Info);
  if (pf == ienull || Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX) return false;
  const int64_t rowBytes = pf == ie1g ? (Width + 7) / 8 : Width * PixelBytes(pf);
  if (rowBytes > kMaxImageBytes / Height) return false;
  if (T.Multi) {
    if (!T.Own) T.Own = std::make_unique<TIEBitmap>();
    T.Grec.fBitmap = T.Own.get();
  }
  TIEBitmap* b = T.Target();
  if (!b) return false;
  if (b->Width() != Width || b->Height() != Height || b->PixelFormat() != pf)
    b->Allocate(static_cast<int32_t>(Width), static_cast<int32_t>(Height), pf);
  return b->Width() == Width && b->Height() == Height;
}

// What the source says of a failure: the text of its condition code.
std::string SourceFailure(tgrec& g) {
  std::string text = IETW_ConditionText(IETW_GetConditionCode(g));
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return "failed (" + text + ")";
}

// Notes how an image was lost (the first reason given stands).
void Lose(TTransfer& T, TW_UINT16 Rc, const std::string& How) {
  if (T.LostRc != TWRC_SUCCESS) return;
  T.LostRc = Rc;
  T.Loss = How;
}

// The image information before a transfer (steps of both modes).
bool ReadImageInfo(TTransfer& T) {
  tgrec& g = T.Grec;
  const std::string name = T.Multi ? "IETW_XferReadyMulti.ImageInfo" : "IETW_XferReady.ImageInfo";
  IETW_Log(name);
  T.Undefined = false;
  try {
    if (!IETW_DS(g, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &T.Info)) {
      // Why, before the pending transfers are dropped (a jam while the
      // source fed the page).
      Lose(T, TWRC_FAILURE, SourceFailure(g));
      IETW_AbortAllPendingXfers(g);
      IETW_Log(name + " : not available!");
      return false;
    }
    const TW_IMAGEINFO& info = T.Info;
    if (g.TransferMode != tmFile && (info.PixelType > TWPT_RGB || info.Planar != 0 || info.Compression != TWCP_NONE))
      g.TransferMode = tmNative;
    if (info.ImageWidth < 0 || info.ImageLength < 0) {
      T.Undefined = true;
      return true;
    }
    if (info.ImageWidth < 1 || info.ImageLength < 1 || !AllocateTarget(T, info.ImageWidth, info.ImageLength, info)) {
      Lose(T, TWRC_FAILURE, "could not be taken (its size or format)");
      IETW_AbortAllPendingXfers(g);
      return false;
    }
    IETW_Log("  " + name + " : end");
    return true;
  } catch (...) {
    Lose(T, TWRC_FAILURE, "could not be taken");
    IETW_Log("  " + name + " : exception!");
    IETW_AbortAllPendingXfers(g);
    IETW_Log("  " + name + " : end");
    return false;
  }
}

// Takes a picture a native or file transfer delivered whole as the
// transfer's image; false for an empty one.
bool Adopt(TTransfer& T, TIEBitmap& Loaded) {
  if (Loaded.Width() <= 0 || Loaded.Height() <= 0) return false;
  if (T.Multi) {
    if (!T.Own) T.Own = std::make_unique<TIEBitmap>();
    T.Grec.fBitmap = T.Own.get();
  }
  T.Target()->Assign(&Loaded);
  T.Placed = true;
  return true;
}

// The image information again after a transfer of undefined size.
bool ReadInfoAgain(TTransfer& T) {
  TW_IMAGEINFO info{};
  if (!IETW_DS(T.Grec, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info)) return false;
  T.Info = info;
  return true;
}

void ProgressPercent(tgrec& g, int64_t Rows) {
  TProgressRec* p = g.Progress;
  if (!p || !p->fOnProgress) return;
  const double percent = std::clamp(static_cast<double>(Rows) * p->per1, 0.0, 100.0);
  p->fOnProgress(p->Sender, static_cast<int32_t>(percent));
}

bool AbortAsked(const tgrec& g) { return g.Progress && g.Progress->Aborting && g.Progress->Aborting->load(); }

// The answers that end an image the same way in every mechanism. Why says
// what went wrong on this side (nothing: the source's failure, whose
// condition it is asked for).
void CancelOrFail(TTransfer& T, TW_UINT16 rc, const std::string& Why = "") {
  tgrec& g = T.Grec;
  if (rc == TWRC_CANCEL) {
    T.Log("TWRC_CANCEL");
    Lose(T, rc, "was cancelled");
    g.breakmodalloop = true;
    g.nState = 7;
  } else {
    T.Log("TWRC_FAILURE");
    Lose(T, rc, Why.empty() ? SourceFailure(g) : "failed (" + Why + ")");
    T.Failed = true;
    g.nState = 6;
  }
  if (g.bHideUI) g.fAborting = true;
}

// An image of the acquisition arrived or was lost: the settings' error
// says which was lost first, why, and how many of how many arrived.
void CountImage(tgrec& g, const TTransfer& T) {
  if (T.Done) {
    ++g.pagesArrived;
  } else {
    ++g.pagesLost;
    g.pagelost = true;
    if (g.lossReport.empty()) {
      g.lossRc = T.LostRc == TWRC_SUCCESS ? TW_UINT16{TWRC_FAILURE} : T.LostRc;
      g.lossReport = "Page " + std::to_string(g.pagesArrived + g.pagesLost) + " " +
                     (T.Loss.empty() ? std::string("did not arrive whole") : T.Loss);
      IETW_Log(g.lossReport);
    }
  }
  if (g.pagesLost == 0 || !g.TWParams) return;
  const int32_t total = g.pagesArrived + g.pagesLost;
  g.TWParams->LastError = g.lossRc;
  g.TWParams->LastErrorStr = g.lossReport + ": " + std::to_string(g.pagesArrived) + " of " + std::to_string(total) +
                             (total == 1 ? " page" : " pages") + " arrived.";
}

// A strip kept until the size of its image is known.
struct TStoredStrip {
  TW_IMAGEMEMXFER Record{};
  std::vector<uint8_t> Bytes;
};

void BufferedTransfer(TTransfer& T) {
  tgrec& g = T.Grec;
  T.Log("buffered transfer mode");
  std::vector<TStoredStrip> stored;
  int64_t storedBytes = 0;
  if (!T.Multi && g.Progress && T.Info.ImageLength > 0) g.Progress->per1 = 100.0 / T.Info.ImageLength;
  TW_SETUPMEMXFER setup{};
  T.Log(IETW_DS(g, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) ? "DAT_SETUPMEMXFER Ok" : "DAT_SETUPMEMXFER FAILED!");
  uint64_t size = setup.Preferred ? setup.Preferred : std::max<uint64_t>(setup.MinBufSize, 64 * 1024);
  size = std::clamp(size, kMinBuffer, kMaxBuffer);
  TW_HANDLE handle = TWGlobalAlloc(size);
  auto* memory = static_cast<uint8_t*>(TWGlobalLock(handle));
  if (!memory) {
    TWGlobalFree(handle);
    CancelOrFail(T, TWRC_FAILURE, "no memory for the transfer buffer");
    return;
  }
  if (T.Multi && g.Progress && T.Info.ImageLength > 0) g.Progress->per1 = 100.0 / T.Info.ImageLength;
  const bool useHandle = g.TWParams && g.TWParams->UseMemoryHandle();
  bool first = true;
  int64_t yOrigin = 0;
  for (int64_t count = 0;; ++count) {
    if (count >= kMaxStrips) {
      CancelOrFail(T, TWRC_FAILURE, "the source sent too many strips");
      break;
    }
    TW_IMAGEMEMXFER x;
    std::memset(&x, 0xFF, sizeof x);
    x.Memory.Length = static_cast<TW_UINT32>(size);
    x.Memory.Flags = TWMF_APPOWNS | (useHandle ? TWMF_HANDLE : TWMF_POINTER);
    x.Memory.TheMem = useHandle ? handle : memory;
    const bool ok = IETW_DS(g, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    T.Log(ok ? "DAT_IMAGEMEMXFER Ok" : "DAT_IMAGEMEMXFER FAILED! (image terminated?)");
    const TW_UINT16 rc = g.rc;
    if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
      T.Log(rc == TWRC_SUCCESS ? "TWRC_SUCCESS begin" : "TWRC_XFERDONE begin");
      if (T.Multi && first) yOrigin = x.YOffset;
      first = false;
      const int64_t written = std::min<int64_t>(x.BytesWritten, static_cast<int64_t>(size));
      if (T.Undefined) {
        if (storedBytes + written > kMaxStoredBytes) {
          CancelOrFail(T, TWRC_FAILURE, "the image is too large");
          break;
        }
        TStoredStrip s;
        s.Record = x;
        s.Bytes.assign(memory, memory + std::max<int64_t>(written, 0));
        storedBytes += written;
        stored.push_back(std::move(s));
      } else {
        CopyBuffer(g, T.Target(), T.Info, x, memory, std::max<int64_t>(written, 0), yOrigin);
        T.Placed = true;
      }
      if (rc == TWRC_XFERDONE) {
        if (T.Multi) {
          if (!GetOneStringCapability(g, T.Caption, CAP_CAPTION)) T.Caption.clear();
        }
        g.nState = 7;
        if (T.Undefined) {
          // The size is known now; a source that still cannot tell it gets
          // the size its strips cover.
          int64_t w = 0, h = 0;
          for (const TStoredStrip& s : stored) {
            // Only the rows a strip carries count.
            const int64_t rows = s.Record.BytesPerRow
                                     ? std::min<int64_t>(s.Record.Rows, static_cast<int64_t>(s.Bytes.size()) /
                                                                            s.Record.BytesPerRow)
                                     : 0;
            if (rows <= 0) continue;
            w = std::max<int64_t>(w, int64_t{s.Record.XOffset} + s.Record.Columns);
            h = std::max<int64_t>(h, int64_t{s.Record.YOffset} - yOrigin + rows);
          }
          if (ReadInfoAgain(T) && T.Info.ImageWidth > 0 && T.Info.ImageLength > 0) {
            w = T.Info.ImageWidth;
            h = T.Info.ImageLength;
          }
          // The picture is made of the strips held: a size out of proportion
          // with them (a source claiming more than it sent) is refused.
          const bool proportionate = w > 0 && h > 0 && w <= kMaxImageBytes / h &&
                                     w * h <= storedBytes * 8 * 3 + (int64_t{1} << 20);
          if (proportionate && AllocateTarget(T, w, h, T.Info)) {
            for (const TStoredStrip& s : stored)
              CopyBuffer(g, T.Target(), T.Info, s.Record, s.Bytes.data(), static_cast<int64_t>(s.Bytes.size()),
                         yOrigin);
            T.Placed = true;
          }
          if (g.nState == 7 && IETW_DS(g, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &g.pendingXfers))
            g.nState = g.pendingXfers.Count != 0 ? 6 : 5;
        }
        // Done only when the image's pixels were placed.
        if (T.Placed) {
          g.transferdone = true;
          T.Done = true;
          if (!T.Multi && g.IOParams) g.IOParams->SetFileName("");
          // The last strip's progress too: an image that came in one strip
          // reports it all the same, so a batch can be stopped from the
          // progress event (before the next image) whatever the strips.
          ProgressPercent(g, static_cast<int64_t>(x.YOffset) - yOrigin + static_cast<int64_t>(x.Rows));
        }
        break;
      }
      T.Log("TWRC_SUCCESS or TWRC_XFERDONE end");
    } else if (rc == TWRC_CANCEL || rc == TWRC_FAILURE) {
      CancelOrFail(T, rc);
      break;
    }
    // The progress step.
    if (g.Progress) {
      const int64_t y = static_cast<int64_t>(x.YOffset) - yOrigin;
      ProgressPercent(g, y + static_cast<int64_t>(x.Rows));
      if (!T.Multi && AbortAsked(g)) {
        g.nState = 7;
        if (g.bHideUI) g.fAborting = true;
        break;
      }
    }
  }
  TWGlobalUnlock(handle);
  TWGlobalFree(handle);
}

// How a transfer that brings the picture whole (native or by file) ends:
// done only when the picture was placed.
void EndWholePicture(TTransfer& T, TW_UINT16 Rc) {
  tgrec& g = T.Grec;
  if (Rc == TWRC_XFERDONE) {
    g.nState = 7;
    if (T.Placed) g.transferdone = true;
    T.Done = T.Placed;
  } else if (Rc == TWRC_CANCEL || Rc == TWRC_FAILURE) {
    CancelOrFail(T, Rc);
  } else {
    g.nState = 6;
  }
}

void NativeTransfer(TTransfer& T) {
  tgrec& g = T.Grec;
  T.Log("Native transfer mode");
  TW_HANDLE dib = nullptr;
  IETW_DS(g, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
  const TW_UINT16 rc = g.rc;
  if (rc == TWRC_XFERDONE) {
    T.Log("TWRC_XFERDONE");
    if (T.Undefined) ReadInfoAgain(T);
    // The picture carries its own size: it is loaded also when the source
    // still cannot tell the size.
    const void* p = TWGlobalLock(dib);
    const int64_t size = static_cast<int64_t>(TWGlobalSize(dib));
    TIEBitmap loaded;
    if (p && size > 0 && IEDIBToBitmap(p, size, &loaded) > 0) Adopt(T, loaded);
    TWGlobalUnlock(dib);
  }
  EndWholePicture(T, rc);
  TWGlobalFree(dib);
}

struct TTempName {
  std::string File;
  std::string Reserved;  // the empty file that keeps the name ours, removed with it
};

TTempName TempName() {
  TTempName t;
  try {
    IEGetTempFileName(t.Reserved);
    t.File = ChangeFileExt(t.Reserved, ".bmp");
  } catch (...) {
    t.Reserved.clear();
  }
  if (t.File.empty() || t.File.size() > 254) {
    if (!t.Reserved.empty()) DeleteFile(t.Reserved);
    t.Reserved.clear();
    t.File = IETemporaryPath + "redaraztwain03.bmp";
    if (t.File.size() > 254) t.File = "redaraztwain03.bmp";
  }
  return t;
}

void FileTransfer(TTransfer& T) {
  tgrec& g = T.Grec;
  T.Log("File transfer mode");
  TW_SETUPFILEXFER setup{};
  IETW_DS(g, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup);
  const TTempName name = TempName();
  std::memset(setup.FileName, 0, sizeof setup.FileName);
  std::memcpy(setup.FileName, name.File.data(), std::min<size_t>(name.File.size(), sizeof setup.FileName - 1));
  if (setup.Format != TWFF_TIFF && setup.Format != TWFF_BMP && setup.Format != TWFF_JFIF && setup.Format != TWFF_PNG)
    setup.Format = TWFF_BMP;
  setup.VRefNum = 0;
  IETW_DS(g, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
  IETW_DS(g, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
  const TW_UINT16 rc = g.rc;
  if (rc == TWRC_XFERDONE) {
    T.Log("TWRC_XFERDONE");
    TIEBitmap loaded;
    try {
      auto io = TRedarAzIO::CreateFromBitmap(&loaded);
      io->LoadFromFileFormat(name.File, IEDetectFileFormat(name.File, false));
      if (!io->Aborting()) Adopt(T, loaded);
    } catch (const std::exception& e) {
      T.Log(std::string("the file could not be read: ") + e.what());
    }
  }
  EndWholePicture(T, rc);
  DeleteFile(name.File);
  if (!name.Reserved.empty()) DeleteFile(name.Reserved);
}

void Transfer(TTransfer& T) {
  switch (T.Grec.TransferMode) {
    case tmBuffered: BufferedTransfer(T); break;
    case tmFile: FileTransfer(T); break;
    default: NativeTransfer(T); break;
  }
}

// What an image's parameters say of its samples: 1 to 8 bits a pixel are
// one sample of that many bits, 24 three of 8; 16 and 48 bits are one and
// three samples of 16 bits when the bitmap keeps them (ie16g, ie48RGB), of
// 8 bits when it was converted.
void SetSampleParams(TIOParamsVals& P, int32_t BitsPerPixel, TIEPixelFormat Delivered) {
  if (BitsPerPixel >= 1 && BitsPerPixel <= 8) {
    P.SetBitsPerSample(BitsPerPixel);
    P.SetSamplesPerPixel(1);
  } else if (BitsPerPixel == 24) {
    P.SetBitsPerSample(8);
    P.SetSamplesPerPixel(3);
  } else if (BitsPerPixel == 16) {
    P.SetBitsPerSample(Delivered == ie16g ? 16 : 8);
    P.SetSamplesPerPixel(1);
  } else if (BitsPerPixel == 48) {
    P.SetBitsPerSample(Delivered == ie48RGB ? 16 : 8);
    P.SetSamplesPerPixel(3);
  }
}

void SetImageParams(TIOParamsVals& P, const TW_IMAGEINFO& Info, int32_t DpiX, int32_t DpiY, int32_t Width,
                    int32_t Height, TIEPixelFormat Delivered) {
  SetSampleParams(P, Info.BitsPerPixel, Delivered);
  P.SetDpiX(DpiX);
  P.SetDpiY(DpiY);
  P.SetWidth(Width);
  P.SetOriginalWidth(Width);
  P.SetHeight(Height);
  P.SetOriginalHeight(Height);
  P.FreeColorMap();
}

}  // namespace

TIEPixelFormat IETW_PixelFormatFor(int32_t BitsPerPixel, bool NativePixelFormat) {
  switch (BitsPerPixel) {
    case 1: return ie1g;
    case 8: return NativePixelFormat ? ie8g : ie24RGB;
    case 16: return NativePixelFormat ? ie16g : ie24RGB;
    case 24: return ie24RGB;
    case 48: return NativePixelFormat ? ie48RGB : ie24RGB;
    // Other depths have no pixel format of their own: refused when the
    // source's format is to be kept.
    default: return NativePixelFormat ? ienull : ie24RGB;
  }
}

void CopyBuffer(tgrec& grec, TIEBitmap* Bitmap, const TW_IMAGEINFO& Image, const TW_IMAGEMEMXFER& Strip,
                const uint8_t* Memory, int64_t Length, int64_t YOrigin) {
  IETW_Log("CopyBuffer compression=" + std::to_string(Strip.Compression) + " BytesPerRow=" +
           std::to_string(Strip.BytesPerRow) + " Columns=" + std::to_string(Strip.Columns) + " Rows=" +
           std::to_string(Strip.Rows) + " XOffset=" + std::to_string(Strip.XOffset) + " YOffset=" +
           std::to_string(Strip.YOffset) + " BytesWritten=" + std::to_string(Strip.BytesWritten));
  if (!Bitmap || !Memory || Length <= 0 || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  const int32_t bpp = Image.BitsPerPixel;
  const bool native = grec.NativePixelFormat;
  // What a row of the strip holds, and what a pixel becomes in the bitmap.
  int64_t srcPixelBits = 0, dstPixelBytes = 0;
  switch (bpp) {
    case 1: srcPixelBits = 1; break;
    case 8: srcPixelBits = 8, dstPixelBytes = native ? 1 : 3; break;
    case 16: srcPixelBits = 16, dstPixelBytes = native ? 2 : 3; break;
    case 24: srcPixelBits = 24, dstPixelBytes = 3; break;
    case 48: srcPixelBits = 48, dstPixelBytes = native ? 6 : 3; break;
    default: return;  // nothing is copied for other depths
  }
  // Never read past what the source wrote, nor write outside the bitmap.
  const int64_t available = std::min<int64_t>(Length, Strip.BytesWritten);
  const int64_t bytesPerRow = Strip.BytesPerRow;
  const int64_t x0 = Strip.XOffset;
  const int64_t y0 = static_cast<int64_t>(Strip.YOffset) - YOrigin;
  const int64_t width = Bitmap->Width(), height = Bitmap->Height(), rowLen = Bitmap->RowLen();
  if (x0 >= width || bytesPerRow <= 0) return;
  const int64_t columns = std::min<int64_t>(Strip.Columns, width - x0);
  if (columns <= 0) return;
  const int64_t srcRowBytes = (columns * srcPixelBits + 7) / 8;
  const int64_t dstEnd = bpp == 1 ? (x0 + columns + 7) / 8 : (x0 + columns) * dstPixelBytes;
  if (srcRowBytes > bytesPerRow || dstEnd > rowLen) return;
  const bool matches = bpp == 1 ? Bitmap->PixelFormat() == ie1g
                                : Bitmap->PixelFormat() == IETW_PixelFormatFor(bpp, native);
  if (!matches) return;
  // Rows above the bitmap are skipped at once: the time spent follows the
  // rows that land, never the count the source claims.
  for (int64_t i = std::max<int64_t>(0, -y0); i < static_cast<int64_t>(Strip.Rows); ++i) {
    const int64_t y = y0 + i;
    if (y >= height) break;
    // The row must lie whole in what the source wrote (checked before the
    // multiplication, which a far strip offset would overflow).
    const int64_t room = available - srcRowBytes;
    if (room < 0 || i > room / bytesPerRow) break;
    const int64_t at = i * bytesPerRow;
    const uint8_t* src = Memory + at;
    auto* dst = static_cast<uint8_t*>(Bitmap->GetScanLine(static_cast<int32_t>(y)));
    switch (bpp) {
      case 1: IECopyBitRun(dst, src, x0, 0, columns, srcRowBytes); break;
      case 8:
        if (native) {
          std::memcpy(dst + x0, src, static_cast<size_t>(columns));
        } else {
          for (int64_t x = 0; x < columns; ++x) std::memset(dst + 3 * (x0 + x), src[x], 3);
        }
        break;
      case 16:
        if (native) {
          std::memcpy(dst + 2 * x0, src, static_cast<size_t>(2 * columns));
        } else {
          for (int64_t x = 0; x < columns; ++x) {
            uint16_t v;
            std::memcpy(&v, src + 2 * x, 2);
            std::memset(dst + 3 * (x0 + x), v >> 8, 3);
          }
        }
        break;
      case 24:
        for (int64_t x = 0; x < columns; ++x) {
          uint8_t* d = dst + 3 * (x0 + x);
          d[0] = src[3 * x + 2];
          d[1] = src[3 * x + 1];
          d[2] = src[3 * x];
        }
        break;
      case 48:
        if (native) {
          std::memcpy(dst + 6 * x0, src, static_cast<size_t>(6 * columns));
        } else {
          for (int64_t x = 0; x < columns; ++x) {
            uint16_t rgb[3];
            std::memcpy(rgb, src + 6 * x, 6);
            uint8_t* d = dst + 3 * (x0 + x);
            d[0] = static_cast<uint8_t>(rgb[2] >> 8);
            d[1] = static_cast<uint8_t>(rgb[1] >> 8);
            d[2] = static_cast<uint8_t>(rgb[0] >> 8);
          }
        }
        break;
      default: break;
    }
  }
  IETW_Log("CopyBuffer : Ok");
}

std::string IETW_TempFileName() {
  const TTempName t = TempName();
  if (!t.Reserved.empty()) DeleteFile(t.Reserved);
  return t.File;
}

void IETW_XferReady(tgrec& grec) {
  IETW_Log("IETW_XferReady");
  TTransfer t(grec, false);
  TIEBitmap work;  // the caller's bitmap changes only when the whole image arrived
  TIEBitmap* target = grec.fBitmap;
  t.Bitmap = &work;
  grec.fBitmap = &work;
  if (!ReadImageInfo(t)) {
    grec.fAborting = true;
    IETW_Log("IETW_XferReady : ABORTED, image info not available!");
    grec.fBitmap = target;
    CountImage(grec, t);
    return;
  }
  const TW_IMAGEINFO before = t.Info;
  grec.transferdone = false;
  Transfer(t);
  grec.fBitmap = target;
  t.Done = t.Placed && grec.transferdone;
  CountImage(grec, t);
  if (t.Done) {
    if (work.PixelFormat() == ie1g && grec.BWToInvert) IEInvertBitmapBits(&work);
    if (target) target->Assign(&work);
    if (grec.IOParams) {
      const TW_IMAGEINFO& info = t.Undefined ? t.Info : before;
      SetImageParams(*grec.IOParams, info, RoundDpi(info.XResolution), RoundDpi(info.YResolution), work.Width(),
                     work.Height(), work.PixelFormat());
    }
  }
  grec.breakmodalloop = true;
  IETW_AbortAllPendingXfers(grec);
  IETW_Log("  IETW_XferReady : end");
}

void IETW_XferReadyMulti(tgrec& grec) {
  IETW_Log("IETW_XferReadyMulti");
  int32_t failuresInARow = 0;
  for (int64_t images = 0;; ++images) {
    IETW_Log("  IETW_XferReadyMulti : getting another image");
    if (AbortAsked(grec) || images >= kMaxStrips) {
      IETW_Log("IETW_XferReadyMulti, ending : Aborting = true!");
      grec.nState = 5;
      IETW_AbortAllPendingXfers(grec);
      break;
    }
    TTransfer t(grec, true);
    grec.fBitmap = nullptr;
    if (!ReadImageInfo(t)) {
      IETW_Log("IETW_XferReadyMulti, ending : ABORTED, image info not available!");
      grec.nState = 5;
      grec.fAborting = true;
      // The source had an image pending: it is lost, and said so.
      CountImage(grec, t);
      if (grec.MultiCallBack) {
        TObject* none = nullptr;
        grec.MultiCallBack(nullptr, none, 0, 0);
      }
      break;
    }
    Transfer(t);
    // An image that failed, was cancelled or never arrived whole reaches
    // the callback without a bitmap (so nothing is stored for it), and the
    // acquisition reports the loss.
    if (!t.Done) t.Log("the image did not arrive");
    CountImage(grec, t);
    TIEBitmap* bitmap = t.Done ? t.Own.get() : nullptr;
    if (bitmap && bitmap->PixelFormat() == ie1g && grec.BWToInvert) IEInvertBitmapBits(bitmap);
    const int32_t dpiX = RoundDpi(t.Info.XResolution), dpiY = RoundDpi(t.Info.YResolution);
    // Each image starts with no parameters object of its own: only the one
    // the callback names receives this image's parameters.
    TObject* params = nullptr;
    if (grec.MultiCallBack) grec.MultiCallBack(bitmap, params, dpiX, dpiY);
    // Parameters describe an image that arrived; a lost one's go nowhere.
    if (auto* p = bitmap ? dynamic_cast<TIOParamsVals*>(params) : nullptr) {
      SetImageParams(*p, t.Info, dpiX, dpiY, bitmap->Width(), bitmap->Height(), bitmap->PixelFormat());
      p->SetFileName(t.Caption);
    }
    t.Own.reset();
    grec.fBitmap = nullptr;
    if (grec.nState == 7 && IETW_DS(grec, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &grec.pendingXfers))
      grec.nState = grec.pendingXfers.Count != 0 ? 6 : 5;
    // A failed image leaves the source at state 6 with it pending: ending
    // its transfer drops it, and the batch goes on when the source has
    // more (a feeder's next page). A source that refuses, or fails image
    // after image, ends the batch.
    bool more = grec.nState == 6;
    if (t.Failed) {
      ++failuresInARow;
      more = more && failuresInARow < kMaxFailuresInARow &&
             IETW_DS(grec, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &grec.pendingXfers);
      if (more) {
        grec.nState = grec.pendingXfers.Count != 0 ? 6 : 5;
        more = grec.nState == 6;
      }
    } else {
      failuresInARow = 0;
    }
    if (!more) {
      grec.breakmodalloop = true;
      IETW_AbortAllPendingXfers(grec);
      IETW_Log("  IETW_XferReadyMulti : end");
      break;
    }
  }
}

bool IETW_Acquire(TIEBitmap* Bitmap, bool Multi, TIETwainParams* TWParams, const TIEMultiCallBack& MultiCallBack,
                  TIOParamsVals* IOParams, TProgressRec* Progress, TIETwainShared* TwainShared, HWND Parent,
                  bool NativePixelFormat) {
  if (!TWParams) return false;
  // The cache and the source list are read first, each in a conversation of
  // its own, so none starts while this one holds the source.
  TWParams->CheckCapabilities();
  TWParams->FillSourceListData();
  tgrec grec;
  IETW_InitGrec(grec);
  grec.NativePixelFormat = NativePixelFormat;
  grec.callwnd = Parent;
  grec.PTwainShared = TwainShared;
  grec.modal = true;
  grec.transferdone = false;
  grec.bHideUI = !TWParams->VisibleDialog();
  grec.uionly = TWParams->ShowSettingsOnly();
  grec.gmulti = Multi;
  grec.TWParams = TWParams;
  grec.IOParams = Multi ? nullptr : IOParams;
  grec.fBitmap = Multi ? nullptr : Bitmap;
  grec.MultiCallBack = MultiCallBack;
  grec.Progress = Progress;
  IETW_Log("IETW_Acquire");
  if (TWParams->CompatibilityMode()) TWParams->SetFileTransfer(true);
  grec.TransferMode = TWParams->FileTransfer() ? tmFile : TWParams->BufferedTransfer() ? tmBuffered : tmNative;
  IETW_SetAppIdentity(grec);
  IETW_ClearError(grec);
  grec.proxywnd = CreateProxyWindow(grec);

  bool ready = IETW_LoadSourceManager(grec);
  if (ready && !IETW_OpenSourceManager(grec, grec.proxywnd)) {
    IETW_UnloadSourceManager(grec, false);
    ready = false;
  }
  if (ready && !IETW_OpenSource(grec)) {
    IETW_CloseSourceManager(grec, grec.proxywnd);
    IETW_UnloadSourceManager(grec, false);
    ready = false;
  }
  if (ready) {
    IETW_SetCapabilities(grec);
    if (!IETW_EnableSource(grec, grec.proxywnd)) {
      IETW_CloseSource(grec);
      IETW_CloseSourceManager(grec, grec.proxywnd);
      IETW_UnloadSourceManager(grec, false);
      ready = false;
    }
  }
  if (ready) {
    TWinControl* proxy = TWinControl::FindControl(grec.proxywnd);
    if (proxy) proxy->SetEnabled(false);
    IETW_AttachProxyWindow(grec.proxywnd, &grec);
    try {
      IETW_ModalEventLoop(grec);
    } catch (...) {
    }
    IETW_AttachProxyWindow(grec.proxywnd, nullptr);
    if ((proxy = TWinControl::FindControl(grec.proxywnd))) proxy->SetEnabled(true);
    IETW_EndTransfers(grec);
    IETW_DisableSource(grec);
    IETW_CloseSource(grec);
    IETW_CloseSourceManager(grec, grec.proxywnd);
    IETW_UnloadSourceManager(grec, false);
  }
  // A batch that lost an image is no success, whatever else arrived.
  const bool result = ready && grec.transferdone && !grec.pagelost;
  if (result) IETW_ClearErrorOfSuccess(grec);
  IETW_Log("  IETW_Acquire : end");
  IETW_EnableTaskWindows(grec);
  IETW_ActivateWindow(grec.actwnd);
  return result;
}

}  // namespace ie
