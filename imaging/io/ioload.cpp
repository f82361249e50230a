// Loading: the load dispatchers of TRedarAzIO, the per-format load entry
// points (one rule each, ioentry_p.h) and the load frame they share, the
// parameter-only reads.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/gifcompose.h"
#include "imaging/io/imagelimits.h"
#include "imaging/io/iolayers.h"
#include "imaging/io/ioentry_p.h"
#include "imaging/io/iometafile.h"
#include "imaging/io/objectloads.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelhash.h"
#include "imaging/model/iostreams.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/colors.h"

namespace ie {

namespace {

// Files are read through a 64 KiB buffer.
constexpr int32_t kLoadBuffer = 65536;
// Parameter reads read through 8 KiB.
constexpr int32_t kParamsBuffer = 8192;

constexpr TIELoadRule kLoadJpeg{ioJPEG, ilHeaderAlways, iehJFIF};
constexpr TIELoadRule kLoadPNG{ioPNG, ilPNGBackground, iehJFIF};
constexpr TIELoadRule kLoadTGA{ioTGA, 0, iehJFIF};
constexpr TIELoadRule kLoadICO{ioICO, ilWrapper | ilAbortingFirst, iehJFIF};
constexpr TIELoadRule kLoadCUR{ioCUR, ilWrapper | ilAbortingFirst, iehJFIF};
constexpr TIELoadRule kLoadPXM{ioPXM, ilNoViewDPI, iehJFIF};
constexpr TIELoadRule kLoadWBMP{ioWBMP, ilNoAdjustDPI | ilNoViewDPI, iehJFIF};
constexpr TIELoadRule kLoadDICOM{ioDICOM, ilNoEnsureDPI | ilNoAdjustDPI | ilNoViewDPI, iehJFIF};
constexpr TIELoadRule kLoadPCX{ioPCX, ilWrapper | ilHeaderOnRequest, iehPCX2};
constexpr TIELoadRule kLoadTIFF{ioTIFF, ilWrapper | ilHeaderOnRequest | ilRetInt, iehTIFF};
constexpr TIELoadRule kLoadGIF{ioGIF, ilWrapper | ilRetInt, iehJFIF};
constexpr TIELoadRule kLoadDCX{ioDCX, ilWrapper, iehJFIF};
constexpr TIELoadRule kLoadBMP{ioBMP, ilWrapper, iehJFIF};
constexpr TIELoadRule kLoadJP2{ioJP2, ilWrapper | ilAbortingFirst, iehJFIF};
constexpr TIELoadRule kLoadJ2K{ioJ2K, ilWrapper | ilAbortingFirst, iehJFIF};
constexpr TIELoadRule kLoadRAW{ioRAW, ilWrapper, iehJFIF};
constexpr TIELoadRule kLoadBMPRAW{ioBMPRAW, ilWrapper | ilNoEnsureDPI | ilNoAdjustDPI | ilNoViewDPI | ilKeepImage,
                                  iehJFIF};
constexpr TIELoadRule kLoadPSD{ioPSD, ilWrapper, iehJFIF};
constexpr TIELoadRule kLoadHDP{ioHDP, ilWrapper, iehJFIF};

const TIELoadRule* const kLoadRules[] = {
    &kLoadJpeg, &kLoadPNG, &kLoadTGA, &kLoadICO, &kLoadCUR, &kLoadPXM, &kLoadWBMP,   &kLoadDICOM, &kLoadPCX, &kLoadTIFF,
    &kLoadGIF,  &kLoadDCX, &kLoadBMP, &kLoadJP2, &kLoadJ2K, &kLoadRAW, &kLoadBMPRAW, &kLoadPSD,   &kLoadHDP};

// The load rule of a file-type id, or nullptr (no entry point of its own).
const TIELoadRule* LoadRuleOf(int32_t FileType) {
  for (const TIELoadRule* r : kLoadRules)
    if (r->FileType == FileType) return r;
  return nullptr;
}

// Which ids each load dispatcher hands to an entry point of its own.
enum TLoadDispatcher { ldFile, ldFileFormat, ldStream, ldStreamFormat };

const TIELoadRule* DispatchRule(TLoadDispatcher D, int32_t FileType) {
  if (FileType == ioBMPRAW && (D == ldFile || D == ldStream)) return nullptr;
  if (FileType == ioWBMP && D == ldStream) return nullptr;
  return LoadRuleOf(FileType);
}

bool IsMetafile(int32_t FileType) { return FileType == ioWMF || FileType == ioEMF; }
bool IsObjects(int32_t FileType) { return FileType >= ioIEV && FileType <= ioALL; }

// The file a load reads, known to the load's report while the load runs
// (the innermost on this thread): a read of it that failed is the load's
// failure and its reason, whatever the reader made of the error (a reader
// may take any exception for damaged data). A file the load opens itself
// (TLoadFile) and a file stream the caller gives it are watched alike.
thread_local const THandleStream* tLoadFile = nullptr;

class TLoadWatch {
 public:
  explicit TLoadWatch(const THandleStream* File) : fOuter(tLoadFile), fFile(File) {
    if (fFile != nullptr) tLoadFile = fFile;
  }
  ~TLoadWatch() {
    if (fFile != nullptr && tLoadFile == fFile) tLoadFile = fOuter;
  }
  TLoadWatch(const TLoadWatch&) = delete;
  TLoadWatch& operator=(const TLoadWatch&) = delete;

 private:
  const THandleStream* fOuter;
  const THandleStream* fFile;
};

class TLoadFile final : public TIEWideFileStream {
 public:
  explicit TLoadFile(const std::string& FileName)
      : TIEWideFileStream(FileName, fmOpenRead | fmShareDenyWrite), fWatch(this) {}

