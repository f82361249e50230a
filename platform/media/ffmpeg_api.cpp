#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/filestreams.h"
#include "platform/media/ffmpeg_p.h"
#include "platform/media/media.h"

namespace plat {

namespace {

// The limit of one FFmpeg allocation, given to each libavutil loaded.
std::atomic<size_t> gAllocationLimit{kMaxMediaAllocation};

// A library under the major version of the headers this build was compiled
// with, then under its unversioned name (a development link), which the
// version check accepts only when it leads to the same major version.
std::vector<std::string> Names(const std::string& Dir, const std::string& Base, int Major) {
  const std::string prefix = Dir.empty() ? "" : Dir + "/";
  return {prefix + Base + ".so." + std::to_string(Major), prefix + Base + ".so"};
}

// Lib's major version is Major and all its functions resolved; else false
// with Error saying what is wrong (another version first: it explains the
// missing functions).
bool Usable(const TLazyLibrary& Lib, unsigned (*Version)(), int Major, std::string& Error) {
  const int found = Version ? static_cast<int>(Version() >> 16) : Major;
  if (found != Major) {
    Error = Lib.What() + " is not available: major version " + std::to_string(found) + " found, this build needs " +
            std::to_string(Major);
    return false;
  }
  if (!Lib.Missing().empty()) {
    Error = Lib.What() + " is not available: missing " + Lib.Missing();
    return false;
  }
  return true;
}

// FFmpeg's libraries from one folder (or the system's search path), loaded
// once; a failure is remembered.
class TFfmpeg {
 public:
  explicit TFfmpeg(const std::string& Dir)
      : fUtil("FFmpeg (libavutil)", Names(Dir, "libavutil", LIBAVUTIL_VERSION_MAJOR)),
        fResample("FFmpeg (libswresample)", Names(Dir, "libswresample", LIBSWRESAMPLE_VERSION_MAJOR)),
        fScale("FFmpeg (libswscale)", Names(Dir, "libswscale", LIBSWSCALE_VERSION_MAJOR)),
        fCodec("FFmpeg (libavcodec)", Names(Dir, "libavcodec", LIBAVCODEC_VERSION_MAJOR)),
        fFormat("FFmpeg (libavformat)", Names(Dir, "libavformat", LIBAVFORMAT_VERSION_MAJOR)),
        fDevice("FFmpeg (libavdevice)", Names(Dir, "libavdevice", LIBAVDEVICE_VERSION_MAJOR)) {}

  const TFfmpegApi* TryCore() {
    std::call_once(fCoreOnce, [this] { fCoreOk = LoadCore(); });
    return fCoreOk ? &fApi : nullptr;
  }
  const TFfmpegApi& Core() {
    if (const TFfmpegApi* api = TryCore()) return *api;
    throw ELibraryNotAvailable(fCoreError);
  }
  const std::string& CoreError() {
    TryCore();
    return fCoreError;
  }
  const TFfmpegDeviceApi& Devices() {
    Core();
    std::call_once(fDeviceOnce, [this] { fDeviceOk = LoadDevices(); });
    if (!fDeviceOk) throw ELibraryNotAvailable(fDeviceError);
    return fDeviceApi;
  }

 private:
  bool LoadCore() {
    // Dependencies first, each checked before the next loads against it.
    TFfmpegApi api;
#define IE_RESOLVE(f) lib.Resolve(#f, api.f);
    auto load = [this](TLazyLibrary& lib, auto resolve, int major) {
      if (!lib.Load()) {
        fCoreError = lib.Error();
        return false;
      }
      return Usable(lib, resolve(lib), major, fCoreError);
    };
    const bool ok =
        load(fUtil, [&](TLazyLibrary& lib) { IE_AVUTIL_FUNCS(IE_RESOLVE) return api.avutil_version; },
             LIBAVUTIL_VERSION_MAJOR) &&
        load(fResample, [&](TLazyLibrary& lib) { IE_SWRESAMPLE_FUNCS(IE_RESOLVE) return api.swresample_version; },
             LIBSWRESAMPLE_VERSION_MAJOR) &&
        load(fScale, [&](TLazyLibrary& lib) { IE_SWSCALE_FUNCS(IE_RESOLVE) return api.swscale_version; },
             LIBSWSCALE_VERSION_MAJOR) &&
        load(fCodec, [&](TLazyLibrary& lib) { IE_AVCODEC_FUNCS(IE_RESOLVE) return api.avcodec_version; },
             LIBAVCODEC_VERSION_MAJOR) &&
        load(fFormat, [&](TLazyLibrary& lib) { IE_AVFORMAT_FUNCS(IE_RESOLVE) return api.avformat_version; },
             LIBAVFORMAT_VERSION_MAJOR);
#undef IE_RESOLVE
    if (!ok) return false;
    api.av_log_set_level(AV_LOG_QUIET);
    api.av_max_alloc(gAllocationLimit.load());
    fApi = api;
    return true;
  }
  bool LoadDevices() {
    if (!fDevice.Load()) {
      fDeviceError = fDevice.Error();
      return false;
    }
    TFfmpegDeviceApi api;
#define IE_RESOLVE(f) fDevice.Resolve(#f, api.f);
    IE_AVDEVICE_FUNCS(IE_RESOLVE)
#undef IE_RESOLVE
    if (!Usable(fDevice, api.avdevice_version, LIBAVDEVICE_VERSION_MAJOR, fDeviceError)) return false;
    api.avdevice_register_all();
    fDeviceApi = api;
    return true;
  }

