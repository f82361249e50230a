// The PostScript writer and its entries in input/output's hooks.
#include "imaging/formats/ps/ps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/ccitt.h"
#include "imaging/model/encodings.h"
#include "imaging/model/geometry.h"

namespace ie {

namespace {

// The page count field after "%%Pages: ": six characters, left-aligned.
constexpr int kPagesField = 6;
constexpr int32_t kMaxPages = 999999;
// The paper every page takes unless it says otherwise (A4, the parameters'
// default).
constexpr int32_t kDefaultPaperWidth = 595, kDefaultPaperHeight = 842;

void Line(TStream* Stream, const std::string& Text) { IEStreamWriteLine(Stream, Text); }

std::string PagesLine(int32_t Count) {
  std::string n = std::to_string(Count);
  n.resize(std::max<size_t>(n.size(), kPagesField), ' ');
  return "%%Pages: " + n;
}

// The title as the text of a header comment: as it is when it is printable
// 7-bit text that does not start with "("; else a PostScript string in
// parentheses, with "\\", "(" and ")" escaped and every other byte outside
// the printable 7-bit range as an octal escape (a line break in a title
// would otherwise start lines of its own in the header and the prolog). At
// most kMaxTitle characters are written, so that the comment line stays
// within the 255 characters a header line may have.
std::string TitleText(const std::string& Title) {
  constexpr size_t kMaxTitle = 240;
  const bool plain = std::all_of(Title.begin(), Title.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }) &&
                     (Title.empty() || Title.front() != '(');
  if (plain) return Title.substr(0, kMaxTitle);
  std::string out = "(";
  for (const char ch : Title) {
    const auto c = static_cast<unsigned char>(ch);
    std::string piece;
    if (c == '\\' || c == '(' || c == ')') {
      piece = std::string("\\") + static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      piece = std::string(1, static_cast<char>(c));
    } else {
      char oct[8];
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      piece = oct;
    }
    if (out.size() + piece.size() + 1 > kMaxTitle) break;
    out += piece;
  }
  return out + ")";
}

// "ddd mmm dd hh:nn:ss yyyy" in local time, English abbreviations (the
// document is 7-bit clean whatever the user's language).
std::string CreationDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return buf;
}

// Appends Size bytes as one ASCII85 block (line breaks, "~>" CR LF) to Out;
// adds the group characters to Counter.
void ASCII85Block(const uint8_t* Data, int64_t Size, TMemoryStream& Out, int64_t& Counter) {
  const int64_t chars = (Size + 3) / 4 * 5;
  std::vector<uint8_t> buf(static_cast<size_t>(chars + (chars / 75 + 1) * 2 + 8));
  const uint8_t* src = Data;
  uint8_t* dst = buf.data();
  const int64_t n = IEASCII85Encode(src, Size, dst, Counter);
  Out.WriteBuffer(buf.data(), n);
}

// Run-length codes Size bytes, then writes them as one ASCII85 block.
void RunLengthBlock(const uint8_t* Data, int64_t Size, TMemoryStream& Out, int64_t& Counter,
                    std::vector<uint8_t>& Work) {
  Work.resize(static_cast<size_t>(Size + Size / 2 + 2));
  const int64_t n = IERunLengthEncode(Data, Size, Work.data());
  ASCII85Block(Work.data(), n, Out, Counter);
}

bool Aborted(TProgressRec& Progress) { return IECodecAborting(Progress); }

}  // namespace

