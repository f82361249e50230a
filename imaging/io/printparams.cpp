#include "imaging/io/printparams.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "imaging/model/iostreams.h"
#include "imaging/model/strutils.h"
#include "imaging/model/upcalls.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// The fields in stream order, each with its size; the record's layout is
// written field by field, so padding never reaches the stream.
template <typename Fn>
void ForEachField(TIOPrintPreviewParams& p, Fn&& fn) {
  fn(&p.MarginTop, 8);
  fn(&p.MarginLeft, 8);
  fn(&p.MarginRight, 8);
  fn(&p.MarginBottom, 8);
  fn(&p.Position, 1);
  fn(&p.Size, 1);
  fn(&p.Width, 8);
  fn(&p.Height, 8);
  fn(&p.Gamma, 8);
  fn(&p.PrintThumbnails, 1);
  fn(&p.ThumbnailColumns, 4);
  fn(&p.ThumbnailRows, 4);
  fn(&p.ThumbnailSpacing, 8);
  fn(&p.ThumbnailStyle, 1);
  fn(&p.ThumbnailShowText, 1);
}

std::string Key(const std::string& Prop) { return UpperCase(IERemoveControlCharsW(Prop)); }

double* DoubleField(TIOPrintPreviewParams& p, const std::string& k) {
  if (k == "MARGINTOP") return &p.MarginTop;
  if (k == "MARGINLEFT") return &p.MarginLeft;
  if (k == "MARGINRIGHT") return &p.MarginRight;
  if (k == "MARGINBOTTOM") return &p.MarginBottom;
  if (k == "WIDTH") return &p.Width;
  if (k == "HEIGHT") return &p.Height;
  if (k == "GAMMA") return &p.Gamma;
  if (k == "THUMBNAILSPACING") return &p.ThumbnailSpacing;
  return nullptr;
}

uint8_t* OrdinalField(TIOPrintPreviewParams& p, const std::string& k) {
  if (k == "POSITION") return reinterpret_cast<uint8_t*>(&p.Position);
  if (k == "SIZE") return reinterpret_cast<uint8_t*>(&p.Size);
  if (k == "THUMBNAILSTYLE") return reinterpret_cast<uint8_t*>(&p.ThumbnailStyle);
  return nullptr;
}

bool* BoolField(TIOPrintPreviewParams& p, const std::string& k) {
  if (k == "PRINTTHUMBNAILS") return &p.PrintThumbnails;
  if (k == "THUMBNAILSHOWTEXT") return &p.ThumbnailShowText;
  return nullptr;
}

int32_t* IntField(TIOPrintPreviewParams& p, const std::string& k, int32_t& Default) {
  if (k == "THUMBNAILCOLUMNS") return Default = 4, &p.ThumbnailColumns;
  if (k == "THUMBNAILROWS") return Default = 5, &p.ThumbnailRows;
  return nullptr;
}

}  // namespace

void TIOPrintPreviewParams::SaveToStream(TStream* Stream) const {
  uint8_t buf[StreamSize];
  int64_t at = 0;
  ForEachField(const_cast<TIOPrintPreviewParams&>(*this), [&](void* f, int64_t n) {
    std::memcpy(buf + at, f, static_cast<size_t>(n));
    at += n;
  });
  Stream->WriteBuffer(buf, StreamSize);
}

void TIOPrintPreviewParams::LoadFromStream(TStream* Stream) {
  bool whole = true;
  ForEachField(*this, [&](void* f, int64_t n) {
    if (!whole) return;
    uint8_t tmp[8];
    if (Stream->Read(tmp, n) != n) {
      whole = false;
      return;
    }
    std::memcpy(f, tmp, static_cast<size_t>(n));
  });
  // Bytes read from a file are not trusted to be 0 or 1.
  PrintThumbnails = reinterpret_cast<const uint8_t&>(PrintThumbnails) != 0;
  ThumbnailShowText = reinterpret_cast<const uint8_t&>(ThumbnailShowText) != 0;
}

void TIOPrintPreviewParams::SaveToFile(const std::string& FileName) const {
  TAtomicFileStream f(FileName);
  SaveToStream(&f);
  f.Commit();
}

void TIOPrintPreviewParams::LoadFromFile(const std::string& FileName) {
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

std::string TIOPrintPreviewParams::GetProperty(const std::string& Prop) const {
  auto& p = const_cast<TIOPrintPreviewParams&>(*this);
  const std::string k = Key(Prop);
  int32_t def = 0;
  if (double* d = DoubleField(p, k)) return IEFloatToStrW(*d);
  if (uint8_t* o = OrdinalField(p, k)) return std::to_string(*o);
  if (int32_t* i = IntField(p, k, def)) return std::to_string(*i);
  if (bool* b = BoolField(p, k)) return *b ? "1" : "0";
  return "";
}

void TIOPrintPreviewParams::SetProperty(const std::string& Prop, const std::string& Value) {
  const std::string k = Key(Prop);
  const std::string v = IERemoveControlCharsW(Value);
  int32_t def = 0;
  if (double* d = DoubleField(*this, k)) {
    *d = IEStrToFloatDefW(v, 0);
  } else if (uint8_t* o = OrdinalField(*this, k)) {
    *o = static_cast<uint8_t>(StrToIntDef(v, 0));
  } else if (int32_t* i = IntField(*this, k, def)) {
    *i = StrToIntDef(v, def);
  } else if (bool* b = BoolField(*this, k)) {
    *b = IEStrToBoolW(v);
  }
}

// --- The print log -----------------------------------------------------------

namespace {

std::mutex& LogLock() {
  static std::mutex m;
  return m;
}
std::string& LogName() {
  static std::string name;
  return name;
}

}  // namespace

std::string IEPrintLogFile() {
  std::lock_guard<std::mutex> lock(LogLock());
  return LogName();
}

// A new log replaces the old one whole (an empty file written under a
// temporary name and renamed): a log that cannot be made leaves the old one
// and raises naming it and the cause.
void IESetPrintLogFile(const std::string& FileName) {
  std::lock_guard<std::mutex> lock(LogLock());
  LogName().clear();
  if (FileName.empty()) return;
  plat::WriteFileAtomic(FileName, std::string());
  LogName() = FileName;
}

// Each line goes to the end of the log through the platform's file stream;
// a line the disk does not take whole is cut off again (the log keeps the
// lines it had) and raises EWriteError "Cannot write file "<log>". <cause>".
void IEWritePrintLog(const std::string& Text) {
  std::lock_guard<std::mutex> lock(LogLock());
  const std::string& name = LogName();
  if (name.empty()) return;
  char stamp[64] = {};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%x %X", &tm);
  const std::string line = std::string(stamp) + " : " + Text + "\n";
  // Through the user's own links only (the log may sit in a shared folder).
  std::string target;
  int err = 0;
  if (!plat::ResolveLinksToWrite(name, target, err))
    throw plat::EFOpenError("Cannot open file \"" + plat::ExpandFileName(name) + "\". " + plat::SysErrorMessage(err));
  plat::TFileStream f(target, plat::fmOpenWrite);
  const int64_t end = f.Seek(0, plat::soEnd);
  if (f.Write(line.data(), static_cast<int64_t>(line.size())) != static_cast<int64_t>(line.size())) {
    try {
      f.SetSize(end);
    } catch (const plat::Exception&) {
      // The cause reported is the write's.
    }
    f.RaiseWriteError();
  }
}

void IEInstallPrintLog() { IEPrintLogHook.Install(&IEWritePrintLog); }
void IERemovePrintLog() { IEPrintLogHook.Install(nullptr); }

}  // namespace ie