 private:
  TLoadWatch fWatch;
};

std::unique_ptr<TIEWideFileStream> OpenForReading(const std::string& FileName) {
  return std::make_unique<TLoadFile>(FileName);
}

// Copies the Size bytes at the stream's position into a memory stream, so a
// reader cannot go past them.
std::unique_ptr<TMemoryStream> Window(TStream* Stream, int64_t Size) {
  auto m = std::make_unique<TMemoryStream>();
  if (Size > 0) IECopyStream(m.get(), Stream, Size);
  m->SetPosition(0);
  return m;
}

}  // namespace

plat::THook<void(TRedarAzIO&, const std::string&, int32_t)> IELoadObjectsFileHook("TRedarAzIO.LoadObjectsFile");
plat::THook<void(TRedarAzIO&, TStream*, int32_t)> IELoadObjectsStreamHook("TRedarAzIO.LoadObjectsStream");

// --- The load's message -----------------------------------------------------------------

namespace {

// "Cannot load "<file>". <Reason>." as the writers' errors name their file.
std::string LoadMessage(const std::string& Name, const std::string& Reason) {
  // An address is shown as it is, not as a file of the current folder.
  const std::string shown = IEGetURLTypeA(Name) != 0 ? Name : ExpandFileName(Name);
  std::string m = Name.empty() ? std::string("Cannot load the image.") : "Cannot load \"" + shown + "\".";
  if (!Reason.empty()) {
    m += " " + Reason;
    if (m.back() != '.') m += '.';
  }
  return m;
}

// Why the parameters of a format are not read: no format of that id, or
// one without a reader ("the data are of no format" for id 0, nothing
// recognised).
std::string NoReaderReason(int32_t FileType) {
  if (FileType == 0) return "The data are of no file format this build reads";
  const TIEFileFormatInfo* e = IEFileFormatByType(FileType);
  if (e == nullptr) return "No file format has the id " + std::to_string(FileType);
  return "The " + e->FullName + " format is not read in this build";
}

// What a reader that says nothing of its own failed on.
std::string FormatReason(int32_t FileType) {
  const TIEFileFormatInfo* e = IEFileFormatByType(FileType);
  return "The " + (e ? e->FullName : std::string("image")) +
         " data could not be read: damaged, cut short, or of a kind this build does not read";
}

}  // namespace

std::unique_ptr<TIEWideFileStream> TRedarAzIO::OpenForLoad(const std::string& FileName) {
  try {
    return OpenForReading(FileName);
  } catch (const std::exception& e) {
    FailFromException(e);  // the error names the file and the cause

  }
}

void TRedarAzIO::BeginLoadReport() {
  fLoadReason.clear();
  SetLoadError("");
  fGIFLoadedFrame = TGIFLoadedFrame{};
}

void TRedarAzIO::EndLoadReport(int32_t FileType, const std::string& Name) {
  if (tLoadFile != nullptr && !tLoadFile->ReadFailure().empty()) {
    SetAborting(true);
    fLoadReason = tLoadFile->ReadFailure();
  }
  SetLoadError(Aborting() ? LoadMessage(Name, fLoadReason.empty() ? FormatReason(FileType) : MemoryWording(fLoadReason))
                          : "");
  // What a failed load leaves in the record is not the file's metadata: an
  // injection of it would strip the target.
  if (Aborting()) fParams->SetMetadataUnread(LoadError());
}

void TRedarAzIO::FailLoad(const std::string& Name, const std::string& Reason) {
  SetAborting(true);
  SetLoadError(LoadMessage(Name, Reason));
}

// The codecs' own words for memory they could not have (libjpeg's
// "Insufficient memory", libpng's structures that could not be made) are
// no damaged data: the load says "Out of memory".
std::string TRedarAzIO::MemoryWording(const std::string& Reason) {
  for (const char* words : {"Insufficient memory", "Error on creating PNG", "Out of memory", "out of memory",
                            "std::bad_alloc"})
    if (Reason.find(words) != std::string::npos) return msg::OutOfMemory;
  return Reason;
}

void TRedarAzIO::FailFromException(const std::exception& E) {
  SetAborting(true);
  SetLoadError(plat::ExceptionText(E));
  // The record holds no file's metadata after a failed load.
  fParams->SetMetadataUnread(LoadError());
  plat::RethrowAsOwn();
}

void TRedarAzIO::SetLoadError(const std::string& Message) {
  std::lock_guard<std::mutex> lock(fLoadErrorLock);
  fLoadError = Message;
}

std::string TRedarAzIO::LoadError() const {
  std::lock_guard<std::mutex> lock(fLoadErrorLock);
  return fLoadError;
}

// --- The load frame ---------------------------------------------------------------------

int32_t TRedarAzIO::Decode(const TIELoadRule& Rule, TStream* Stream, bool IsFile, bool Headers) {
  if (Rule.FileType == ioGIF) return DecodeGIF(Stream);
  if (Rule.FileType == ioPSD && IELayersCodec(ioPSD) != nullptr) return DecodePSD(Stream);
  TStream* source = Stream;
  std::unique_ptr<TMemoryStream> window;
  int64_t endPos = -1;
  if (Headers && Rule.Header == iehPCX2) {
    // The reader may take only the PCX data the header announces.
    TIEPCXStreamData data;
    if (!IEPCXStreamData(Stream, true, data)) {
      fLoadReason = "The stream holds no PCX stream header";
      SetAborting(true);
      return 0;
    }
    endPos = data.EndPos;
    if (data.BlockSize < Stream->Size() - Stream->Position()) {
      window = Window(Stream, data.BlockSize);
      source = window.get();
    }
  } else if (Headers) {
    int32_t length = 0;
    if (IEReadStreamHeader(Stream, Rule.Header, length)) {
      endPos = Stream->Position() + length;
    } else if (Rule.Header == iehTIFF) {
      fLoadReason = "The stream holds no TIFF stream header";
      SetAborting(true);
      return 0;
    }
  }
  if ((Rule.Flags & ilPNGBackground) && IsFile) fParams->SetPNG_Background(IEColorToRGB(Background()));
  if (!(Rule.Flags & ilKeepImage)) fIEBitmap->RemoveAlphaChannel(false, static_cast<TColor>(0xFFFFFF));
  TProgressRec progress = MakeProgressRec();
  IEFormatRead(Rule.FileType, source, fIEBitmap, *fParams, progress, false);
  if (endPos >= 0) Stream->SetPosition(endPos);
  if (!(Rule.Flags & ilNoEnsureDPI)) EnsureDPI();
  if (!(Rule.Flags & ilNoAdjustDPI) && fAutoAdjustDPI) AdjustDPI();
  if (Rule.Flags & ilPNGBackground) SetBackground(IERGBToColor(fParams->PNG_Background()));
  fParams->SetFileName("");
  fParams->SetFileType(Rule.FileType);
  if (!(Rule.Flags & ilNoViewDPI)) UpdateViewDPI();
  Update();
  return Rule.FileType == ioTIFF ? fParams->TIFF_ImageCount() : 0;
}

int32_t TRedarAzIO::RunLoad(const TIELoadRule& Rule, TStream* Stream, const std::string* FileName, bool Headers) {
  BeginLoadReport();
  // Camera files may be registered to another format (a plug-in) under the
  // extension "RAW".
  if (Rule.FileType == ioRAW && Stream) {
    const int32_t id = IEFileTypeOfExtension("RAW");
    if (id != ioRAW) {
      LoadFromStreamFormat(Stream, id);
      return 0;
    }
  }
  // Without a stream (a full file member) the file is opened in the frame,
  // and Aborting stays set when it cannot be.
  SetAborting(Stream == nullptr);
  const std::string name = FileName ? *FileName : std::string();
  if (!PrepareBitmap()) {
    FailLoad(name, "There is no image to load into");
    DoFinishWork();
    return 0;
  }
  return Finishing(this, [&]() -> int32_t {
    try {
      const TLoadWatch watch(IEUnfailedFileOf(Stream));
      fParams->ResetInfo();
      std::unique_ptr<TIEWideFileStream> file;
      std::unique_ptr<TIEBufferedReadStream> buffered;
      if (!Stream) {
        file = OpenForReading(*FileName);
        buffered = std::make_unique<TIEBufferedReadStream>(file.get(), kLoadBuffer, true);
        Stream = buffered.get();
      }
      SetAborting(false);
      const int32_t n = Decode(Rule, Stream, FileName != nullptr, Headers);
      if (FileName) fParams->SetFileName(*FileName);
      // A composed frame is known by the file it came from.
      if (fGIFLoadedFrame.Index >= 0 && FileName) fGIFLoadedFrame.FileName = ExpandFileName(*FileName);
      EndLoadReport(Rule.FileType, name);
      return n;
    } catch (const std::exception& e) {
      FailFromException(e);

    }
  });
}

int32_t TRedarAzIO::LoadFileEntry(const TIELoadRule& Rule, const std::string& FileName) {
  return MemoryFailsTheLoad([&]() -> int32_t {
    const TIEIOMethodTypes kind = (Rule.Flags & ilRetInt) ? ieLoadSaveFileRetInt : ieLoadSaveFile1;
    if (TryAsync(kind, [this, &Rule, FileName] { LoadFileEntry(Rule, FileName); })) return -1;
    if (!(Rule.Flags & ilWrapper)) return RunLoad(Rule, nullptr, &FileName, false);
    if (Rule.Flags & ilAbortingFirst) SetAborting(true);
    const std::unique_ptr<TIEWideFileStream> file = OpenForLoad(FileName);
    TIEBufferedReadStream buffered(file.get(), kLoadBuffer, true);
    return RunLoad(Rule, &buffered, &FileName, false);
  });
}

int32_t TRedarAzIO::LoadStreamEntry(const TIELoadRule& Rule, TStream* Stream) {
  return MemoryFailsTheLoad([&]() -> int32_t {
    const TIEIOMethodTypes kind = (Rule.Flags & ilRetInt) ? ieLoadSaveStreamRetInt : ieLoadSaveStream;
    if (TryAsync(kind, [this, &Rule, Stream] { LoadStreamEntry(Rule, Stream); })) return -1;
    const bool headers = (Rule.Flags & ilHeaderAlways) || ((Rule.Flags & ilHeaderOnRequest) && fStreamHeaders);
    return RunLoad(Rule, Stream, nullptr, headers);
  });
}

// --- GIF frame composition --------------------------------------------------------------

// The state after composing frame Next - 1 of a file: the composer with what
// the disposal of that frame needs, the frame reader that knows where frame
// Next begins, and a hash of the canvas that the load left as the working
// image. A later load of a frame at or after Next of the same file into the
// same working image, still holding that canvas unchanged, goes on from
// there, so reading an animation's frames one after the other decodes each
// frame once and keeps no second screen-sized buffer. The file is taken as
// the same when the stream from its position has the same length, the same
// bytes in its first and last 16 KiB and at every MiB, and the same LZW
// decoder is in effect.
struct TRedarAzIO::TGIFResume {
  int64_t Length = 0;
  uint64_t Fingerprint = 0;
  TGIFLZWDecompFunc Decoder = nullptr;
  int32_t Next = 0, Count = 0;
  std::unique_ptr<TIEFrameReader> Reader;
  TIEGIFComposer Composer;
  const TIEBitmap* Image = nullptr;
  int32_t Width = 0, Height = 0;
  uint64_t CanvasHash = 0;
};

namespace {

// The sample of the stream's bytes from its position that identifies a file
// (the position is kept).
uint64_t GIFFingerprint(TStream* Stream) {
  const int64_t start = Stream->Position(), length = Stream->Size() - start;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(length);
  std::vector<uint8_t> buf;
  auto take = [&](int64_t At, int64_t N) {
    N = std::min(N, length - At);
    if (N <= 0) return;
    buf.resize(static_cast<size_t>(N));
    Stream->SetPosition(start + At);
    const int64_t got = std::max<int64_t>(0, Stream->Read(buf.data(), N));
    for (int64_t i = 0; i < got; ++i) h = (h ^ buf[static_cast<size_t>(i)]) * 0x100000001B3ull;
    h ^= static_cast<uint64_t>(At) * 0xFF51AFD7ED558CCDull;
  };
  constexpr int64_t kEnds = 16384, kStep = int64_t{1} << 20;
  take(0, kEnds);
  for (int64_t at = kEnds; at < length - kEnds; at += kStep) take(at, 8);
  take(std::max<int64_t>(kEnds, length - kEnds), kEnds);
  Stream->SetPosition(start);
  return h;
}

// Bits a pixel of the logical screen costs at the peak of a GIF load: the
// 24-bit canvas and its alpha channel, and while the composed picture is
// converted back to the frames' format (bilevel, or palette with native
// formats) the converted pixels too.
int64_t GIFComposeBits(TIEPixelFormat FramePF) {
  return 32 + (FramePF != ienull && FramePF != ie24RGB ? IEBitsPerPixel[FramePF] : 0);
}

}  // namespace

// Frames are composed on the working image itself, each on the one before
// (the canvas is the only screen-sized buffer besides the copy kept to go on
// from); a frame disposed to the previous state keeps a copy of the
// rectangle it covers, not of the screen. The frames are read in rising
// order, so each is walked past and decoded once.
int32_t TRedarAzIO::DecodeGIF(TStream* Stream) {
  const int32_t wanted = fParams->GIF_ImageIndex();
  // Frames before the wanted one report no progress.
  TProgressRec progress = MakeProgressRec(wanted <= 0);
  const int64_t length = Stream->Size() - Stream->Position();
  const uint64_t fingerprint = GIFFingerprint(Stream);
  const TGIFLZWDecompFunc decoder = fParams->GIF_LZWDecompFunc() ? fParams->GIF_LZWDecompFunc() : IEGIFLZWDecoderHook;
  std::shared_ptr<TGIFResume> resume = std::move(fGIFResume);
  TIEBitmap* canvas = nullptr;
  int32_t first = 0;
  if (resume && resume->Length == length && resume->Fingerprint == fingerprint && resume->Decoder == decoder &&
      resume->Next <= wanted && wanted < resume->Count && resume->Image == fIEBitmap &&
      fIEBitmap->PixelFormat() == ie24RGB && fIEBitmap->HasAlphaChannel() && fIEBitmap->Width() == resume->Width &&
      fIEBitmap->Height() == resume->Height && IEPixelsHash(fIEBitmap) == resume->CanvasHash) {
    resume->Reader->Rebind(Stream);
    canvas = fIEBitmap;
    first = resume->Next;
  } else {
    resume = std::make_shared<TGIFResume>();
    resume->Length = length;
    resume->Fingerprint = fingerprint;
    resume->Decoder = decoder;
    resume->Reader = IEFormatOpenFrames(ioGIF, Stream);
  }
  TIEFrameReader* frames = resume->Reader.get();
  TIEGIFComposer& composer = resume->Composer;
  TIEPixelFormat framePF = ienull;
  int32_t count = 0, last = first - 1;
  for (int32_t k = first;; ++k) {
    auto frame = std::make_unique<TIEBitmap>();
    fParams->SetImageIndex(k);
    // Every read collects the comments of the whole file: keep one set.
    if (k > 0) fParams->GIF_Comments()->Clear();
    frames->Read(frame.get(), *fParams, progress, false);
    count = fParams->GIF_ImageCount();
    framePF = frame->PixelFormat();
    EnsureDPI();
    const int32_t fw = frame->Width(), fh = frame->Height();
    if (count < 2 || fw <= 0 || fh <= 0) {
      // A single frame (or a frame that did not decode) is not composed.
      if (count >= 1 && !canvas && !Aborting()) fIEBitmap->Assign(frame.get());
    } else {
      const int32_t w = std::max(fParams->GIF_WinWidth(), fw);
      const int32_t h = std::max(fParams->GIF_WinHeight(), fh);
      const double background = IERGBToColor(fParams->GIF_Background());
      if (!canvas) {
        // The logical screen is an image like any other: beyond the size
        // limit (colour and alpha, and the frames' format the composed
        // picture is converted to while the canvas still exists) it is
        // refused before anything is made.
        if (!IECodecSizeOK(w, h, GIFComposeBits(framePF)) || !fIEBitmap->Allocate(w, h, ie24RGB)) {
          fLoadReason = "The logical screen of " + std::to_string(w) + " x " + std::to_string(h) +
                        " pixels is larger than the image size limit";
          SetAborting(true);
          break;
        }
        canvas = fIEBitmap;
        canvas->Fill(background);
        canvas->AlphaChannel()->Fill(0);
      } else if (canvas->Width() < w || canvas->Height() < h) {
        if (!IECodecSizeOK(std::max(w, canvas->Width()), std::max(h, canvas->Height()), GIFComposeBits(framePF))) {
          fLoadReason = "A frame reaches beyond the image size limit";
          SetAborting(true);
          break;
        }
        canvas->Resize(std::max(w, canvas->Width()), std::max(h, canvas->Height()), background, 255, iehLeft, ievTop);
      }
      if (k == wanted) {
        fGIFLoadedFrame.Index = k;
        fGIFLoadedFrame.X = fParams->GIF_XPos();
        fGIFLoadedFrame.Y = fParams->GIF_YPos();
        fGIFLoadedFrame.Width = fw;
        fGIFLoadedFrame.Height = fh;
        fGIFLoadedFrame.Action = fParams->GIF_Action();
        if (frame->HasAlphaChannel() && !frame->AlphaChannel()->Full()) {
          fGIFLoadedFrame.Mask = std::make_shared<TIEBitmap>();
          fGIFLoadedFrame.Mask->Assign(frame->AlphaChannel());
        }
      }
      composer.Draw(canvas, frame.get(), fParams->GIF_XPos(), fParams->GIF_YPos(), fParams->GIF_Action(), background);
      // The parameters now describe the composed frame.
      fParams->SetGIF_Action(ioGIF_DrawBackground);
      fParams->SetGIF_XPos(0);
      fParams->SetGIF_YPos(0);
      last = k;
    }
    if (Aborting()) break;
    if (progress.fOnProgress && count > 0) progress.fOnProgress(this, static_cast<int32_t>(int64_t{k} * 100 / count));
    if (k + 1 >= count || k == wanted) break;
  }
  // What the next load of a later frame goes on from (not after a
  // conversion that leaves no 24-bit canvas).
  if (canvas && !Aborting() && count >= 2 && last >= first && (framePF == ie24RGB || framePF == ienull)) {
    resume->Next = last + 1;
    resume->Count = count;
    resume->Image = canvas;
    resume->Width = canvas->Width();
    resume->Height = canvas->Height();
    resume->CanvasHash = IEPixelsHash(canvas);
    fGIFResume = std::move(resume);
  }
  // A composed picture takes the frames' pixel format back (bilevel or, with
  // native formats, palette frames).
  if (canvas && framePF != ienull && framePF != ie24RGB && canvas->PixelFormat() != framePF) {
    if (IECodecSizeOK(canvas->Width(), canvas->Height(), GIFComposeBits(framePF))) {
      canvas->SetPixelFormat(framePF);
    } else {
      fLoadReason = "The composed picture cannot be converted to the frames' format within the image size limit";
      SetAborting(true);
    }
  }
  if (canvas && !Aborting() && fGIFLoadedFrame.Index == wanted) {
    fGIFLoadedFrame.ScreenWidth = canvas->Width();
    fGIFLoadedFrame.ScreenHeight = canvas->Height();
    if (fGIFLoadedFrame.Mask) fGIFLoadedFrame.Hash = IEPixelsHash(canvas);
  } else {
    fGIFLoadedFrame = TGIFLoadedFrame{};
  }
  fParams->SetImageIndex(wanted);
  if (fAutoAdjustDPI) AdjustDPI();
  SetBackground(IERGBToColor(fParams->GIF_FlagTranspColor() ? fParams->GIF_TranspColor() : fParams->GIF_Background()));
  fParams->SetFileType(ioGIF);
  fParams->SetFileName("");
  Update();
  return count;
}

// --- Per-format load entry points -------------------------------------------------------

#define IE_LOAD_ENTRIES(Name, Rule)                                                                   \
  void TRedarAzIO::LoadFromFile##Name(const std::string& FileName) { LoadFileEntry(Rule, FileName); } \
  void TRedarAzIO::LoadFromStream##Name(TStream* Stream) { LoadStreamEntry(Rule, Stream); }
IE_LOAD_ENTRIES(Jpeg, kLoadJpeg)
IE_LOAD_ENTRIES(PNG, kLoadPNG)
IE_LOAD_ENTRIES(TGA, kLoadTGA)
IE_LOAD_ENTRIES(ICO, kLoadICO)
IE_LOAD_ENTRIES(CUR, kLoadCUR)
IE_LOAD_ENTRIES(PXM, kLoadPXM)
IE_LOAD_ENTRIES(WBMP, kLoadWBMP)
IE_LOAD_ENTRIES(DICOM, kLoadDICOM)
IE_LOAD_ENTRIES(PCX, kLoadPCX)
IE_LOAD_ENTRIES(DCX, kLoadDCX)
IE_LOAD_ENTRIES(BMP, kLoadBMP)
IE_LOAD_ENTRIES(JP2, kLoadJP2)
IE_LOAD_ENTRIES(J2K, kLoadJ2K)
IE_LOAD_ENTRIES(RAW, kLoadRAW)
IE_LOAD_ENTRIES(BMPRAW, kLoadBMPRAW)
IE_LOAD_ENTRIES(PSD, kLoadPSD)
IE_LOAD_ENTRIES(HDP, kLoadHDP)
#undef IE_LOAD_ENTRIES

int32_t TRedarAzIO::LoadFromFileTIFF(const std::string& FileName) { return LoadFileEntry(kLoadTIFF, FileName); }
int32_t TRedarAzIO::LoadFromStreamTIFF(TStream* Stream) { return LoadStreamEntry(kLoadTIFF, Stream); }
int32_t TRedarAzIO::LoadFromFileGIF(const std::string& FileName) { return LoadFileEntry(kLoadGIF, FileName); }
int32_t TRedarAzIO::LoadFromStreamGIF(TStream* Stream) { return LoadStreamEntry(kLoadGIF, Stream); }

void TRedarAzIO::LoadJpegFromFileCRW(const std::string& FileName) {
  if (FileName.empty()) return;
  BeginLoadReport();
  const std::unique_ptr<TIEWideFileStream> file = OpenForLoad(FileName);
  SetAborting(false);
  Finishing(this, [&] {
    if (PrepareBitmap()) {
      fParams->ResetInfo();
      fIEBitmap->RemoveAlphaChannel(false, static_cast<TColor>(0xFFFFFF));
      TProgressRec progress = MakeProgressRec();
      IEExtractRAWJpeg(file.get(), fIEBitmap, *fParams, progress);
      fParams->SetFileName(FileName);
      fParams->SetFileType(ioRAW);
      EndLoadReport(ioRAW, FileName);
      Update();
    }
    return 0;
  });
}

// --- Dispatchers ------------------------------------------------------------------------

void TRedarAzIO::LoadFromFile(const std::string& FileName, int32_t ImageFormat) {
  MemoryFailsTheLoad([&] {
    IECheckIOStarted();  // the registry is what finds the format
    if (!fIEBitmap) {
      // Nothing to load into: a failure, reported without a finish event.
      FailLoad(FileName, "There is no image to load into");
      return;
    }
    if (FileName.empty()) {
      FailLoad("", "No file name was given");
      DoFinishWork();
      return;
    }
    if (IEGetURLTypeW(FileName) != 0) {
      LoadFromURL(FileName);
      return;
    }
    const std::string ext = LowerCase(IEExtractFileExtW(FileName, true));
    if (ImageFormat > 0) {
      LoadFromFileFormat(FileName, ImageFormat);
      return;
    }
    TIEFileFormatInfo* e = IEFileFormatByExtension(ext);
    if (!e) {
      // Video files included: their frames are read by OpenAVIFile and
      // OpenMediaFile, not by a load by name.
      FailLoad(FileName, "No file format of this build is named by the extension \"" + ext + "\"");
      DoFinishWork();
      return;
    }
    const int32_t id = e->FileType;
    if (e->InternalFormat && LoadInternalFormat(id, ldFile, FileName, nullptr)) return;
    // Through the registry entry's reader; its exceptions become Aborting.
    fParams->SetFileName("");
    fParams->SetFileType(0);
    fParams->ResetInfo();
    if (!e->ReadFunction) {
      FailLoad(FileName, "The " + e->FullName + " format has no reader");
      DoFinishWork();
      return;
    }
    if (TryAsync(ieLoadSaveFile2, [this, FileName, ImageFormat] { LoadFromFile(FileName, ImageFormat); })) return;
    BeginLoadReport();
    SetAborting(true);
    if (!PrepareBitmap()) {
      FailLoad(FileName, "There is no image to load into");
      return;
    }
    const std::unique_ptr<TIEWideFileStream> file = OpenForLoad(FileName);
    SetAborting(false);
    Finishing(this, [&] {
      TProgressRec progress = MakeProgressRec();
      fParams->SetFileName(FileName);
      fParams->SetFileType(id);
      try {
        e->ReadFunction(file.get(), fIEBitmap, *fParams, progress, false);
      } catch (const std::exception& ex) {
        if (fLoadReason.empty()) fLoadReason = ex.what();
        SetAborting(true);
      } catch (...) {
        // No text of its own: the report names the format that failed.
        SetAborting(true);
      }
      EndLoadReport(id, FileName);
      if (!Aborting()) {
        if (fAutoAdjustDPI) AdjustDPI();
        UpdateViewDPI();
      }
      Update();
      return 0;
    });
  });
}

void TRedarAzIO::ImportMetafileReported(const std::string& FileName, int32_t FileType) {
  BeginLoadReport();
  try {
    ImportMetafile(FileName, -1, -1, true);
  } catch (const std::exception& e) {
    FailFromException(e);
  }
  EndLoadReport(FileType, FileName);
}

void TRedarAzIO::ImportMetafileReported(TStream* Stream, int32_t FileType) {
  BeginLoadReport();
  try {
    ImportMetafile(Stream, -1, -1, true);
  } catch (const std::exception& e) {
    FailFromException(e);
  }
  EndLoadReport(FileType, "");
}

bool TRedarAzIO::LoadInternalFormat(int32_t Id, int32_t Dispatcher, const std::string& FileName, TStream* Stream) {
  if (IsMetafile(Id)) {
    if (Stream)
      ImportMetafileReported(Stream, Id);
    else
      ImportMetafileReported(FileName, Id);
    return true;
  }
  if (IsObjects(Id)) {
    // A load of objects or layers that raises leaves a record that holds no
    // file's metadata.
    try {
      if (Stream)
        IELoadObjectsStreamHook.Call(*this, Stream, Id);
      else
        IELoadObjectsFileHook.Call(*this, FileName, Id);
    } catch (const std::exception& e) {
      fParams->SetMetadataUnread(e.what());
      throw;
    }
    fParams->SetFileType(Id);
    return true;
  }
  const TIELoadRule* r = DispatchRule(static_cast<TLoadDispatcher>(Dispatcher), Id);
  if (!r) return false;
  if (Stream)
    LoadStreamEntry(*r, Stream);
  else
    LoadFileEntry(*r, FileName);
  return true;
}

void TRedarAzIO::LoadRegistryFormat(const TIEFileFormatInfo* E, TStream* Stream, const std::string& FileName,
                                    TIEIOMethodTypes Kind, std::function<void()> Again) {
  fParams->ResetInfo();
  fParams->SetFileName("");
  fParams->SetFileType(0);
  if (!E->ReadFunction) {
    FailLoad(FileName, "The " + E->FullName + " format has no reader");
    DoFinishWork();
    return;
  }
  if (TryAsync(Kind, std::move(Again))) return;
  BeginLoadReport();
  SetAborting(Stream == nullptr);
  if (!PrepareBitmap()) {
    FailLoad(FileName, "There is no image to load into");
    DoFinishWork();
    return;
  }
  Finishing(this, [&] {
    try {
      std::unique_ptr<TIEWideFileStream> file;
      if (!Stream) {
        file = OpenForReading(FileName);
        Stream = file.get();
      }
      SetAborting(false);
      TProgressRec progress = MakeProgressRec();
      fParams->SetFileType(E->FileType);
      E->ReadFunction(Stream, fIEBitmap, *fParams, progress, false);
      EndLoadReport(E->FileType, FileName);
    } catch (const std::exception& e) {
      FailFromException(e);

    }
    if (fAutoAdjustDPI) AdjustDPI();
    UpdateViewDPI();
    Update();
    return 0;
  });
}

void TRedarAzIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  MemoryFailsTheLoad([&] {
    IECheckIOStarted();  // the registry is what finds the format
    const TIEFileFormatInfo* e = IEFileFormatByType(FileFormat);
    if (!e) {
      // An unknown id is a failure, not the last call's result.
      FailLoad(FileName, "No file format has the id " + std::to_string(FileFormat));
      return;
    }
    const int32_t id = e->FileType;
    if (e->InternalFormat) {
      if (!LoadInternalFormat(id, ldFileFormat, FileName, nullptr)) LoadFromFile(FileName, -1);
      return;
    }
    LoadRegistryFormat(e, nullptr, FileName, ieLoadSaveFileFormat,
                       [this, FileName, FileFormat] { LoadFromFileFormat(FileName, FileFormat); });
  });
}