TIEBitmap* IEPageBitmap(TIEBitmap* Bitmap, TIOParamsVals& IOParams, std::unique_ptr<TIEBitmap>& Converted) {
  // Paper has no transparency: a picture with alpha is shown over white, so
  // the colours that transparent pixels hide stay hidden.
  TIEBitmap* alpha = Bitmap->HasAlphaChannel() && !Bitmap->AlphaChannel()->Full() ? Bitmap->AlphaChannel() : nullptr;
  if (alpha != nullptr && (alpha->Width() != Bitmap->Width() || alpha->Height() != Bitmap->Height())) alpha = nullptr;
  if (Bitmap->PixelFormat() != ie1g && Bitmap->PixelFormat() != ie24RGB) {
    Converted = IECodecConvertedCopy(Bitmap, ie24RGB);
  } else if (alpha != nullptr) {
    Converted = std::make_unique<TIEBitmap>(Bitmap);
  }
  if (alpha != nullptr) {
    const bool bilevel = Converted->PixelFormat() == ie1g;
    for (int32_t y = 0; y < Converted->Height(); ++y) {
      auto* px = static_cast<uint8_t*>(Converted->ScanLine(y));
      const auto* a = static_cast<const uint8_t*>(alpha->ScanLine(y));
      for (int32_t x = 0; x < Converted->Width(); ++x) {
        if (a[x] == 255) continue;
        if (bilevel) {
          // Black more than half transparent shows white.
          if (a[x] < 128) px[x >> 3] = static_cast<uint8_t>(px[x >> 3] | (0x80 >> (x & 7)));
          continue;
        }
        for (int c = 0; c < 3; ++c) {
          uint8_t& v = px[3 * x + c];
          v = static_cast<uint8_t>((v * a[x] + 255 * (255 - a[x]) + 127) / 255);
        }
      }
    }
  }
  if (Converted) Bitmap = Converted.get();
  const bool bilevel = Bitmap->PixelFormat() == ie1g;
  IOParams.SetBitsPerSample(bilevel ? 1 : 8);
  IOParams.SetSamplesPerPixel(bilevel ? 1 : 3);
  return Bitmap;
}

void IEEncodePageJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  // The page's data are a JPEG image: the caller's colour space, bits and
  // samples stay the page's (the JPEG writer puts its own there).
  const TIOJPEGColorspace space = IOParams.JPEG_ColorSpace();
  const int32_t bits = IOParams.BitsPerSample(), samples = IOParams.SamplesPerPixel();
  auto restore = [&] {
    IOParams.SetJPEG_ColorSpace(space);
    IOParams.SetBitsPerSample(bits);
    IOParams.SetSamplesPerPixel(samples);
  };
  if (space == ioJPEG_CMYK || space == ioJPEG_YCbCrK) IOParams.SetJPEG_ColorSpace(ioJPEG_YCbCr);
  try {
    IEEncodeJpeg(Stream, Bitmap, IOParams, Progress);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void IEPageRowToRGB(const uint8_t* Src, int32_t Width, uint8_t* Dst) {
  for (int32_t x = 0; x < Width; ++x, Src += 3, Dst += 3) {
    Dst[0] = Src[2];
    Dst[1] = Src[1];
    Dst[2] = Src[0];
  }
}

void IEPageImageSize(TIEBitmap* Bitmap, int32_t PaperWidth, int32_t PaperHeight, int32_t& W, int32_t& H) {
  W = Bitmap->Width();
  H = Bitmap->Height();
  IEFitSize(Bitmap->Width(), Bitmap->Height(), PaperWidth, PaperHeight, W, H);
}

std::vector<uint8_t> IEEncodeFaxImage(TIEBitmap* Bitmap, bool Group4, TProgressRec& Progress) {
  TMemoryStream out;
  uint8_t pendingByte = 0;
  int32_t pendingBits = 0;
  std::vector<uint8_t> refLine;
  const int32_t width = Bitmap->Width();
  TIECodecProgress progress(Progress, Bitmap->Height(), iecpEveryUnit);
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    if (Group4)
      IEEncodeCCITTRowG4(row, width, &out, pendingByte, pendingBits, refLine, Progress.Aborting, 1);
    else
      IEEncodeCCITTRowG3_2D(row, width, &out, pendingByte, pendingBits, refLine, Progress.Aborting, 1);
    if (!progress.Advance()) break;
  }
  if (Group4) {
    IEEncodeCCITTRowG4(nullptr, width, &out, pendingByte, pendingBits, refLine, Progress.Aborting, 1);
  } else {
    IEEncodeCCITTRowG3_2D(nullptr, width, &out, pendingByte, pendingBits, refLine, Progress.Aborting, 1);
    IEFlushCCITTPending(&out, pendingByte, pendingBits, Progress.Aborting, 1);
  }
  const auto* m = static_cast<const uint8_t*>(out.Memory());
  return std::vector<uint8_t>(m, m + out.Size());
}

