#include "platform/core/filestreams.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/exceptions.h"

namespace plat {

namespace {
std::string Fmt2(const char* pattern, const std::string& a, const std::string& b) {
  std::string out;
  int n = 0;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += n++ == 0 ? a : b;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
}  // namespace

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    ssize_t n = ::read(fHandle, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    ssize_t n = ::write(fHandle, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(fHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError("Unable to set the stream size. " + SysErrorMessage(errno));
  if (Position() > NewSize) Seek(0, soEnd);
}

TFileStream::TFileStream(const std::string& AFileName, uint16_t Mode)
    : THandleStream(-1), fFileName(AFileName) {
  if ((Mode & fmCreate) == fmCreate) {
    fHandle = ::open(AFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fHandle < 0) throw EFCreateError(Fmt2(msg::FCreateError, AFileName, SysErrorMessage(errno)));
    return;
  }
  int access = Mode & 3;
  int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fHandle = ::open(AFileName.c_str(), flags | O_CLOEXEC);
  if (fHandle >= 0) {
    struct stat st {};
    if (::fstat(fHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fHandle);
      fHandle = -1;
      errno = EISDIR;
    }
  }
  if (fHandle < 0) throw EFOpenError(Fmt2(msg::FOpenError, AFileName, SysErrorMessage(errno)));
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

}  // namespace plat