void TRedarAzIO::LoadFromFileAuto(const std::string& FileName) {
  MemoryFailsTheLoad([&] {
    std::string readError;
    const int32_t id = IEDetectFileFormat(FileName, false, readError);
    if (!readError.empty()) {
      // The content could not be told: the file failed a read.
      FailLoad(FileName, readError);
      DoFinishWork();
      return;
    }
    if (id != 0)
      LoadFromFileFormat(FileName, id);
    else
      LoadFromFile(FileName, -1);
  });
}

void TRedarAzIO::LoadFromStream(TStream* Stream) {
  MemoryFailsTheLoad([&] {
    IECheckIOStarted();  // the registry is what finds the format
    const int64_t pos = Stream->Position();
    const THandleStream* file = IEUnfailedFileOf(Stream);
    std::string failure;
    const int32_t id = IEDetectStreamFormat(Stream, failure);
    if (!failure.empty()) {
      FailLoad("", failure);
      return;
    }
    if (file != nullptr && !file->ReadFailure().empty()) {
      // The content could not be told: the stream's file failed a read.
      FailLoad("", file->ReadFailure());
      return;
    }
    const TIEFileFormatInfo* e = IEFileFormatByType(id);
    if (!e) {
      // Nothing recognised: a failure, without a finish event.
      FailLoad("", "The data are of no file format this build reads");
      return;
    }
    Stream->SetPosition(pos);
    if (e->InternalFormat) {
      if (!LoadInternalFormat(id, ldStream, "", Stream))
        FailLoad("", "The " + e->FullName + " format is not read from streams");  // (PostScript, PDF ...)
      return;
    }
    LoadRegistryFormat(e, Stream, "", ieLoadSaveStream, [this, Stream] { LoadFromStream(Stream); });
  });
}

