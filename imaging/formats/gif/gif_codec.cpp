// The GIF codec's entries in input/output's hooks.
#include <cstring>
#include <memory>
#include <string>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/codechooks.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

void ReadFrame(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
               TIEGIFWalk* Walk) {
  std::unique_ptr<TIEMask> mask;
  int32_t frames = 0;
  IEDecodeGIFWalk(Stream, Bitmap, frames, IOParams, Progress, Preview, mask, Preview, Walk);
  // The transparency mask becomes the bitmap's alpha channel.
  if (mask) Bitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
}

void ReadGIF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
  ReadFrame(Stream, Bitmap, IOParams, Progress, Preview, nullptr);
}

// Inserting a frame. An empty stream becomes a one-frame file that loops
// for ever (the start of an animation). Into an existing file the frame
// goes with nothing else changed but the logical screen, which grows to
// GIF_WinWidth x GIF_WinHeight: its looping block (or its lack of one)
// stays as it was.
int32_t InsertGIF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  const int64_t start = Stream->Position();
  if (Stream->Size() - start <= 0) {
    IEEncodeGIF(Stream, Bitmap, IOParams, Progress);
    if (IECodecAborting(Progress)) return 0;
    Stream->SetPosition(start);
    IEUpdateGIFHeader(Stream, 0, IOParams.GIF_WinWidth(), IOParams.GIF_WinHeight());
    return 1;
  }
  const int32_t result = IEInsertGIFFrame(Stream, Bitmap, IOParams, Progress);
  if (result > 0 && !IECodecAborting(Progress)) {
    Stream->SetPosition(start);
    IEGrowGIFScreen(Stream, IOParams.GIF_WinWidth(), IOParams.GIF_WinHeight());
  }
  return result;
}

// Removing a frame. A stream that holds no GIF, a damaged one, one without
// such a frame and one whose only frame it is (a GIF without an image is no
// picture) are refused with EWriteError saying which, the stream as it was.
int32_t RemoveGIF(TStream* Stream, int32_t Index) {
  const int64_t start = Stream->Position();
  auto refuse = [&](const std::string& Why) -> int32_t {
    Stream->SetPosition(start);
    throw EWriteError("GIF edit refused: " + Why);
  };
  uint8_t magic[3] = {};
  if (Stream->Read(magic, 3) != 3 || std::memcmp(magic, "GIF", 3) != 0) return refuse("the data are not a GIF");
  Stream->SetPosition(start);
  bool complete = false;
  const int32_t frames = IERemoveGIFFrame(Stream, -1, false, &complete);
  Stream->SetPosition(start);
  if (!complete) return refuse("its blocks are damaged or cut short, so its frames cannot be written again");
  if (Index < 0 || Index >= frames)
    return refuse("it has " + std::to_string(frames) + " frames, no frame " + std::to_string(Index));
  if (frames < 2) return refuse("it would leave the file without a frame");
  return IERemoveGIFFrame(Stream, Index, true, &complete);
}

int32_t CountGIF(TStream* Stream) { return IERemoveGIFFrame(Stream, -1, false); }

// Frames read in rising order resume the walk where the last one stopped.
class TGIFFrameReader final : public TIEFrameReader {
 public:
  explicit TGIFFrameReader(TStream* Stream) : fStream(Stream), fStart(Stream->Position()) {}
  void Rebind(TStream* Stream) override {
    fStream = Stream;
    fStart = Stream->Position();
    fWalk.Origin = fStart;  // the walk's offsets count from the file's start
  }
  void Read(TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) override {
    fStream->SetPosition(fStart);
    ReadFrame(fStream, Bitmap, IOParams, Progress, Preview, &fWalk);
  }

 private:
  TStream* fStream;
  int64_t fStart;
  TIEGIFWalk fWalk;
};

}  // namespace

void IEInstallGIFCodec() {
  IEGIFLZWDecoderHook = IEDecompressGIFLZW;
  IEGIFLZWEncoderHook = IECompressGIFLZW;
  IESetFormatCodec(ioGIF, TIEFormatCodec{ReadGIF, IEEncodeGIF});
  IEUpdateGIFAvailability();
  TIEFormatPages pages;
  pages.Insert = InsertGIF;
  pages.Remove = RemoveGIF;
  pages.Count = CountGIF;
  pages.Frames = [](TStream* Stream) -> std::unique_ptr<TIEFrameReader> {
    return std::make_unique<TGIFFrameReader>(Stream);
  };
  IESetFormatPages(ioGIF, pages);
}

void IERemoveGIFCodec() {
  IEGIFLZWDecoderHook = nullptr;
  IEGIFLZWEncoderHook = nullptr;
  IESetFormatCodec(ioGIF, {});
  IEUpdateGIFAvailability();
  IESetFormatPages(ioGIF, {});
}

}  // namespace ie
