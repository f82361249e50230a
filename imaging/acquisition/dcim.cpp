#include "imaging/acquisition/dcim.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/acquisition/acquisitionunit.h"
#include "imaging/acquisition/acquiresource.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/fileutils.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/syscalls.h"
#include "platform/core/sysutils.h"
#include "platform/devices/volumes.h"
#include "platform/services/uiservices.h"

namespace ie {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string WithoutSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The cards: removable volumes whose root holds a DCIM folder, with that
// folder (trailing "/").
struct TCard {
  std::string Root;
  std::string Folder;
};

std::vector<TCard> FindCards() {
  std::vector<TCard> cards;
  for (const auto& v : plat::MountedVolumes()) {
    if (!v.Removable) continue;
    const std::string folder = (v.Root == "/" ? std::string("/") : v.Root + "/") + "DCIM/";
    if (!IEDirectoryExists(folder)) continue;
    if (std::any_of(cards.begin(), cards.end(), [&](const TCard& c) { return c.Folder == folder; })) continue;
    cards.push_back(TCard{v.Root, folder});
  }
  return cards;
}

// Depth first below Folder: each folder's entries in name order, a
// sub-folder searched where it stands. Entries whose names begin with "."
// are hidden (files and folders alike), and so are files a FAT or exFAT
// card marks hidden or system; anything but a regular file or a folder
// (devices, sockets, pipes) is a system entry; links are not followed, to
// folders (a link cannot make the walk loop) nor to files (a card's link
// may point anywhere: at another user's private key, at the kernel's own
// files; cameras write none). Empty Masks take every file.
void Collect(const fs::path& Folder, const std::string& Masks, std::vector<std::string>& Out) {
  std::vector<plat::TSearchRec> entries = plat::ListFolder(Folder.string(), "*", plat::faAnyFile);
  std::sort(entries.begin(), entries.end(),
            [](const plat::TSearchRec& a, const plat::TSearchRec& b) { return a.Name < b.Name; });
  for (const auto& e : entries) {
    const std::string& name = e.Name;
    if (name.empty() || name[0] == '.') continue;
    const fs::path path = Folder / name;
    if ((e.Attr & plat::faSymLink) != 0) continue;
    if ((e.Attr & plat::faDirectory) != 0) {
      Collect(path, Masks, Out);
      continue;
    }
    if ((e.Attr & plat::faArchive) == 0) continue;
    if (!Masks.empty() && !IEFileExtInList(name, Masks)) continue;
    if (plat::VolumeFileAttributes(path.string()) & (plat::kVolumeFileHidden | plat::kVolumeFileSystem)) continue;
    Out.push_back(path.string());
  }
}

// The videos cameras write: a card's files of these kinds load as no
// picture.
constexpr const char* kCameraVideoMasks = "*.avi;*.mov;*.mp4;*.m4v;*.mts;*.m2ts;*.3gp;*.mpg;*.mpeg;*.wmv;*.mkv";

// Closes a descriptor when it goes.
struct TFd {
  int fd = -1;
  ~TFd() {
    if (fd >= 0) plat::sys::Close(fd);
  }
};

// Copies Source into the open file Dest, flushes it to the disk, then reads
// both again and compares them. Empty when the copy is good, else why not
// (the system's reason for a read, write or flush that failed).
std::string CopyAndVerify(const std::string& Source, int Dest) {
  const auto failed = [](const char* What) { return std::string(What) + std::strerror(errno); };
  // Never through a link, and only a regular file (a pipe would wait).
  TFd in{plat::OpenWithoutWaiting(Source, O_RDONLY | O_NOFOLLOW, 0, true)};
  if (in.fd < 0) return failed("the card's file cannot be read: ");
  std::vector<char> a(1 << 16), b(1 << 16);
  for (;;) {
    const ssize_t r = plat::sys::ReadSome(in.fd, a.data(), a.size());
    if (r < 0) return failed("the card's file cannot be read: ");
    if (r == 0) break;
    if (plat::sys::WriteAll(Dest, a.data(), r) != r) return failed("");
  }
  if (plat::sys::Sync(Dest) != 0) return failed("");
  if (plat::sys::Seek(in.fd, 0, SEEK_SET) != 0 || plat::sys::Seek(Dest, 0, SEEK_SET) != 0) return failed("");
  for (;;) {
    const int64_t ra = plat::sys::ReadFull(in.fd, a.data(), int64_t(a.size()));
    const int64_t rb = plat::sys::ReadFull(Dest, b.data(), int64_t(b.size()));
    if (ra < 0 || rb < 0) return failed("the copy cannot be read back: ");
    if (ra != rb || !std::equal(a.begin(), a.begin() + ra, b.begin())) return "the copy differs from the card's file";
    if (ra == 0) return "";
  }
}

// The permissions a new file of the user gets (0666 without the umask).
mode_t NewFileMode() {
  // The process's umask, read without changing it where the kernel tells.
  std::string status;
  if (plat::ReadSmallFile("/proc/self/status", status) == 0) {
    const size_t at = status.find("\nUmask:");
    unsigned mask = 0;
    if (at != std::string::npos && std::sscanf(status.c_str() + at + 1, "Umask: %o", &mask) == 1)
      return static_cast<mode_t>(0666 & ~mask);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Gives Temp the name Name in Folder, or "stem (n).ext" for the first n from
// 2 whose name is free; never replaces a file. The final path, or "".
std::string RenameToFreeName(const std::string& Temp, const std::string& Folder, const std::string& Name) {
  const fs::path name(Name);
  const std::string stem = name.stem().string(), ext = name.extension().string();
  for (int n = 1; n < 100000; ++n) {
    const std::string target = Folder + (n == 1 ? Name : stem + " (" + std::to_string(n) + ")" + ext);
    if (plat::sys::RenameNoReplace(Temp, target) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return "";
    // A file system without the no-replace rename: a hard link fails on a
    // taken name just the same.
    if (plat::sys::Link(Temp, target) == 0) {
      plat::sys::Unlink(Temp);
      return target;
    }
    if (errno == EEXIST) continue;
    // Neither: test the name, then rename (the gap is the best left here);
    // a name the system cannot tell about ends the copy with its reason.
    struct stat taken {};
    const int there = plat::QueryFileStatus(target, taken);
    if (there < 0) return "";
    if (there > 0) continue;
    if (plat::sys::Rename(Temp, target) == 0) return target;
    return "";
  }
  return "";
}

// What a run says of the videos it did not load.
std::string SkippedVideos(const std::vector<std::string>& Videos) {
  if (Videos.size() == 1) return "A video on the device was not loaded (only pictures are): " + Videos.front();
  return std::to_string(Videos.size()) + " videos on the device were not loaded (only pictures are): " +
         Videos.front() + " and others";
}

}  // namespace

TIEDcimAcquire::TIEDcimAcquire(TComponent* Owner) : fOwner(Owner) {}

int32_t TIEDcimAcquire::GetListOfDcimSources(TStrings* Dest, bool PathsOnly) {
  if (!FSelectedSource.empty() && !IEDirectoryExists(FSelectedSource)) FSelectedSource.clear();
  for (const auto& card : FindCards()) {
    if (FSelectedSource.empty()) FSelectedSource = card.Folder;
    if (!Dest) continue;
    if (PathsOnly)
      Dest->Add(card.Folder);
    else
      Dest->Add(IEAcquireSourceToStr(IEMakeAcquireSource(ieaDCIM, card.Folder, "Device on " + card.Root, ieadDrive)));
  }
  return Dest ? Dest->Count() : 0;
}

bool TIEDcimAcquire::TryPath(const std::string& Path) {
  if (Path.empty() || !IEDirectoryExists(Path)) return false;
  FSelectedSource = WithSlash(Path);
  return true;
}

bool TIEDcimAcquire::SetSelectedSource(const std::string& Location) {
  if (!FindSource(Location)) return false;
  // A card chosen selects camera cards in the owner's acquisition front end.
  IEOwnerSelectsApi(fOwner, ieaDCIM);
  return true;
}

bool TIEDcimAcquire::FindSource(const std::string& Location) {
  if (Location.empty()) {
    FSelectedSource.clear();
    TStringList scratch;
    GetListOfDcimSources(&scratch, true);
    return !FSelectedSource.empty();
  }
  if (IEIsAcquireSourceStr(Location)) {
    const TIEAcquireSource source = IEStrToAcquireSource(Location);
    const auto* path = std::get_if<std::string>(&source.Location);
    return source.Api == ieaDCIM && path && TryPath(*path);
  }
  // A volume named by its mount point or by the last part of it.
  const std::string wanted = WithoutSlash(Location);
  for (const auto& v : plat::MountedVolumes()) {
    const std::string label = fs::path(v.Root).filename().string();
    if (v.Root == wanted || (!label.empty() && SameTextIgnoringCase(label, wanted)))
      return TryPath((v.Root == "/" ? std::string("/") : v.Root + "/") + "DCIM");
  }
  return TryPath(Location);
}

std::string TIEDcimAcquire::LoadMasks() const {
  return FAcquireFormats.empty() ? IEFileFormatMasks(true, true, true) : FAcquireFormats;
}

std::vector<std::string> TIEDcimAcquire::CollectFiles(bool Copying) const {
  std::vector<std::string> files;
  if (FSelectedSource.empty()) return files;
  // A copy takes everything the camera wrote (its videos, raw pictures,
  // sidecar files), unless the caller named the formats.
  Collect(fs::path(FSelectedSource), Copying && FAcquireFormats.empty() ? std::string() : LoadMasks(), files);
  return files;
}

void TIEDcimAcquire::CopyToFolder(const std::string& File, const std::string& DestPath) {
  const std::string folder = WithSlash(DestPath);
  const std::string name = fs::path(File).filename().string();
  std::string temp = folder + "." + name + ".XXXXXX";
  TFd out{plat::sys::OpenUniqueName(temp, 0)};
  if (out.fd < 0) {
    // Say what stood in the way: most often the folder is not there.
    const int error = errno;
    const std::string where = WithoutSlash(DestPath);
    if (error == ENOENT) throw plat::Exception("Unable to copy: " + File + " (the folder " + where + " does not exist)");
    if (error == ENOTDIR) throw plat::Exception("Unable to copy: " + File + " (" + where + " is not a folder)");
    throw plat::Exception("Unable to copy: " + File + " to " + where + " (" + std::strerror(error) + ")");
  }
  // The copy gets the user's usual permissions, never more open than the
  // card file's own (the temporary file was made for the owner alone), and
  // keeps the card file's times, read before the copy reads the file (which
  // may make its access time ours). The card file itself is asked about,
  // not what a link there points at.
  struct stat card {};
  std::string why;
  try {
    if (!plat::QueryFile(File, card, false))
      why = std::string("the card's file cannot be read: ") + std::strerror(errno);
    else if (!S_ISREG(card.st_mode))
      why = std::string("the card's file cannot be read: ") + plat::kNotRegularFileText;
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (why.empty()) why = CopyAndVerify(File, out.fd);
  const struct timespec times[2] = {card.st_atim, card.st_mtim};
  if (why.empty() && (plat::sys::SetDescriptorMode(out.fd, NewFileMode() & card.st_mode) != 0 ||
                      plat::sys::SetDescriptorTimes(out.fd, times) != 0))
    why = std::strerror(errno);
  if (why.empty() && RenameToFreeName(temp, folder, name).empty()) why = std::strerror(errno);
  if (!why.empty()) {
    // A full disk, a file too large for the folder's file system: the
    // system's reason goes with the message.
    plat::sys::Unlink(temp);
    throw plat::Exception("Unable to copy: " + File + " to " + WithoutSlash(DestPath) + " (" + why + ")");
  }
}

bool TIEDcimAcquire::AcquireEx(bool Multiple, TIEBitmap* DestBitmap, TObject* DestIOParamVals,
                               const TIEMultiCallBack& OnGetImage, const std::string& DestPath, bool DeleteFromSource,
                               const TIEProgressEvent& OnProgress) {
  std::unique_ptr<TIEBitmap> temporary;
  if (!DestBitmap && OnGetImage) {
    temporary = std::make_unique<TIEBitmap>();
    DestBitmap = temporary.get();
  }
  FAborting = false;
  const bool progress = Multiple && OnProgress;
  if (progress) OnProgress(this, 0);
  bool acquired = false;
  // Card files that were copied but could not be deleted (a write-protected
  // card): the user is told once the run is over.
  std::vector<std::string> undeleted;
  // The card's videos a run that loads every picture (and copies nothing)
  // passes by: the user is told of them too, unless the run was stopped.
  std::vector<std::string> videos;
  const bool copying = !DestPath.empty();
  if (Multiple && DestBitmap && !copying && FAcquireFormats.empty() && !FSelectedSource.empty())
    Collect(fs::path(FSelectedSource), kCameraVideoMasks, videos);
  try {
    const std::vector<std::string> files = CollectFiles(copying);
    // Only pictures are loaded; a copy may hold other files too.
    const std::string masks = LoadMasks();
    if (files.empty()) {
      plat::MessageDlg("No images were found on the specified device." +
                           (videos.empty() ? std::string() : " " + SkippedVideos(videos)),
                       plat::mtError, {plat::mbOK});
      return false;
    }
    const int32_t count = int32_t(std::min<size_t>(files.size(), INT32_MAX));
    for (int32_t i = 0; i < count; ++i) {
      const std::string& file = files[size_t(i)];
      TIOParamsVals params;
      bool loaded = false;
      if (DestBitmap && (!copying || IEFileExtInList(file, masks))) {
        try {
          loaded = !DestBitmap->Read(file, &params);
        } catch (const std::exception&) {
          loaded = false;
        }
        // A file that did not load is not handed on: the bitmap holds
        // whatever the reader left, not this picture.
        if (loaded) {
          videos.erase(std::remove(videos.begin(), videos.end(), file), videos.end());
          if (auto* p = dynamic_cast<TIOParamsVals*>(DestIOParamVals)) p->Assign(&params);
          if (OnGetImage) {
            TObject* target = nullptr;
            OnGetImage(DestBitmap, target, params.DpiX(), params.DpiY());
            if (auto* p = dynamic_cast<TIOParamsVals*>(target)) p->Assign(&params);
          }
        }
      }
      bool copied = false;
      if (copying) {
        CopyToFolder(file, DestPath);
        copied = true;
        if (DeleteFromSource && plat::sys::Unlink(file) != 0) undeleted.push_back(file);
      }
      const bool processed = DestBitmap ? loaded || copied : copied;
      if (processed) acquired = true;
      if (progress) OnProgress(this, plat::MulDiv(i + 1, 100, count));
      if ((!Multiple && processed) || FAborting) break;
    }
  } catch (const std::exception& e) {
    plat::MessageDlg(std::string("Error encountered retrieving your images: ") + e.what(), plat::mtError, {plat::mbOK});
    return false;
  }
  if (!videos.empty() && !FAborting)
    plat::MessageDlg(SkippedVideos(videos), plat::mtWarning, {plat::mbOK});
  if (!undeleted.empty()) {
    const std::string count = undeleted.size() == 1 ? "1 image" : std::to_string(undeleted.size()) + " images";
    plat::MessageDlg("The images were copied, but " + count +
                         " could not be deleted from the device (is it write-protected?): " + undeleted.front() +
                         (undeleted.size() > 1 ? " and others" : ""),
                     plat::mtWarning, {plat::mbOK});
  }
  return acquired;
}

bool TIEDcimAcquire::Acquire(TIEBitmap* DestBitmap, TObject* DestIOParamVals) {
  return AcquireEx(false, DestBitmap, DestIOParamVals, nullptr, "", false, nullptr);
}

bool TIEDcimAcquire::Acquire(const TIEMultiCallBack& OnGetImage, const TIEProgressEvent& OnProgress) {
  TIEBitmap bitmap;
  return AcquireEx(true, &bitmap, nullptr, OnGetImage, "", false, OnProgress);
}

bool TIEDcimAcquire::CopyImages(const std::string& DestPath, const TIEProgressEvent& OnProgress,
                                bool DeleteFromSource) {
  // Nothing is loaded: the files are copied as they are.
  return AcquireEx(true, nullptr, nullptr, nullptr, DestPath, DeleteFromSource, OnProgress);
}

}  // namespace ie