void TRedarAzIO::LoadFromStreamFormat(TStream* Stream, int32_t FileFormat) {
  MemoryFailsTheLoad([&] {
    IECheckIOStarted();  // the registry is what finds the format
    if (FileFormat == 0) {
      LoadFromStream(Stream);
      return;
    }
    const TIEFileFormatInfo* e = IEFileFormatByType(FileFormat);
    if (!e) {
      FailLoad("", "No file format has the id " + std::to_string(FileFormat));
      return;
    }
    const int32_t id = e->FileType;
    if (e->InternalFormat) {
      if (!LoadInternalFormat(id, ldStreamFormat, "", Stream))
        FailLoad("", "The " + e->FullName + " format is not read from streams");  // (PostScript, PDF ...)
      return;
    }
    LoadRegistryFormat(e, Stream, "", ieLoadSaveStreamFormat,
                       [this, Stream, FileFormat] { LoadFromStreamFormat(Stream, FileFormat); });
  });
}

namespace {

// Lays a stream over the caller's memory and hands it to ByFormat (a format
// given) or ByContent. A null or empty buffer is a failure.
template <typename F, typename C>
void OverBuffer(TRedarAzIO* IO, const void* Buffer, int64_t BufferSize, int32_t Format, F ByFormat, C ByContent) {
  if (!Buffer || BufferSize <= 0) {
    IO->SetAborting(true);
    return;
  }
  TIEMemStream stream(Buffer, BufferSize);
  if (Format != 0)
    (IO->*ByFormat)(&stream, Format);
  else
    (IO->*ByContent)(&stream);
}

}  // namespace

void TRedarAzIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  if (!Buffer || BufferSize <= 0) return FailLoad("", "The buffer holds no data");
  OverBuffer(this, Buffer, BufferSize, Format, &TRedarAzIO::LoadFromStreamFormat, &TRedarAzIO::LoadFromStream);
}

void TRedarAzIO::ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  OverBuffer(this, Buffer, BufferSize, Format, &TRedarAzIO::ParamsFromStreamFormat, &TRedarAzIO::ParamsFromStream);
}

// --- Parameter reads --------------------------------------------------------------------

namespace {

// The format's reader in parameters-only mode, into a scratch image so that
// the working image is never touched. False when the format has no reader.
bool ReadParams(int32_t Format, TStream* Stream, TIOParamsVals& Params, TProgressRec& Progress) {
  const TIEFileFormatInfo* e = IEFileFormatByType(Format);
  if (!e || !e->ReadFunction) return false;
  if (e->InternalFormat && IsMetafile(Format)) {
    IEReadMetafileParams(Stream, Params);
    return true;
  }
  TIEBitmap scratch;
  e->ReadFunction(Stream, &scratch, Params, Progress, true);
  return true;
}

}  // namespace

namespace {

// Whether the file is a TIFF structure the TIFF reader reads a page of,
// whatever its name and whether detection calls it a camera raw file (a
// DNG, which the TIFF loader reads when it is named .tif).
bool ReadableAsTIFF(const std::string& FileName) {
  try {
    TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    return IERunFormatProbe(iepTIFF, &fs);
  } catch (...) {
    // A probe: the parameters' read before it keeps the cause.
    return false;
  }
}

// Why a file's parameters are not read: what its content is against what
// its name says, or no format at all.
std::string MisnamedReason(const std::string& FileName) {
  std::string readError;
  const TIEFileFormatInfo* content = IEFileFormatByType(IEDetectFileFormat(FileName, false, readError));
  if (!readError.empty()) return readError;
  const TIEFileFormatInfo* named = IEFileFormatByExtension(LowerCase(ExtractFileExt(FileName)));
  if (content == nullptr) return "The data are of no file format this build reads";
  if (named == nullptr) return "The file holds " + content->FullName + " data, and its name gives no file format";
  return "The file holds " + content->FullName + " data, not the " + named->FullName + " its name says";
}

}  // namespace