  TLazyLibrary fUtil, fResample, fScale, fCodec, fFormat, fDevice;
  std::once_flag fCoreOnce, fDeviceOnce;
  bool fCoreOk = false, fDeviceOk = false;
  std::string fCoreError, fDeviceError;
  TFfmpegApi fApi;
  TFfmpegDeviceApi fDeviceApi;
};

std::mutex gLock;
std::string gDir;
std::atomic<TFfmpeg*> gCurrent{nullptr};

// Every table made stays for the process's life: callers may hold one.
std::vector<std::unique_ptr<TFfmpeg>>& Made() {
  static auto* made = new std::vector<std::unique_ptr<TFfmpeg>>;
  return *made;
}

TFfmpeg& Current() {
  if (TFfmpeg* f = gCurrent.load(std::memory_order_acquire)) return *f;
  std::lock_guard<std::mutex> g(gLock);
  TFfmpeg* f = gCurrent.load(std::memory_order_relaxed);
  if (!f) {
    Made().push_back(std::make_unique<TFfmpeg>(gDir));
    f = Made().back().get();
    gCurrent.store(f, std::memory_order_release);
  }
  return *f;
}

}  // namespace

const TFfmpegApi& Av() { return Current().Core(); }

const TFfmpegDeviceApi& AvDevices() { return Current().Devices(); }

bool AvAvailable(std::string& Why) {
  TFfmpeg& f = Current();
  if (f.TryCore()) return true;
  Why = f.CoreError();
  return false;
}

bool AvDevicesAvailable(std::string& Why) {
  if (!AvAvailable(Why)) return false;
  try {
    AvDevices();
    return true;
  } catch (const ELibraryNotAvailable& e) {
    Why = e.Message();
    return false;
  }
}

size_t SetMediaAllocationLimit(size_t Bytes) {
  const size_t old = gAllocationLimit.exchange(Bytes);
  std::string why;
  if (AvAvailable(why)) Av().av_max_alloc(Bytes);
  return old;
}

std::string SetMediaLibraryDir(const std::string& Dir) {
  std::lock_guard<std::mutex> g(gLock);
  std::string old = std::move(gDir);
  gDir = Dir;
  gCurrent.store(nullptr, std::memory_order_release);
  return old;
}

namespace {

// Writes the muxer's bytes into the file being made; a failed write
// answers an error, which stops the muxer (the stream keeps the cause).
// FFmpeg's C code calls these two: nothing may be thrown through it, so a
// stream that raises answers an error too.
int FileOutputWrite(void* Opaque, uint8_t* Buf, int Size) {
  auto* f = static_cast<TAtomicFileStream*>(Opaque);
  if (Size <= 0) return 0;
  if (f->WriteError() != 0) return AVERROR(f->WriteError());
  try {
    return f->Write(Buf, Size) == Size ? Size : AVERROR(f->WriteError() != 0 ? f->WriteError() : EIO);
  } catch (...) {
    return AVERROR(f->WriteError() != 0 ? f->WriteError() : EIO);
  }
}

// Moves in the file being made. After a failed write the file is given up
// (its descriptor is gone), so a seek answers that write's error, as a
// write does. A seek the system refuses gives the file up too: a muxer
// does not check the seeks of its trailer and would write the sizes it
// goes back for at the wrong place, so the stream keeps the cause and
// CloseFileOutput and Commit fail with it.
int64_t FileOutputSeek(void* Opaque, int64_t Offset, int Whence) {
  auto* f = static_cast<TAtomicFileStream*>(Opaque);
  if (f->WriteError() != 0) return AVERROR(f->WriteError());
  errno = 0;
  int64_t at;
  try {
    if (Whence & AVSEEK_SIZE) return f->Size();
    switch (Whence & ~AVSEEK_FORCE) {
      case SEEK_SET: at = f->Seek(Offset, soBeginning); break;
      case SEEK_CUR: at = f->Seek(Offset, soCurrent); break;
      case SEEK_END: at = f->Seek(Offset, soEnd); break;
      default: return AVERROR(EINVAL);
    }
  } catch (...) {
    at = -1;
  }
  if (at >= 0) return at;
  f->Fail(errno != 0 ? errno : EIO);
  return AVERROR(f->WriteError());
}

}  // namespace

AVIOContext* NewFileOutput(TAtomicFileStream& File) {
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(Av().av_malloc(kBuffer));
  AVIOContext* avio =
      buffer ? Av().avio_alloc_context(buffer, kBuffer, 1, &File, nullptr, FileOutputWrite, FileOutputSeek) : nullptr;
  if (!avio) Av().av_free(buffer);
  return avio;
}

bool CloseFileOutput(AVIOContext*& Avio) {
  if (!Avio) return true;
  Av().avio_flush(Avio);
  // A write or a seek that failed stops the file, also one the muxer did
  // not check.
  const bool ok = Avio->error >= 0 && static_cast<TAtomicFileStream*>(Avio->opaque)->WriteError() == 0;
  Av().av_freep(&Avio->buffer);
  Av().avio_context_free(&Avio);
  return ok;
}

}  // namespace plat