std::unique_ptr<TIEPSDocument> IECreatePSDocument(TStream* Stream, TIOParamsVals& IOParams) {
  auto doc = std::make_unique<TIEPSDocument>();
  Line(Stream, "%!PS-Adobe-3.0");
  Line(Stream, "%%Creator: RedarAz");
  Line(Stream, "%%Title: " + TitleText(IOParams.PS_Title()));
  Line(Stream, "%%CreationDate: " + CreationDate());
  Line(Stream, "%%DocumentData: Clean7Bit");
  Line(Stream, "%%LanguageLevel: 2");
  doc->PagesPos = Stream->Position();
  Line(Stream, PagesLine(0));
  // The paper's box: its upper right corner is the point at W, H (as
  // Ghostscript's bbox device measures a page the picture fills).
  Line(Stream, "%%BoundingBox: 0 0 " + std::to_string(IOParams.PS_PaperWidth()) + " " +
                   std::to_string(IOParams.PS_PaperHeight()));
  Line(Stream, "%%EndComments");
  doc->NextPos = Stream->Position();
  return doc;
}

void IEAddPSPage(TIEPSDocument* Handle, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                 TProgressRec& Progress) {
  if (!IECodecWritable(Progress, Bitmap, "A PostScript page")) return;
  if (!Handle) return IECodecFail(Progress, "No PostScript document is open");
  // The page's size is the paper, of one point at least each way.
  if (!IECodecSettingIn(Progress, "PS_Compression", IOParams.PS_Compression(), 0, ioPS_JPEG) ||
      !IECodecSettingIn(Progress, "PS_PaperWidth", IOParams.PS_PaperWidth(), 1, INT32_MAX) ||
      !IECodecSettingIn(Progress, "PS_PaperHeight", IOParams.PS_PaperHeight(), 1, INT32_MAX))
    return;
  if (Handle->Pages >= kMaxPages)
    return IECodecFail(Progress, "The PostScript document has as many pages as it can hold");
  std::unique_ptr<TIEBitmap> converted;
  Bitmap = IEPageBitmap(Bitmap, IOParams, converted);
  const bool bilevel = Bitmap->PixelFormat() == ie1g;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  TIOPSCompression compression = IOParams.PS_Compression();
  // A 1-bit image has no JPEG form: it is fax coded instead.
  if (bilevel && compression == ioPS_JPEG) compression = ioPS_G4FAX;

  // The image data first, into memory: a page whose encoding fails is not
  // written at all.
  TMemoryStream data;
  int64_t count = 0;
  int32_t jpegComponents = 3;
  if (!bilevel && compression == ioPS_JPEG) {
    // DCTDecode hands colorimage one component for grey, three for the
    // others.
    if (IOParams.JPEG_ColorSpace() == ioJPEG_GRAYLEV) jpegComponents = 1;
    TMemoryStream jpeg;
    IEEncodePageJpeg(&jpeg, Bitmap, IOParams, Progress);
    ASCII85Block(static_cast<const uint8_t*>(jpeg.Memory()), jpeg.Size(), data, count);
  } else if (!bilevel) {
    std::vector<uint8_t> channel(static_cast<size_t>(width)), work;
    TIECodecProgress progress(Progress, height, iecpEveryUnit);
    for (int32_t y = 0; y < height; ++y) {
      const auto* row = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
      for (int c = 2; c >= 0; --c) {  // red, green, blue of blue-green-red pixels
        for (int32_t x = 0; x < width; ++x) channel[static_cast<size_t>(x)] = row[x * 3 + c];
        RunLengthBlock(channel.data(), width, data, count, work);
      }
      if (!progress.Advance()) break;
    }
  } else if (compression == ioPS_RLE) {
    const int64_t rowBytes = (static_cast<int64_t>(width) + 7) / 8;
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes * height)), work;
    TIECodecProgress progress(Progress, height, iecpEveryUnit);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(rows.data() + rowBytes * y, Bitmap->ScanLine(y), static_cast<size_t>(rowBytes));
      if (!progress.Advance()) break;
    }
    RunLengthBlock(rows.data(), static_cast<int64_t>(rows.size()), data, count, work);
  } else {
    const std::vector<uint8_t> fax = IEEncodeFaxImage(Bitmap, compression != ioPS_G3FAX2D, Progress);
    ASCII85Block(fax.data(), static_cast<int64_t>(fax.size()), data, count);
  }
  if (Aborted(Progress)) return;

  const int32_t n = Handle->Pages + 1;
  int32_t W = 0, H = 0;
  IEPageImageSize(Bitmap, IOParams.PS_PaperWidth(), IOParams.PS_PaperHeight(), W, H);
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string beginData = "%%BeginData:      " + std::to_string(count) + " ASCII Bytes";
  TMemoryStream page;
  Line(&page, "%%Page: " + std::to_string(n) + " " + std::to_string(n));
  // Paper of another size than the default declares itself, so that
  // viewers and printers take that media rather than their own.
  const int32_t paperW = IOParams.PS_PaperWidth(), paperH = IOParams.PS_PaperHeight();
  if (paperW != kDefaultPaperWidth || paperH != kDefaultPaperHeight) {
    const std::string size = std::to_string(paperW) + " " + std::to_string(paperH);
    Line(&page, "%%PageBoundingBox: 0 0 " + size);
    Line(&page, "%%BeginPageSetup");
    Line(&page, "<< /PageSize [" + size + "] >> setpagedevice");
    Line(&page, "%%EndPageSetup");
  }
  Line(&page, "0 " + std::to_string(paperH) + " translate");
  Line(&page, std::to_string(W) + " -" + std::to_string(H) + " scale");
  Line(&page, w + " " + h + " " + (bilevel ? "1" : "8"));
  Line(&page, "[ " + w + " 0 0 " + h + " 0 0 ]");
  if (!bilevel && compression == ioPS_JPEG) {
    Line(&page, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    Line(&page, "false " + std::to_string(jpegComponents));
    Line(&page, beginData);
    Line(&page, "colorimage");
  } else if (!bilevel) {
    const char* const names[] = {"rstr", "gstr", "bstr"};
    for (const char* s : names) Line(&page, std::string("/") + s + " " + w + " string def");
    for (const char* s : names)
      Line(&page, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s +
                      " readstring pop}");
    Line(&page, "true 3");
    Line(&page, beginData);
    Line(&page, "colorimage");
  } else {
    if (compression == ioPS_RLE)
      Line(&page, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
    else
      Line(&page, std::string("currentfile /ASCII85Decode filter << /K ") +
                      (compression == ioPS_G3FAX2D ? "1" : "-1") + " /BlackIs1 true /Columns " + w + " /Rows " + h +
                      " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >>"
                      " /CCITTFaxDecode filter");
    Line(&page, beginData);
    Line(&page, "image");
  }
  data.SaveToStream(&page);
  Line(&page, "%%EndData");
  Line(&page, "showpage");

  Stream->SetPosition(Handle->NextPos);
  page.SaveToStream(Stream);
  Handle->NextPos = Stream->Position();
  Handle->Pages = n;
  Stream->SetPosition(Handle->PagesPos);
  const std::string pages = PagesLine(n);
  Stream->WriteBuffer(pages.data(), static_cast<int64_t>(pages.size()));
  Stream->SetPosition(Handle->NextPos);
}

void IEClosePSDocument(TIEPSDocument* Handle, TStream* Stream) {
  if (!Handle) return;
  Stream->SetPosition(Handle->NextPos);
  Line(Stream, "%%Trailer");
  Line(Stream, "%%EOF");
  Handle->NextPos = Stream->Position();
}

void IEEncodePS(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  // Built in memory: a page that fails leaves the stream untouched rather
  // than holding a document without pages.
  TMemoryStream doc;
  std::unique_ptr<TIEPSDocument> handle = IECreatePSDocument(&doc, IOParams);
  IEAddPSPage(handle.get(), &doc, Bitmap, IOParams, Progress);
  if (IECodecAborting(Progress)) return;
  IEClosePSDocument(handle.get(), &doc);
  doc.SaveToStream(Stream);
}

namespace {

class TPSPageDocument : public TIEPageDocument {
 public:
  TPSPageDocument(TStream* Stream, TIOParamsVals& IOParams) : fStream(Stream) {
    fDoc = IECreatePSDocument(Stream, IOParams);
  }
  void AddPage(TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) override {
    IEAddPSPage(fDoc.get(), fStream, Bitmap, IOParams, Progress);
  }
  void Close(TIOParamsVals&) override {
    IEClosePSDocument(fDoc.get(), fStream);
    fDoc.reset();
  }
  int32_t PageCount() const override { return fDoc ? fDoc->Pages : 0; }

 private:
  TStream* fStream;
  std::unique_ptr<TIEPSDocument> fDoc;
};

}  // namespace

void IEInstallPSCodec() { IEInstallPageDocumentFormat<TPSPageDocument>(ioPS, IEEncodePS); }

void IERemovePSCodec() { IERemovePageDocumentFormat(ioPS); }

}  // namespace ie