void TRedarAzIO::ParamsFromFile(const std::string& FileName) {
  IECheckIOStarted();  // the registry is what finds the format
  try {
    std::string readError;
    const int32_t format = IEDetectFileFormat(FileName, true, readError);
    if (!readError.empty()) {
      // File type 0, and the load's error says it was a read that failed.
      fParams->SetFileType(0);
      FailLoad(FileName, readError);
      DoFinishWork();
      return;
    }
    if (format != ioUnknown) ParamsFromFileFormat(FileName, format);
    // A WBMP file has no signature content detection knows: a name that
    // says WBMP, over data of no format detection knows, is read as WBMP.
    if (format == ioUnknown && LowerCase(ExtractFileExt(FileName)) == ".wbmp" &&
        IEDetectFileFormat(FileName, false) == ioUnknown) {
      ParamsFromFileFormat(FileName, ioWBMP);
      if (fParams->FileType() == ioWBMP) return;
    }
    // A camera raw file built on TIFF whose raw reader reads nothing (or
    // whose name is a TIFF's): the parameters of the page the TIFF loader
    // reads, so that nothing read from it is lost on a later injection.
    if ((format == ioUnknown || fParams->FileType() == 0) && ReadableAsTIFF(FileName))
      ParamsFromFileFormat(FileName, ioTIFF);
    else if (format == ioUnknown)
      RefuseParams(FileName, MisnamedReason(FileName));
  } catch (const std::exception& e) {
    // File type 0, and the reason where a load's is read.
    fParams->SetFileType(0);
    SetAborting(true);
    SetLoadError(plat::ExceptionText(e));
  }
}

