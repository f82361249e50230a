// Thumbnail grid: loading by file name, synchronously, on demand and in the
// background, the placeholder and filling from a folder.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <unordered_set>

#include "imaging/formats/bmp/ico.h"
#include "imaging/io/detect.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iecanvas.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/strutils.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/imagegrid_loader_p.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"

namespace ie {

namespace {

std::string LowerExt(const std::string& name) {
  std::string e = std::filesystem::path(name).extension().string();
  if (!e.empty()) e.erase(0, 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

std::vector<std::string> SplitLowerList(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list + ",") {
    if (c == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != ' ' && c != '.') {
      cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

}  // namespace

bool IEGridPageName(const std::string& Name, std::string& FileName, int32_t& Page) {
  const size_t sep = Name.find("::");
  if (sep == std::string::npos) return false;
  // On this system "::" may be part of a real file name: a name that is an
  // existing file is that file.
  if (plat::QueryRegularFile(Name)) return false;
  FileName = Name.substr(0, sep);
  const std::string n = Name.substr(sep + 2);
  Page = 0;
  int32_t v = 0;
  const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
  if (r.ec == std::errc() && r.ptr == n.data() + n.size()) Page = v;
  return true;
}

bool IEGridIsMetafileName(const std::string& Name) {
  const std::string e = LowerExt(Name);
  return e == "emf" || e == "wmf";
}

int32_t TRedarAzMView::IndexOfSerial(uint64_t serial) const {
  for (size_t i = 0; i < fImageInfo.size(); ++i)
    if (fImageInfo[i]->Serial == serial) return static_cast<int32_t>(i);
  return -1;
}

int32_t TRedarAzMView::JobsRunning() const { return fLoader ? fLoader->Running() : 0; }

int32_t TRedarAzMView::JobsWaiting() const { return fLoader ? fLoader->Waiting() : 0; }

TIEGridLoadRequest TRedarAzMView::LoadOptions(const TIEMRedarAztry* rec) const {
  TIEGridLoadRequest r;
  r.serial = rec->Serial;
  r.fileName = rec->Name;
  r.background = rec->Background;
  r.thumb = fStoreType == ietThumb;
  r.resampleMinor = fEnableResamplingOnMinor;
  r.thumbWidth = fThumbWidth;
  r.thumbHeight = fThumbHeight;
  r.exifThumbnail = r.thumb && fThumbWidth <= 200 && fThumbHeight <= 200 && EnableLoadEXIFThumbnails;
  r.adjustOrientation = EnableAdjustOrientation;
  r.filter = ThumbnailResampleFilter;
  return r;
}

void TRedarAzMView::StoreLoaded(int32_t idx, TIEBitmap* b, TRedarAzIO* io) {
  if (TIOParamsVals* p = MIO()->Params(idx)) p->Assign(&io->Params());
  TIEMRedarAztry* rec = Entry(idx);
  rec->Background = io->Background();
  SetIEBitmapEx(idx, b);
  rec = Entry(idx);
  const int32_t ow = io->Params().OriginalWidth(), oh = io->Params().OriginalHeight();
  if (rec->StoreImage != nullptr && ow > 0 && oh > 0) {
    fImageList->SetImageOriginalWidth(rec->StoreImage, ow);
    fImageList->SetImageOriginalHeight(rec->StoreImage, oh);
  }
}

TRedarAzIO* TRedarAzMView::OwnIO() {
  if (!fIO) fIO = std::make_unique<TRedarAzIO>();
  return fIO.get();
}

bool TRedarAzMView::LoadFileSync(int32_t idx, TRedarAzIO* io, const std::string& Name,
                                 const std::function<void()>& load) {
  TCriticalSectionGuard lock(fThreadCS);
  TIEBitmap b;
  io->SetAttachedIEBitmap(&b);
  IEGridApplyOptions(io, LoadOptions(Entry(idx)));
  io->OnProgress = OnIOProgress;
  if (fMIO != nullptr) io->SetAutoAdjustDPI(fMIO->AutoAdjustDPI());
  bool failed = false;
  std::string caught;
  try {
    load();
    failed = io->Aborting();
  } catch (const std::exception& e) {
    failed = true;
    caught = e.what();
  }
  std::string error;
  if (failed || b.Width() <= 0 || b.Height() <= 0) {
    failed = true;
    error = IEGridLoadFailure(*io, caught, Name);
    DoWrongImage(&b, idx);
  }
  try {
    StoreLoaded(idx, &b, io);
  } catch (const std::exception& e) {
    // The grid's store could not take the picture (its temporary file on a
    // full or failing disk): the image keeps its place with the cause, as
    // a picture that could not be read does, and is loaded again when it
    // is asked for.
    failed = true;
    error = e.what();
  }
  // The placeholder stands for a picture the record lacks: the error goes
  // with it, so no save or copy takes it for the picture.
  if (TIEMRedarAztry* rec = Entry(idx)) rec->LoadError = error;
  io->SetAttachedIEBitmap(nullptr);
  return !failed;
}

bool TRedarAzMView::LoadNowAndShow(int32_t idx, int32_t SourceImageIndex, const std::string& Name,
                                   const std::function<void()>& load) {
  if (idx < 0 || idx >= ImageCount()) return false;
  OwnIO()->Params().SetImageIndex(SourceImageIndex);
  MIO();  // its AutoAdjustDPI goes to the load
  const bool ok = LoadFileSync(idx, fIO.get(), Name, load);
  DropCacheImage(Entry(idx));
  if (fAnimation) fAnimation->RestartAnimation();
  UpdateEx(false);
  return ok;
}

bool TRedarAzMView::SetImageFromFile(int32_t idx, const std::string& FileName, int32_t SourceImageIndex) {
  return LoadNowAndShow(idx, SourceImageIndex, FileName, [&] { fIO->LoadFromFileAuto(FileName); });
}

bool TRedarAzMView::SetImageFromStream(int32_t idx, TStream* Stream, int32_t SourceImageIndex) {
  if (Stream == nullptr) return false;
  return LoadNowAndShow(idx, SourceImageIndex, "", [&] { fIO->LoadFromStream(Stream); });
}

TRedarAzIO* TRedarAzMView::GetPageReader(const std::string& FileName) {
  for (TPageReader& r : fMultiOnDemands)
    if (r.fileName == FileName) return r.io.get();
  fMultiOnDemands.push_back(TPageReader{FileName, std::make_unique<TRedarAzIO>()});
  TRedarAzIO* io = fMultiOnDemands.back().io.get();
  io->Params().SetFileName(FileName);
  return io;
}

int32_t TRedarAzMView::LoadReaderPage(TRedarAzIO* reader, const std::string& FileName, int32_t n) {
  const TIEFileFormatInfo* e = IEFileFormatByExtension(IEExtractFileExtW(FileName, true));
  const int32_t type = e != nullptr ? e->FileType : 0;
  if (type != 0 && type != ioAVI && type != ioWMV && type != ioMPEG) {
    reader->Params().SetImageIndex(n);
    reader->LoadFromFileAuto(FileName);
    return type == ioGIF ? reader->Params().GIF_DelayTime() * 10 : 0;
  }
  // Video and other media files, one frame at a time, held to the image
  // limit as every load is (the reader refuses frames a file's bytes
  // cannot hold): an HD or 4K clip loads in a full-size grid and gives
  // thumbnails in a thumbnail grid.
  if (!reader->IsOpenMediaFile()) {
    reader->OpenMediaFile(FileName);
    // The open gives the parameters the clip's frame size: a thumbnail
    // asks for its cell again (a reduced decode).
    if (fStoreType == ietThumb) {
      reader->Params().SetWidth(fThumbWidth);
      reader->Params().SetHeight(fThumbHeight);
    }
  }
  reader->LoadFromMediaFile(n);
  return static_cast<int32_t>(reader->Params().MEDIAFILE_FrameDelayTime() * 10);
}

bool TRedarAzMView::LoadImageNow(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  TIEMRedarAztry* rec = Entry(idx);
  if (rec == nullptr) return false;
  // An ID handler that gives no image leaves the image empty; only a file
  // that cannot be read counts as a failure.
  if (rec->ID >= 0 && OnImageIDRequest) {
    TBitmap* b = nullptr;
    OnImageIDRequest(this, rec->ID, b);
    if (b != nullptr) SetImageEx(idx, b);
    return true;
  }
  if (rec->ID >= 0 && OnImageIDRequestEx) {
    TIEBitmap* b = nullptr;
    OnImageIDRequestEx(this, rec->ID, b);
    if (b != nullptr) SetIEBitmapEx(idx, b);
    return true;
  }
  if (!rec->HasName) return true;
  // A queued or running background load of the same image is superseded.
  AbortImageLoad(idx);
  const std::string name = rec->Name;
  std::string file;
  int32_t page = 0;
  bool paged = false;
  std::string unknown;
  try {
    paged = IEGridPageName(name, file, page);
  } catch (const plat::EInOutError& e) {
    unknown = e.Message();
  }
  // A name the system cannot tell about fails its load with the reason.
  if (!unknown.empty()) return LoadFileSync(idx, OwnIO(), name, [&] { throw plat::EInOutError(unknown); });
  if (paged) {
    TRedarAzIO* reader = GetPageReader(file);
    return LoadFileSync(idx, reader, name, [&] {
      const int32_t delay = LoadReaderPage(reader, file, page);
      if (TIEMRedarAztry* r = Entry(idx)) r->DelayTime = delay;
    });
  }
  TRedarAzIO* io = OwnIO();
  io->Params().SetImageIndex(0);
  if (IEGridIsMetafileName(name))
    return LoadFileSync(idx, io, name, [&] { io->ImportMetafile(name, fThumbWidth, -1, true); });
  return LoadFileSync(idx, io, name, [&] { io->LoadFromFileAuto(name); });
}

bool TRedarAzMView::QueueImageLoad(int32_t idx, int32_t priority) {
  TIEMRedarAztry* rec = Entry(idx);
  if (rec == nullptr || ThreadPoolSize <= 0) return false;
  // Pages of multi-page files load synchronously only, and so does a name
  // the system cannot tell about (the load reports the reason).
  std::string file;
  int32_t page = 0;
  try {
    if (rec->HasName && IEGridPageName(rec->Name, file, page)) return false;
  } catch (const plat::EInOutError&) {
    return false;
  }
  {
    TCriticalSectionGuard lock(fThreadCS);
    if (rec->StoreImage != nullptr) return true;
  }
  if (rec->ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) return false;
  if (!rec->HasName) return false;
  if (!fLoader) {
    fLoader = std::make_shared<TIEGridLoader>(this);
    fLoader->Start();
  }
  fLoader->SetPoolSize(ThreadPoolSize);
  return fLoader->Queue(LoadOptions(rec), priority >= ImageCount() ? -1 : priority);
}

void TRedarAzMView::LoadFromFileOnDemand(const std::string& FileName) {
  Clear();
  // A video is counted once, keeping the reader's reason: a read that
  // failed there may not fail again.
  const int32_t id = IEFileTypeOfExtension(IEExtractFileExtW(FileName, false));
  const bool media = id == 0 || id == ioAVI;
  std::string why;
  const int32_t n = media ? IECountMediaFrames(FileName, &why) : IECountImagesInFile(FileName);
  if (n <= 0) {
    // Nothing to insert: a file that cannot be opened raises the system's
    // reason, a video the reader's, another file that it holds no image.
    { TIEWideFileStream opened(FileName, fmOpenRead | fmShareDenyNone); }
    throw EReadError("No image can be read from \"" + FileName + "\"" + (why.empty() ? "" : ": " + why));
  }
  LockPaint();
  try {
    for (int32_t i = 0; i < n; ++i) {
      InsertImageEx(i);
      SetImageFileName(i, FileName + "::" + std::to_string(i));
    }
  } catch (...) {
    UnLockPaint();
    throw;
  }
  UnLockPaint();
}

bool TRedarAzMView::SaveImageWith(int32_t idx, const std::function<void(TRedarAzIO*)>& save) {
  if (Entry(idx) == nullptr) return false;
  TRedarAzIO* io = OwnIO();
  if (TIOParamsVals* p = MIO()->Params(idx)) io->Params().Assign(p);
  TIEBitmap* b = GetTIEBitmap(idx);
  if (b == nullptr) return false;
  // The image is handed back whatever the save does.
  struct HandBack {
    TRedarAzMView* grid;
    TRedarAzIO* io;
    int32_t idx;
    ~HandBack() {
      io->SetAttachedIEBitmap(nullptr);
      grid->ReleaseBitmap(idx, false);
    }
  } handBack{this, io, idx};
  // The placeholder of a picture that could not be read (even now, read
  // again by the fetch) is not that picture.
  const std::string unread = ImageLoadError(idx);
  if (!unread.empty()) throw EReadError(unread);
  io->SetAttachedIEBitmap(b);
  io->SetAborting(false);
  save(io);
  return !io->Aborting();
}

bool TRedarAzMView::GetImageToFile(int32_t idx, const std::string& FileName) {
  return SaveImageWith(idx, [&](TRedarAzIO* io) { io->SaveToFile(FileName, -1); });
}

bool TRedarAzMView::GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat) {
  if (Stream == nullptr) return false;
  return SaveImageWith(idx, [&](TRedarAzIO* io) { io->SaveToStream(Stream, ImageFormat); });
}

bool TRedarAzMView::IsLoadPending(int32_t idx) {
  const TIEMRedarAztry* rec = Entry(idx);
  return rec != nullptr && fLoader && fLoader->IsPending(rec->Serial);
}

void TRedarAzMView::AbortImageLoad(int32_t idx) {
  const TIEMRedarAztry* rec = Entry(idx);
  if (rec != nullptr && fLoader) fLoader->Abort(rec->Serial);
  std::erase(fLookAheadList, idx);
}

void TRedarAzMView::CancelJobs() {
  fLookAheadList.clear();
  // Gives the cancelled loads up to a second to stop.
  if (fLoader) fLoader->CancelAll(std::chrono::milliseconds(1000));
}

int32_t TRedarAzMView::DeliverLoadedImages() { return fLoader ? fLoader->Deliver() : 0; }

void TRedarAzMView::PublishWanted(int32_t first, int32_t last) {
  if (!fLoader) return;
  std::unordered_set<uint64_t> wanted, visible;
  if (first >= 0)
    for (int32_t i = first; i <= last && i < ImageCount(); ++i) visible.insert(Entry(i)->Serial);
  wanted = visible;
  for (int32_t i : fLookAheadList)
    if (const TIEMRedarAztry* rec = Entry(i)) wanted.insert(rec->Serial);
  fLoader->Publish(std::move(wanted), std::move(visible), MaintainInvisibleImages == -1);
}

void TRedarAzMView::DoWrongImage(TIEBitmap* Bitmap, int32_t idx) {
  if (Bitmap == nullptr) return;
  bool handled = false;
  if (OnWrongImage) {
    Bitmap->Allocate(fThumbWidth, fThumbHeight, ie24RGB);
    OnWrongImage(this, Bitmap, idx, handled);
  }
  if (handled) return;
  if (LoadIconOnUnknownFormat) {
    // An icon the system cannot look up gives the picture below: the load's
    // own failure is what the image keeps as its error.
    try {
      IEGetFileShellIcon(ImageFileName(idx), Bitmap);
    } catch (const plat::EInOutError&) {
    }
    if (Bitmap->Width() > 0 && Bitmap->Height() > 0) return;
  }
  Bitmap->Allocate(fThumbWidth, fThumbHeight, ie24RGB);
  Bitmap->Fill(0xFFFFFF);
  TCanvas* c = Bitmap->Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(fThumbHeight);
  c->Font()->SetStyle({fsBold});
  c->Brush()->SetStyle(bsClear);
  const int32_t tw = c->TextWidth("?"), th = c->TextHeight("?");
  const int32_t x = (fThumbWidth - tw) / 2, y = (fThumbHeight - th) / 2;
  c->Font()->SetColor(static_cast<TColor>(0x808080));
  c->TextOut(x + 3, y + 3, "?");
  c->Font()->SetColor(static_cast<TColor>(0xFF0000));
  c->TextOut(x, y, "?");
}

void TRedarAzMView::FillFromDirectory(const std::string& Directory, int32_t Limit, bool AllowUnknownFormats,
                                      const std::string& ExcludeExtensions, bool DetectFileFormat,
                                      const std::string& FilterMask, bool IncludeVideoFiles) {
  std::vector<std::string> files;
  for (const TSearchRec& e : ListFolder(Directory, "*", faAnyFile))
    if ((e.Attr & faDirectory) == 0) files.push_back(IncludeTrailingPathDelimiter(Directory) + e.Name);
  std::sort(files.begin(), files.end());
  const auto exclude = SplitLowerList(ExcludeExtensions);
  const auto filter = SplitLowerList(FilterMask);
  LockPaint();
  int32_t added = 0;
  for (const std::string& f : files) {
    // A file whose content cannot be read is kept: its load says why.
    std::string readError;
    const bool loadable = AllowUnknownFormats ||
                          (DetectFileFormat && (IEDetectFileFormat(f, false, readError) != 0 || !readError.empty())) ||
                          IEIsLoadableExtension(f, IncludeVideoFiles);
    if (!loadable) continue;
    const std::string ext = LowerExt(f);
    if (std::find(exclude.begin(), exclude.end(), ext) != exclude.end()) continue;
    if (!filter.empty() && std::find(filter.begin(), filter.end(), ext) == filter.end()) continue;
    if (Limit >= 0 && added >= Limit) break;
    AppendImage();
    const int32_t idx = ImageCount() - 1;
    SetImageFileName(idx, f);
    ImageBottomText(idx)->SetCaption(std::filesystem::path(f).filename().string());
    ++added;
  }
  UnLockPaint();
}

}  // namespace ie
