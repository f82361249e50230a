// Thumbnail grid: loading by file name, synchronously, on demand and in the
// background, the placeholder and filling from a folder.
#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "imaging/formats/bmp/ico.h"
#include "imaging/io/detect.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iecanvas.h"
#include "imaging/model/strutils.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/imagegrid_loader_p.h"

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
  r.thumbWidth = fThumbWidth;
  r.thumbHeight = fThumbHeight;
  r.exifThumbnail = r.thumb && fThumbWidth <= 200 && fThumbHeight <= 200 && EnableLoadEXIFThumbnails;
  r.adjustOrientation = EnableAdjustOrientation;
  r.filter = ThumbnailResampleFilter;
  return r;
}

void TRedarAzMView::StoreLoaded(int32_t idx, TIEBitmap* b, TRedarAzIO* io) {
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

bool TRedarAzMView::LoadFileSync(int32_t idx, TRedarAzIO* io, const std::function<void()>& load) {
  TCriticalSectionGuard lock(fThreadCS);
  TIEBitmap b;
  io->SetAttachedIEBitmap(&b);
  IEGridApplyOptions(io, LoadOptions(Entry(idx)));
  bool failed = false;
  try {
    load();
    failed = io->Aborting();
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed || b.Width() <= 0 || b.Height() <= 0) {
    failed = true;
    DoWrongImage(&b, idx);
  }
  StoreLoaded(idx, &b, io);
  io->SetAttachedIEBitmap(nullptr);
  return !failed;
}

bool TRedarAzMView::LoadNowAndShow(int32_t idx, int32_t SourceImageIndex, const std::function<void()>& load) {
  if (idx < 0 || idx >= ImageCount()) return false;
  if (!fIO) fIO = std::make_unique<TRedarAzIO>();
  fIO->Params().SetImageIndex(SourceImageIndex);
  const bool ok = LoadFileSync(idx, fIO.get(), load);
  DropCacheImage(Entry(idx));
  if (fAnimation) fAnimation->RestartAnimation();
  UpdateEx(false);
  return ok;
}

bool TRedarAzMView::SetImageFromFile(int32_t idx, const std::string& FileName, int32_t SourceImageIndex) {
  return LoadNowAndShow(idx, SourceImageIndex, [&] { fIO->LoadFromFileAuto(FileName); });
}

bool TRedarAzMView::SetImageFromStream(int32_t idx, TStream* Stream, int32_t SourceImageIndex) {
  if (Stream == nullptr) return false;
  return LoadNowAndShow(idx, SourceImageIndex, [&] { fIO->LoadFromStream(Stream); });
}

bool TRedarAzMView::LoadImageNow(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  TIEMRedarAztry* rec = Entry(idx);
  if (rec == nullptr) return false;
  if (rec->ID >= 0 && OnImageIDRequest) {
    TBitmap* b = nullptr;
    OnImageIDRequest(this, rec->ID, b);
    if (b == nullptr) return false;
    SetImageEx(idx, b);
    return Entry(idx) != nullptr && Entry(idx)->StoreImage != nullptr;
  }
  if (rec->ID >= 0 && OnImageIDRequestEx) {
    TIEBitmap* b = nullptr;
    OnImageIDRequestEx(this, rec->ID, b);
    if (b == nullptr) return false;
    SetIEBitmapEx(idx, b);
    return Entry(idx) != nullptr && Entry(idx)->StoreImage != nullptr;
  }
  if (!rec->HasName) return true;
  // A queued or running background load of the same image is superseded.
  AbortImageLoad(idx);
  if (!fIO) fIO = std::make_unique<TRedarAzIO>();
  fIO->Params().SetImageIndex(0);
  const std::string name = rec->Name;
  return LoadFileSync(idx, fIO.get(), [&] { fIO->LoadFromFileAuto(name); });
}

bool TRedarAzMView::QueueImageLoad(int32_t idx, int32_t priority) {
  TIEMRedarAztry* rec = Entry(idx);
  if (rec == nullptr || ThreadPoolSize <= 0) return false;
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
  if (fLoader) fLoader->CancelAll();
}

int32_t TRedarAzMView::DeliverLoadedImages() { return fLoader ? fLoader->Deliver() : 0; }

void TRedarAzMView::PublishWanted(int32_t first, int32_t last) {
  if (!fLoader) return;
  std::unordered_set<uint64_t> wanted;
  if (first >= 0)
    for (int32_t i = first; i <= last && i < ImageCount(); ++i) wanted.insert(Entry(i)->Serial);
  for (int32_t i : fLookAheadList)
    if (const TIEMRedarAztry* rec = Entry(i)) wanted.insert(rec->Serial);
  fLoader->Publish(std::move(wanted), MaintainInvisibleImages == -1);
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
    IEGetFileShellIcon(ImageFileName(idx), Bitmap);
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
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Directory, ec))
    if (!e.is_directory(ec)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  const auto exclude = SplitLowerList(ExcludeExtensions);
  const auto filter = SplitLowerList(FilterMask);
  LockPaint();
  int32_t added = 0;
  for (const std::string& f : files) {
    const bool loadable = AllowUnknownFormats || (DetectFileFormat && IEDetectFileFormat(f, false) != 0) ||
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