void TRedarAzIO::RefuseParams(const std::string& FileName, const std::string& Reason) {
  fParams->ResetInfo();
  fParams->SetFileType(0);
  fParams->SetFileName(FileName);
  FailLoad(FileName, Reason);
  fParams->SetMetadataUnread(LoadError());
  DoFinishWork();
}

void TRedarAzIO::ParamsFromStream(TStream* Stream) {
  IECheckIOStarted();  // the registry is what finds the format
  try {
    const THandleStream* file = IEUnfailedFileOf(Stream);
    const int32_t format = IEDetectStreamFormat(Stream);
    if (file != nullptr && !file->ReadFailure().empty()) {
      // The content could not be told: the stream's file failed a read.
      fParams->SetFileType(0);
      FailLoad("", file->ReadFailure());
      DoFinishWork();
      return;
    }
    ParamsFromStreamFormat(Stream, format);
  } catch (const std::exception& e) {
    // File type 0, and the reason where a load's is read.
    fParams->SetFileType(0);
    SetAborting(true);
    SetLoadError(plat::ExceptionText(e));
  }
}

void TRedarAzIO::ParamsFromFileFormat(const std::string& FileName, int32_t format) {
  IECheckIOStarted();  // the registry is what finds the format
  fParams->SetFileType(format);
  try {
    fParams->ResetInfo();
    SetAborting(true);
    TProgressRec progress = MakeProgressRec(false);
    const auto file = OpenForReading(FileName);
    TIEBufferedReadStream buffered(file.get(), kParamsBuffer, IEBufferedRelativePosition);
    SetAborting(false);
    fLoadReason.clear();
    SetLoadError("");
    const bool read = ReadParams(format, &buffered, *fParams, progress);
    if (!file->ReadFailure().empty()) {
      FailLoad(FileName, file->ReadFailure());
      fParams->SetFileType(0);
    } else if (!read) {
      FailLoad(FileName, NoReaderReason(format));
      fParams->SetFileType(0);
    } else if (Aborting()) {
      if (LoadError().empty()) FailLoad(FileName, fLoadReason.empty() ? FormatReason(format) : fLoadReason);
      fParams->SetFileType(0);
    } else {
      fParams->SetFileType(format);
    }
  } catch (const std::exception& e) {
    // A file that cannot be opened or read: file type 0, and the reason
    // (naming the file where the error does not).
    fParams->SetFileType(0);
    SetAborting(true);
    const std::string why = plat::ExceptionText(e);
    SetLoadError(why.find(FileName) != std::string::npos ? why : LoadMessage(FileName, why));
  }
  // What a failed read leaves is not the file's metadata.
  if (fParams->FileType() == 0) fParams->SetMetadataUnread(LoadError());
  fParams->SetFileName(FileName);
  DoFinishWork();
}

