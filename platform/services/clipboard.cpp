// The clipboard over Qt's system clipboard, and the registry of format names.
#include "platform/services/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/graphics/bitmap.h"

namespace plat {

namespace {

// ---------------------------------------------------------------------------
// Registered names

struct FormatRegistry {
  // Guards both containers, which must stay in step: a format's number less CF_FIRSTREGISTERED is
  // its place in Names.
  std::mutex Lock;
  std::map<std::string, TClipboardFormat> ByKey;  // lower-case name
  std::vector<std::string> Names;                 // by number - CF_FIRSTREGISTERED
};

// Allocated once and not deleted, so names can still be looked up while static objects are being
// destroyed at exit.
FormatRegistry& Registry() {
  static auto* r = new FormatRegistry();
  return *r;
}

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// of a UTF-8 name can be.
std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------------------
// Formats and MIME types

const QString kDibMime = QStringLiteral("application/x-plat-dib");
// The name under which QMimeData lists an image given to it with setImageData.
const QString kImageMime = QStringLiteral("application/x-qt-image");
const QString kPngMime = QStringLiteral("image/png");
const QString kTextMime = QStringLiteral("text/plain");
const QString kWindowsMimePrefix = QStringLiteral("application/x-qt-windows-mime;value=\"");
const QString kStandardPrefix = QStringLiteral("application/x-plat-clipboard;format=");

bool IsTextFormat(TClipboardFormat f) { return f == CF_TEXT || f == CF_UNICODETEXT || f == CF_OEMTEXT; }
bool IsImageFormat(TClipboardFormat f) { return f == CF_DIB || f == CF_BITMAP || f == CF_DIBV5; }

// The MIME type of a registered or other standard format ("" for text and
// image formats, which have their own handling).
QString MimeOf(TClipboardFormat Format) {
  if (IsTextFormat(Format) || IsImageFormat(Format)) return {};
  // A registered "text/html" maps to itself, while "My Format" has no slash and is wrapped as
  // application/x-qt-windows-mime;value="My Format". A number that was not registered has no name
  // and gives an empty string, which callers treat as an unknown format.
  if (Format >= CF_FIRSTREGISTERED) {
    const std::string name = GetClipboardFormatName(Format);
    if (name.empty()) return {};
    if (LowerAscii(name) == "png") return kPngMime;
    if (name.find('/') != std::string::npos && name.find(' ') == std::string::npos) return QString::fromStdString(name);
    return kWindowsMimePrefix + QString::fromStdString(name) + QStringLiteral("\"");
  }
  return kStandardPrefix + QString::number(Format);
}

// The formats a MIME type stands for, appended to Out.
void FormatsOfMime(const QString& Mime, std::vector<TClipboardFormat>& Out) {
  // A format that several MIME types lead to keeps the place where it first appeared.
  auto add = [&](TClipboardFormat f) {
    if (std::find(Out.begin(), Out.end(), f) == Out.end()) Out.push_back(f);
  };
  if (Mime == kTextMime || Mime.startsWith(QStringLiteral("text/plain;"))) {
    add(CF_TEXT);
    add(CF_UNICODETEXT);
  } else if (Mime == kDibMime || Mime == kImageMime) {
    add(CF_DIB);
    add(CF_BITMAP);
  } else if (Mime == kPngMime) {
    add(RegisterClipboardFormat("PNG"));
    add(CF_DIB);
    add(CF_BITMAP);
  } else if (Mime.startsWith(kWindowsMimePrefix) && Mime.endsWith(QStringLiteral("\""))) {
    // Cuts off the prefix and the closing quote, leaving the bare name between them.
    const QString name = Mime.mid(kWindowsMimePrefix.size(), Mime.size() - kWindowsMimePrefix.size() - 1);
    if (!name.isEmpty()) add(RegisterClipboardFormat(name.toStdString()));
  } else if (Mime.startsWith(kStandardPrefix)) {
    bool ok = false;
    const uint n = Mime.mid(kStandardPrefix.size()).toUInt(&ok);
    // Numbers from CF_FIRSTREGISTERED up are refused: they are handed out in order of
    // registration, so another process may use the same number for a different name.
    if (ok && n > 0 && n < CF_FIRSTREGISTERED) add(n);
  } else if (Mime.startsWith(QStringLiteral("image/"))) {
    add(RegisterClipboardFormat(Mime.toStdString()));
    add(CF_DIB);
    add(CF_BITMAP);
  } else if (!Mime.isEmpty()) {
    add(RegisterClipboardFormat(Mime.toStdString()));
  }
}

// A packed DIB (validated by decoding it) as a Qt image.
QImage ImageOfDib(const std::vector<uint8_t>& Data) {
  // Decoding doubles as the validity check. A failure is raised again as EClipboardException, the
  // type that SetClipboardData turns into false.
  TBitmap b;
  try {
    b.LoadFromDIB(Data.data(), static_cast<int64_t>(Data.size()));
  } catch (const Exception&) {
    throw EClipboardException("The clipboard data is not a valid device-independent bitmap");
  }
  // Four bytes per pixel on both sides let the rows be copied whole below.
  b.SetPixelFormat(pf32bit);
  QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
  // A null image is also what Qt gives for a zero width or height, so it counts as lack of memory
  // only when both sizes are positive.
  if (img.isNull() && b.Width() > 0 && b.Height() > 0) throw EOutOfMemory("Out of memory");
  for (int32_t y = 0; y < b.Height(); ++y)
    std::memcpy(img.scanLine(y), b.ScanLine(y), static_cast<size_t>(b.Width()) * 4);
  // The header is copied out rather than read in place, since the byte buffer promises no
  // alignment for the structure. A resolution of zero or less leaves Qt's default.
  if (Data.size() >= sizeof(TBitmapInfoHeader)) {
    TBitmapInfoHeader h;
    std::memcpy(&h, Data.data(), sizeof h);
    if (h.biXPelsPerMeter > 0) img.setDotsPerMeterX(h.biXPelsPerMeter);
    if (h.biYPelsPerMeter > 0) img.setDotsPerMeterY(h.biYPelsPerMeter);
  }
  return img;
}

// A Qt image as a packed DIB: 32 bits with its alpha when it has one, else
// 24 bits; the resolution goes into the pels-per-metre fields.
std::vector<uint8_t> DibOfImage(const QImage& Source) {
  // An empty result means there is no picture; GetAsBytes then answers nothing instead of an empty
  // DIB.
  if (Source.isNull()) return {};
  const bool alpha = Source.hasAlphaChannel();
  const QImage img = Source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
  if (img.isNull()) return {};
  TBitmap b;
  b.SetPixelFormat(alpha ? pf32bit : pf24bit);
  b.SetSize(img.width(), img.height());
  // Rows are copied one by one through the scan line calls, because the two images may pad or
  // order their rows differently.
  for (int32_t y = 0; y < img.height(); ++y) {
    const uchar* src = img.constScanLine(y);
    uint8_t* dst = b.ScanLine(y);
    if (alpha) {
      std::memcpy(dst, src, static_cast<size_t>(img.width()) * 4);
    } else {
      for (int32_t x = 0; x < img.width(); ++x) {  // R, G, B -> B, G, R
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  std::vector<uint8_t> dib = b.SaveToDIB();
  // The resolution is patched into the finished header, as the bitmap itself was not given one.
  if (dib.size() >= sizeof(TBitmapInfoHeader)) {
    TBitmapInfoHeader h;
    std::memcpy(&h, dib.data(), sizeof h);
    h.biXPelsPerMeter = img.dotsPerMeterX() > 0 ? img.dotsPerMeterX() : 0;
    h.biYPelsPerMeter = img.dotsPerMeterY() > 0 ? img.dotsPerMeterY() : 0;
    std::memcpy(dib.data(), &h, sizeof h);
  }
  return dib;
}

std::vector<uint8_t> BytesOf(const QByteArray& a) { return std::vector<uint8_t>(a.begin(), a.end()); }
QByteArray ByteArrayOf(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

QClipboard* SystemClipboard() {
  if (QGuiApplication::instance() == nullptr)
    throw EClipboardException("The clipboard is not available before the application is initialised");
  return QGuiApplication::clipboard();
}

}  // namespace

// The lower-case key decides identity, while the first spelling is the one kept: after "PNG",
// asking for "png" returns the same number and the name stays "PNG". The first name gets 0xC000,
// the second 0xC001.
TClipboardFormat RegisterClipboardFormat(const std::string& Name) {
  if (Name.empty()) throw EClipboardException("A clipboard format needs a name");
  FormatRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  const std::string key = LowerAscii(Name);
  auto it = r.ByKey.find(key);
  if (it != r.ByKey.end()) return it->second;
  // With this limit the highest number handed out is 0xC000 + 0x3FFE = 0xFFFE.
  if (r.Names.size() >= 0x3FFF) throw EClipboardException("Too many clipboard formats");
  const auto id = static_cast<TClipboardFormat>(CF_FIRSTREGISTERED + r.Names.size());
  r.Names.push_back(Name);
  r.ByKey.emplace(key, id);
  return id;
}

// Returns a copy made under the lock, so a registration that makes Names grow cannot disturb the
// caller's string.
std::string GetClipboardFormatName(TClipboardFormat Format) {
  if (Format < CF_FIRSTREGISTERED) return "";
  FormatRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  const size_t i = Format - CF_FIRSTREGISTERED;
  return i < r.Names.size() ? r.Names[i] : std::string();
}

// ---------------------------------------------------------------------------
// TClipboard

struct TClipboard::Impl {
  // Changes not yet on the system clipboard (inside Open/Close).
  bool Dirty = false;
  // Set whenever Dirty is true; BeginChange and Clear set the two together.
  std::unique_ptr<QMimeData> Pending;
  // The data to read: the pending changes, else the system's.
  const QMimeData* Current() {
    // Inside Open/Close a reader therefore sees the changes made so far, not the system's older
    // data.
    if (Dirty) return Pending.get();
    return SystemClipboard()->mimeData(QClipboard::Clipboard);
  }
};

TClipboard::TClipboard() : fImpl(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;

void TClipboard::Open() { ++fOpenCount; }

// A Close without an Open is ignored, so the count cannot go below zero.
void TClipboard::Close() {
  if (fOpenCount == 0) return;
  if (--fOpenCount == 0) Commit();
}

// The first change starts from empty data and so replaces the whole clipboard; later ones in the
// same Open add to it. Two SetAsBytes calls outside an Open leave just the second format, since
// each one commits by itself.
void TClipboard::BeginChange() {
  if (!fImpl->Dirty) {
    fImpl->Pending = std::make_unique<QMimeData>();
    fImpl->Dirty = true;
  }
}

// Dirty is cleared before the hand-over, so code that reads the clipboard while Qt announces the
// change goes to the system's data and not to a pointer already released. The final reset frees
// the empty data of the clear branch.
void TClipboard::Commit() {
  if (!fImpl->Dirty) return;
  fImpl->Dirty = false;
  QClipboard* cb = SystemClipboard();
  if (fImpl->Pending->formats().isEmpty())
    cb->clear(QClipboard::Clipboard);
  else
    cb->setMimeData(fImpl->Pending.release(), QClipboard::Clipboard);  // the clipboard takes it
  fImpl->Pending.reset();
}

// Replaces Pending outright, unlike BeginChange, so changes made earlier in the same Open are
// dropped too. Outside an Open the inner Close empties the system clipboard at once.
void TClipboard::Clear() {
  Open();
  fImpl->Pending = std::make_unique<QMimeData>();
  fImpl->Dirty = true;
  Close();
}

std::vector<TClipboardFormat> TClipboard::Formats() {
  std::vector<TClipboardFormat> out;
  const QMimeData* m = fImpl->Current();
  if (m == nullptr) return out;
  for (const QString& mime : m->formats()) FormatsOfMime(mime, out);
  return out;
}

bool TClipboard::HasFormat(TClipboardFormat Format) {
  const std::vector<TClipboardFormat> f = Formats();
  return std::find(f.begin(), f.end(), Format) != f.end();
}

// Reads in the order text, image, other. Nothing is returned when the format is absent, which
// differs from an empty vector for data of no length.
std::optional<std::vector<uint8_t>> TClipboard::GetAsBytes(TClipboardFormat Format) {
  const QMimeData* m = fImpl->Current();
  if (m == nullptr) return std::nullopt;
  if (IsTextFormat(Format)) {
    if (!m->hasText()) return std::nullopt;
    return BytesOf(m->text().toUtf8());
  }
  if (IsImageFormat(Format)) {
    // The stored DIB comes first because it holds the exact bytes that were set; an image from
    // elsewhere has to be converted.
    if (m->hasFormat(kDibMime)) return BytesOf(m->data(kDibMime));
    if (!m->hasImage()) return std::nullopt;
    std::vector<uint8_t> dib = DibOfImage(qvariant_cast<QImage>(m->imageData()));
    if (dib.empty()) return std::nullopt;
    return dib;
  }
  const QString mime = MimeOf(Format);
  if (mime.isEmpty() || !m->hasFormat(mime)) return std::nullopt;
  return BytesOf(m->data(mime));
}

void TClipboard::SetAsBytes(TClipboardFormat Format, const std::vector<uint8_t>& Data) {
  // Check and convert before anything changes.
  QImage image;
  QString mime;
  if (IsImageFormat(Format))
    image = ImageOfDib(Data);
  else if (!IsTextFormat(Format)) {
    mime = MimeOf(Format);
    if (mime.isEmpty()) throw EClipboardException("Unknown clipboard format " + std::to_string(Format));
  }
  Open();
  // Open has already counted, so a throw has to pass through Close or the clipboard would stay
  // open and later changes would not be committed.
  try {
    BeginChange();
    QMimeData* p = fImpl->Pending.get();
    if (IsTextFormat(Format)) {
      // "ab" followed by two zero bytes is stored as two bytes; zeros before the last other byte
      // stay.
      size_t n = Data.size();
      while (n > 0 && Data[n - 1] == 0) --n;  // a NUL terminator is not text
      p->setText(QString::fromUtf8(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(n)));
    } else if (IsImageFormat(Format)) {
      // The image serves other programs and the raw DIB serves GetAsBytes; both are needed.
      p->setImageData(image);
      p->setData(kDibMime, ByteArrayOf(Data));
    } else {
      p->setData(mime, ByteArrayOf(Data));
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

std::string TClipboard::AsText() {
  std::optional<std::vector<uint8_t>> b = GetAsBytes(CF_TEXT);
  return b ? std::string(b->begin(), b->end()) : std::string();
}

void TClipboard::SetAsText(const std::string& Text) {
  SetAsBytes(CF_TEXT, std::vector<uint8_t>(Text.begin(), Text.end()));
}

bool TClipboard::GetBitmap(TBitmap& Bitmap) {
  std::optional<std::vector<uint8_t>> dib = GetAsBytes(CF_DIB);
  if (!dib) return false;
  Bitmap.LoadFromDIB(dib->data(), static_cast<int64_t>(dib->size()));
  return true;
}

void TClipboard::SetBitmap(const TBitmap& Bitmap) { SetAsBytes(CF_DIB, Bitmap.SaveToDIB()); }

// Made at the first call and kept to the end of the process, so the pointer stays valid for
// callers.
TClipboard* Clipboard() {
  static auto* c = new TClipboard();
  return c;
}

// ---------------------------------------------------------------------------
// System-call shapes

bool OpenClipboard() {
  Clipboard()->Open();
  return true;
}

bool CloseClipboard() {
  if (!Clipboard()->IsOpen()) return false;
  Clipboard()->Close();
  return true;
}

bool EmptyClipboard() {
  Clipboard()->Clear();
  return true;
}

bool IsClipboardFormatAvailable(TClipboardFormat Format) { return Clipboard()->HasFormat(Format); }

// The format list is built afresh for each step, so the position is found again by value. A format
// no longer on the clipboard gives 0, the same answer as the end of the list.
TClipboardFormat EnumClipboardFormats(TClipboardFormat Format) {
  const std::vector<TClipboardFormat> f = Clipboard()->Formats();
  if (Format == 0) return f.empty() ? 0 : f.front();
  auto it = std::find(f.begin(), f.end(), Format);
  if (it == f.end() || ++it == f.end()) return 0;
  return *it;
}

int32_t CountClipboardFormats() { return Clipboard()->FormatCount(); }

std::optional<std::vector<uint8_t>> GetClipboardData(TClipboardFormat Format) {
  return Clipboard()->GetAsBytes(Format);
}

// Bad data or an unknown format gives false; other exceptions, such as EOutOfMemory, go on to the
// caller.
bool SetClipboardData(TClipboardFormat Format, const std::vector<uint8_t>& Data) {
  try {
    Clipboard()->SetAsBytes(Format, Data);
  } catch (const EClipboardException&) {
    return false;
  }
  return true;
}

}  // namespace plat
