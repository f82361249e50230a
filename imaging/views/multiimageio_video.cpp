// The multi-image component's video files: every frame of an AVI or other
// media file into the grid, one grid image per frame, and the grid saved as
// an AVI file, one frame per image (see multiimageio.h). Frames come through
// the input/output component's video calls.
#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/core/filequeries.h"

namespace ie {

namespace {

// Keeps the grid from repainting while frames arrive; the lock is given
// back also when a frame raises.
class TPaintLock {
 public:
  explicit TPaintLock(TRedarAzMView* Grid) : fGrid(Grid) { fGrid->LockPaint(); }
  ~TPaintLock() { fGrid->UnLockPaint(); }
  TPaintLock(const TPaintLock&) = delete;
  TPaintLock& operator=(const TPaintLock&) = delete;

 private:
  TRedarAzMView* fGrid;
};

int32_t Percent(int64_t i, int64_t N) { return N > 0 ? static_cast<int32_t>(i * 100 / N) : 0; }

}  // namespace

double IEAVIGridDelay(double FrameDelay) {
  // Whole milliseconds between frames, as the grid plays them.
  if (!(FrameDelay > 0) || !std::isfinite(FrameDelay)) return 100;
  return std::trunc(FrameDelay);
}

// AVI frames in file order from the insert position. A file the reader
// cannot open as a video goes to the media loader, which reports it.
void TRedarAzMIO::LoadFromFileAVI(const std::string& FileName) {
  TRedarAzMView* grid = fRedarAzMView;
  if (grid == nullptr) return;
  fAborting = false;
  // Nothing to open: the load fails at once (a name the system cannot tell
  // about raises with the reason).
  if (!plat::QueryRegularFile(FileName)) {
    fAborting = true;
    DoFinishWork();
    return;
  }
  TRedarAzIO io;
  TIEBitmap frame;
  io.SetAttachedIEBitmap(&frame);
  const int32_t N = io.OpenAVIFile(FileName);
  if (N <= 0 && io.Aborting()) {
    io.CloseAVIFile();
    LoadFromMediaFile(FileName);
    return;
  }
  {
    TPaintLock lock(grid);
    const TIOParamsVals& ip = io.Params();
    const double delay = IEAVIGridDelay(ip.AVI_FrameDelayTime());
    const int32_t first = InsertPosition();
    for (int32_t i = 0; i < N; ++i) {
      io.LoadFromAVI(i);
      if (io.Aborting() || frame.Width() == 0) {
        // A frame that cannot be read (a truncated clip): the frames before
        // it stay.
        fAborting = true;
        break;
      }
      const int32_t pos = first + i;
      grid->InsertImageEx(pos);
      grid->SetIEBitmapEx(pos, &frame);
      if (i == 0) grid->PrepareSpaceFor(frame.Width(), frame.Height(), frame.BitCount(), N - 1);
      grid->SetImageDelayTime(pos, delay);
      TIOParamsVals& R = *Params(pos);
      // The record's GIF delay counts hundredths of a second.
      R.SetGIF_DelayTime(static_cast<int32_t>(delay / 10));
      R.SetBitsPerSample(ip.BitsPerSample());
      R.SetSamplesPerPixel(ip.SamplesPerPixel());
      R.SetImageIndex(pos);
      R.SetDpiX(IEDefaultImageDpiX);
      R.SetDpiY(IEDefaultImageDpiY);
      R.SetWidth(frame.Width());
      R.SetHeight(frame.Height());
      R.SetFileName(FileName);
      R.SetFileType(ioAVI);
      R.FreeColorMap();
      if (OnProgress) OnProgress(this, Percent(i, N));
      if (fAborting) break;
    }
    io.CloseAVIFile();
    Update();
  }
  DoFinishWork();
}

// Frames of any file the media reader opens. A clip of no length, or one
// that cannot be opened, sets Aborting and loads nothing.
void TRedarAzMIO::LoadFromMediaFile(const std::string& FileName) {
  TRedarAzMView* grid = fRedarAzMView;
  if (grid == nullptr) return;
  fAborting = false;
  {
    TPaintLock lock(grid);
    TRedarAzIO io;
    TIEBitmap frame;
    io.SetAttachedIEBitmap(&frame);
    // The media reader opens the name by the platform's rule (a pipe, a
    // device or a file of /proc is refused without waiting).
    const int32_t N = io.OpenMediaFile(FileName);
    if (N <= 0) {
      fAborting = true;
    } else {
      const int32_t first = InsertPosition();
      for (int32_t i = 0; i < N; ++i) {
        const int32_t pos = first + i;
        grid->InsertImageEx(pos);
        TIOParamsVals& R = *Params(pos);
        R.SetImageIndex(pos);
        R.SetFileType(0);
        R.SetFileName(FileName);
        R.SetIsNativePixelFormat(fNativePixelFormat);
        io.LoadFromMediaFile(i);
        if (io.Aborting()) {
          // A frame that cannot be decoded (a truncated clip) takes its
          // empty image out again; the frames before it stay.
          grid->DeleteImage(pos);
          fAborting = true;
          break;
        }
        grid->SetIEBitmapEx(pos, &frame);
        // Each frame is shown for the clip's mean frame time in whole
        // milliseconds (the grid's default when the clip has no rate).
        const double delay = std::round(io.Params().MEDIAFILE_FrameDelayTime());
        grid->SetImageDelayTime(pos, delay >= 1 ? delay : 100);
        R.SetBitsPerSample(io.Params().BitsPerSample());
        R.SetSamplesPerPixel(io.Params().SamplesPerPixel());
        R.SetWidth(frame.Width());
        R.SetHeight(frame.Height());
        R.SetDpiX(IEDefaultImageDpiX);
        R.SetDpiY(IEDefaultImageDpiY);
        if (i == 0) {
          const bool thumbs = grid->StoreType() == ietThumb;
          grid->PrepareSpaceFor(thumbs ? grid->ThumbWidth() : frame.Width(),
                                thumbs ? grid->ThumbHeight() : frame.Height(), frame.BitCount(), N - 1);
        }
        if (OnProgress) OnProgress(this, Percent(i, N));
        if (fAborting) break;
      }
    }
    io.CloseMediaFile();
    Update();
  }
  DoFinishWork();
}

// One frame per grid image at 1000 / (image 0's delay, at least 1 ms)
// frames per second, in the size and depth of image 0. A grid whose images
// differ in size cannot make one clip: the save stops and sets Aborting.
// The images are lent by the grid; one that is neither 24-bit nor bilevel
// is converted on a copy, so the grid's images stay as they are. The clip
// is written under a temporary name beside the target and takes the
// target's name only when every frame was written: a stopped or failed save
// leaves the old file. A target that must not be replaced (read-only, not a
// regular file) is refused before anything is written, and a file that
// cannot be written (a full disk) raises EWriteError naming it and the
// cause, as the other savers do.
void TRedarAzMIO::SaveToFileAVI(const std::string& FileName, const std::string& codec) {
  TRedarAzMView* grid = fRedarAzMView;
  if (grid == nullptr || grid->ImageCount() == 0) return;
  // Cleared here too, so an abort left by an earlier load cannot end the
  // clip after its first frame.
  fAborting = false;
  const int32_t N = grid->ImageCount();
  int32_t W = grid->ImageWidth(0), H = grid->ImageHeight(0);
  if (W <= 0 || H <= 0) {
    // Not loaded yet: lending loads it.
    if (TIEBitmap* b = grid->GetTIEBitmap(0)) {
      W = b->Width();
      H = b->Height();
    }
    grid->ReleaseBitmap(0, false);
  }
  for (int32_t idx = 1; idx < N; ++idx) {
    const int32_t w = grid->ImageWidth(idx), h = grid->ImageHeight(idx);
    if (w > 0 && h > 0 && (w != W || h != H)) {
      fAborting = true;
      return;
    }
  }
  TRedarAzIO io;
  io.Params().SetWidth(W);
  io.Params().SetHeight(H);
  if (TIOParamsVals* R0 = Params(0)) {
    io.Params().SetBitsPerSample(R0->BitsPerSample());
    io.Params().SetSamplesPerPixel(R0->SamplesPerPixel());
  }
  const double rate = 1000.0 / std::max(1.0, grid->ImageDelayTime(0));
  try {
    io.CreateAVIFile(FileName, rate, codec);
  } catch (...) {
    fAborting = true;
    throw;
  }
  if (io.Aborting()) {
    fAborting = true;
    return;
  }
  TIEBitmap work;
  for (int32_t idx = 0; idx < N && !fAborting; ++idx) {
    TIEBitmap* lent = nullptr;
    try {
      // A frame the grid's store cannot read raises with the reason.
      lent = grid->GetTIEBitmap(idx);
      // The placeholder of a frame that could not be read is not the frame.
      const std::string unread = grid->ImageUnreadRefusal(idx);
      if (!unread.empty()) throw EReadError(unread);
      if (lent == nullptr || lent->Width() != W || lent->Height() != H) {
        fAborting = true;
      } else if (lent->PixelFormat() == ie24RGB || lent->PixelFormat() == ie1g) {
        io.SetAttachedIEBitmap(lent);
      } else {
        work.Assign(lent);
        io.SetAttachedIEBitmap(&work);
      }
      if (!fAborting) io.SaveToAVI();
    } catch (...) {
      io.SetAttachedIEBitmap(nullptr);
      grid->ReleaseBitmap(idx, false);
      io.AbandonAVIFile();
      fAborting = true;
      throw;
    }
    io.SetAttachedIEBitmap(nullptr);
    grid->ReleaseBitmap(idx, false);
    if (io.Aborting()) fAborting = true;
    if (OnProgress) OnProgress(this, Percent(idx, N));
  }
  if (fAborting) return io.AbandonAVIFile();
  try {
    io.CloseAVIFile();
  } catch (...) {
    fAborting = true;
    throw;
  }
  if (io.Aborting()) fAborting = true;
}

}  // namespace ie