void TRedarAzIO::ParamsFromStreamFormat(TStream* Stream, int32_t format) {
  IECheckIOStarted();  // the registry is what finds the format
  fParams->SetFileType(format);
  TIEBufferedReadStream buffered(Stream, kParamsBuffer, IEBufferedRelativePosition);
  SetAborting(false);
  fLoadReason.clear();
  SetLoadError("");
  const THandleStream* file = IEUnfailedFileOf(Stream);
  try {
    fParams->ResetInfo();
    TProgressRec progress = MakeProgressRec(false);
    const bool read = ReadParams(format, &buffered, *fParams, progress);
    if (file != nullptr && !file->ReadFailure().empty()) {
      // A reader may take a failed read for damaged data.
      FailLoad("", file->ReadFailure());
      fParams->SetFileType(0);
    } else if (!read) {
      FailLoad("", NoReaderReason(format));
      fParams->SetFileType(0);
    } else if (Aborting()) {
      if (LoadError().empty()) FailLoad("", fLoadReason.empty() ? FormatReason(format) : fLoadReason);
      fParams->SetFileType(0);
    } else {
      fParams->SetFileType(format);
    }
  } catch (const std::exception& e) {
    // File type 0, and the reason where a load's is read.
    fParams->SetFileType(0);
    SetAborting(true);
    SetLoadError(plat::ExceptionText(e));
  }
  if (fParams->FileType() == 0) fParams->SetMetadataUnread(LoadError());
  DoFinishWork();
}

void TRedarAzIO::AssignParams(TObject* Source) {
  if (auto* io = dynamic_cast<TRedarAzIO*>(Source))
    fParams->Assign(&io->Params());
  else if (auto* p = dynamic_cast<TIOParamsVals*>(Source))
    fParams->Assign(p);
}

// --- Reduced loads for display ----------------------------------------------------------

plat::TSize IEWholeLoadSize(const TIOParamsVals& Params) {
  plat::TSize s{Params.Width(), Params.Height()};
  const int32_t o = Params.EXIF_Orientation();
  if (Params.FileType() == ioJPEG && Params.JPEG_EnableAdjustOrientation() && o >= 5 && o <= 8) std::swap(s.cx, s.cy);
  return s;
}

void IEAskReducedLoad(TIOParamsVals& Params, int32_t Width, int32_t Height) {
  const bool whole = Width <= 0 || Height <= 0;
  Params.SetJPEG_Scale(ioJPEG_FULLSIZE);
  Params.SetRAW_HalfSize(false);
  Params.SetFittedLoad(0, 0);
  if (whole) return;
  const plat::TSize full = IEWholeLoadSize(Params);
  // The wanted size as the reader meets the picture: on its side when the
  // reader turns it afterwards.
  if (full.cx != Params.Width()) std::swap(Width, Height);
  if (Params.FileType() == ioJPEG || Params.FileType() == ioJP2 || Params.FileType() == ioJ2K) {
    // The reader takes the largest reduction that still gives Width x Height
    // (a JPEG's DCT scaling, JPEG 2000's resolution levels).
    Params.SetJPEG_Scale(ioJPEG_AUTOCALC);
    Params.SetWidth(Width);
    Params.SetHeight(Height);
  } else if (Params.FileType() == ioRAW) {
    // The embedded preview where it covers Width x Height and shows the
    // whole picture, else half size, which holds (size + 1) / 2 pixels a
    // side; the reader makes it of sensors with a colour filter only, the
    // others load whole anyway.
    Params.SetRAW_HalfSize(Params.Width() / 2 >= Width && Params.Height() / 2 >= Height);
    Params.SetJPEG_Scale(ioJPEG_AUTOCALC);
    Params.SetWidth(Width);
    Params.SetHeight(Height);
  }
}

void IEAskFittedLoad(TIOParamsVals& Params, int32_t Width, int32_t Height) {
  const auto twice = [](int32_t v) { return static_cast<int32_t>(std::min<int64_t>(2 * int64_t{v}, INT32_MAX)); };
  IEAskReducedLoad(Params, twice(Width), twice(Height));
  if (Width <= 0 || Height <= 0 || Params.FileType() != ioJPEG) return;
  // On the picture's side as the reader meets it, as the reduction above.
  if (IEWholeLoadSize(Params).cx != Params.Width()) std::swap(Width, Height);
  Params.SetFittedLoad(Width, Height);
}

}  // namespace ie
