// The PDF writer and its entries in input/output's hooks.
#include "imaging/formats/pdf/pdf.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/ps/ps.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/pagedocs.h"
#include "imaging/model/encodings.h"
#include "platform/core/codepages.h"

namespace ie {

namespace {

// Builds a new array object on each call, with the names in the order given. A single filter name
// may also be wrapped this way, since PDF takes a name or an array there.
TIEPDFArrayObject* NameArray(std::initializer_list<const char*> Names) {
  auto* a = new TIEPDFArrayObject();
  for (const char* n : Names) a->Add(new TIEPDFNameObject(n));
  return a;
}

// A text string of the information dictionary: ASCII as it is, other text
// as UTF-16 big-endian with its byte-order mark.
std::string InfoText(const std::string& Text) {
  // One character outside ASCII switches the whole string to UTF-16. "é" becomes the four bytes FE
  // FF 00 E9.
  bool ascii = true;
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // as ASCII.
  for (char c : Text) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) return Text;
  std::string s = "\xFE\xFF";
  for (char16_t u : Utf8ToUtf16(Text)) {
    s += static_cast<char>(u >> 8);
    s += static_cast<char>(u & 0xFF);
  }
  return s;
}

// "D:" and the local time as yyyymmddhhmmss.
std::string CreationDate() {
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are printed as "202403". No time zone
  // is added to the text.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

// The rows of an LZW-coded image through the TIFF LZW coder; false without
// a coder.
bool LZWRows(TIEBitmap* Bitmap, bool Colour, TIOParamsVals& IOParams, TProgressRec& Progress, TMemoryStream& Out) {
  // A coder set in IOParams goes before the installed hook. The one state variable, null at first,
  // is passed to each call, and a call with a null row and zero length closes the data, also when
  // the loop was stopped early. The result is true after a stop too, so callers must check the
  // abort flag themselves.
  TTIFFLZWCompFunc lzw = IOParams.TIFF_LZWCompFunc() ? IOParams.TIFF_LZWCompFunc() : IETIFFLZWEncoderHook;
  if (!lzw) return false;
  const int32_t width = Bitmap->Width();
  // Ten pixels take 30 bytes in colour and 2 bytes at one bit each, the last byte being padded.
  const int64_t rowBytes = Colour ? static_cast<int64_t>(width) * 3 : (static_cast<int64_t>(width) + 7) / 8;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  void* state = nullptr;
  TIECodecProgress progress(Progress, Bitmap->Height(), iecpEveryUnit);
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* src = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    if (Colour)
      IEPageRowToRGB(src, width, row.data());
    else
      std::memcpy(row.data(), src, static_cast<size_t>(rowBytes));
    lzw(row.data(), static_cast<int32_t>(rowBytes), &Out, state);
    if (!progress.Advance()) break;
  }
  lzw(nullptr, 0, &Out, state);
  return true;
}

}  // namespace

// The XObject dictionary starts empty; IEAddPDFPage looks it up by that name and adds one entry
// for each page's image.
std::unique_ptr<TIEPDFDocument> IECreatePDFDocument(TIOParamsVals&) {
  auto doc = std::make_unique<TIEPDFDocument>();
  doc->Catalog = IEPDFCreateCatalog(doc->Objects);
  auto resources = std::make_unique<TIEPDFDictionaryObject>();
  resources->Add("ProcSet", NameArray({"PDF", "ImageB"}));
  resources->Add("XObject", new TIEPDFDictionaryObject());
  doc->Resources = IEPDFAddObject(doc->Objects, std::move(resources));
  return doc;
}

// Encodes the image into memory first and touches Handle only after the abort check, so a page
// that fails leaves no half-built objects behind. After that the order is fixed: the image must be
// in the object list before its index can be referred to, and the content stream before the page
// that names it.
void IEAddPDFPage(TIEPDFDocument* Handle, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  if (!IECodecWritable(Progress, Bitmap, "A PDF page")) return;
  if (!Handle) return IECodecFail(Progress, "No PDF document is open");
  // The page's box is the paper, of one point at least each way.
  if (!IECodecSettingIn(Progress, "PDF_Compression", IOParams.PDF_Compression(), 0, ioPDF_LZW) ||
      !IECodecSettingIn(Progress, "PDF_PaperWidth", IOParams.PDF_PaperWidth(), 1, INT32_MAX) ||
      !IECodecSettingIn(Progress, "PDF_PaperHeight", IOParams.PDF_PaperHeight(), 1, INT32_MAX))
    return;
  // Holds the converted copy, if one is made. Bitmap may point to it from here on, so it has to
  // live until the method ends.
  std::unique_ptr<TIEBitmap> converted;
  Bitmap = IEPageBitmap(Bitmap, IOParams, converted);
  const bool bilevel = Bitmap->PixelFormat() == ie1g;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();

  TMemoryStream data;
  auto image = std::make_unique<TIEPDFStreamObject>();
  TIEPDFDictionaryObject& dict = *image->dict;
  if (bilevel) {
    // The change is made in the caller's settings. A colour page added next with the same IOParams
    // finds fax coding there and is stored uncompressed.
    if (IOParams.PDF_Compression() == ioPDF_JPEG) IOParams.SetPDF_Compression(ioPDF_G3FAX2D);
    const int64_t rowBytes = (static_cast<int64_t>(width) + 7) / 8;
    switch (IOParams.PDF_Compression()) {
      case ioPDF_RLE:
      case ioPDF_UNCOMPRESSED: {
        std::vector<uint8_t> rows(static_cast<size_t>(rowBytes * height));
        TIECodecProgress progress(Progress, height, iecpEveryUnit);
        for (int32_t y = 0; y < height; ++y) {
          std::memcpy(rows.data() + rowBytes * y, Bitmap->ScanLine(y), static_cast<size_t>(rowBytes));
          if (!progress.Advance()) break;
        }
        if (IOParams.PDF_Compression() == ioPDF_RLE) {
          // The encoder is not told the buffer's size, so room for growth is made beforehand: 1000
          // bytes of rows get 1502.
          std::vector<uint8_t> coded(rows.size() + rows.size() / 2 + 2);
          data.WriteBuffer(coded.data(), IERunLengthEncode(rows.data(), static_cast<int64_t>(rows.size()),
                                                           coded.data()));
          dict.Add("Filter", NameArray({"RunLengthDecode"}));
        } else {
          // Without a Filter entry a PDF reader takes the stream's bytes as raw samples.
          data.WriteBuffer(rows.data(), static_cast<int64_t>(rows.size()));
        }
        break;
      }
      case ioPDF_G4FAX:
      case ioPDF_G3FAX2D: {
        const bool g4 = IOParams.PDF_Compression() == ioPDF_G4FAX;
        const std::vector<uint8_t> fax = IEEncodeFaxImage(Bitmap, g4, Progress);
        data.WriteBuffer(fax.data(), static_cast<int64_t>(fax.size()));
        dict.Add("Filter", new TIEPDFNameObject("CCITTFaxDecode"));
        auto* parms = new TIEPDFDictionaryObject();
        // These entries describe the coded data and must agree with what IEEncodeFaxImage
        // produces. K is negative for Group 4 and positive for mixed one- and two-dimensional
        // Group 3. As EndOfBlock is false, a decoder stops by Rows and not at an end marker.
        parms->Add("K", new TIEPDFNumericObject(g4 ? -1 : 1));
        parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
        parms->Add("Columns", new TIEPDFNumericObject(width));
        parms->Add("Rows", new TIEPDFNumericObject(height));
        parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
        parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
        parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
        parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
        dict.Add("DecodeParms", parms);
        break;
      }
      case ioPDF_LZW:
        if (!LZWRows(Bitmap, false, IOParams, Progress, data)) return IECodecFail(Progress, "No LZW encoder is installed");
        dict.Add("Filter", new TIEPDFNameObject("LZWDecode"));
        break;
      default: break;
    }
    // In DeviceGray at one bit, 0 is black and 1 is white.
    dict.Add("ColorSpace", new TIEPDFNameObject("DeviceGray"));
    dict.Add("BitsPerComponent", new TIEPDFNumericObject(1));
  } else {
    switch (IOParams.PDF_Compression()) {
      case ioPDF_LZW:
        if (!LZWRows(Bitmap, true, IOParams, Progress, data)) return IECodecFail(Progress, "No LZW encoder is installed");
        dict.Add("Filter", new TIEPDFNameObject("LZWDecode"));
        dict.Add("ColorSpace", new TIEPDFNameObject("DeviceRGB"));
        break;
      case ioPDF_JPEG: {
        // Only grey needs its own colour space here: the other choices reach the file as RGB or
        // YCbCr, and DCTDecode hands YCbCr back as RGB.
        const TIOJPEGColorspace space = IOParams.JPEG_ColorSpace();
        IEEncodePageJpeg(&data, Bitmap, IOParams, Progress);
        dict.Add("Filter", new TIEPDFNameObject("DCTDecode"));
        dict.Add("ColorSpace", new TIEPDFNameObject(space == ioJPEG_GRAYLEV ? "DeviceGray" : "DeviceRGB"));
        break;
      }
      // Uncompressed, run-length and both fax settings end here, as three bytes a pixel with no
      // Filter entry.
      default: {
        std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
        TIECodecProgress progress(Progress, height, iecpEveryUnit);
        for (int32_t y = 0; y < height; ++y) {
          IEPageRowToRGB(static_cast<const uint8_t*>(Bitmap->ScanLine(y)), width, row.data());
          data.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
          if (!progress.Advance()) break;
        }
        dict.Add("ColorSpace", new TIEPDFNameObject("DeviceRGB"));
        break;
      }
    }
    dict.Add("BitsPerComponent", new TIEPDFNumericObject(8));
  }
  // A page whose encoding failed is left out; the document keeps its others.
  if (IECodecAborting(Progress)) return;

  // Inserted at the front because Filter and the colour entries are already in the dictionary. The
  // order is for readability; PDF gives it no meaning.
  dict.Insert(0, "Type", new TIEPDFNameObject("XObject"));
  dict.Insert(1, "Subtype", new TIEPDFNameObject("Image"));
  dict.Add("Width", new TIEPDFNumericObject(width));
  dict.Add("Height", new TIEPDFNumericObject(height));
  image->data.assign(static_cast<const uint8_t*>(data.Memory()),
                     static_cast<const uint8_t*>(data.Memory()) + data.Size());
  // Recorded before FlushToCache moves the bytes out of memory.
  image->length = data.Size();
  image->FlushToCache();
  // The list takes the object over; img is a plain pointer, valid as long as the list keeps it.
  TIEPDFStreamObject* img = IEPDFAddObject(Handle->Objects, std::move(image));
  Handle->Images.push_back(img);

  const int32_t paperW = IOParams.PDF_PaperWidth(), paperH = IOParams.PDF_PaperHeight();
  int32_t W = 0, H = 0;
  IEPageImageSize(Bitmap, paperW, paperH, W, H);
  // Counted after the push, so the first image is "lm1". All pages share one resources dictionary,
  // so the number keeps the names apart.
  const std::string n = std::to_string(Handle->Images.size());
  // An image fills the unit square, which the matrix scales to W by H. PDF's origin is at the
  // bottom left, so the image is raised to touch the top: on paper 842 high, an H of 297 gives an
  // offset of 545. q and Q keep the matrix from outlasting the image.
  const std::string text = "q\n" + std::to_string(W) + " 0 0 " + std::to_string(H) + " 0 " +
                           std::to_string(paperH - H) + " cm\n/lm" + n + " Do\nQ";
  TIEPDFStreamObject* content = IEPDFAddObject(
      Handle->Objects, TIEPDFStreamObject::CreateCopy(text.data(), static_cast<int64_t>(text.size())));
  Handle->Contents.push_back(content);

  if (auto* xobjects = dynamic_cast<TIEPDFDictionaryObject*>(Handle->Resources->Find("XObject")))
    xobjects->Add("lm" + n, new TIEPDFRefObject(img->Index, 0));

  auto box = std::make_unique<TIEPDFArrayObject>();
  for (int32_t v : {0, 0, paperW, paperH}) box->Add(new TIEPDFNumericObject(v));
  IEPDFCreatePage(Handle->Objects, Handle->Pages, Handle->Resources, std::move(box), content->Index);
}

// Appends the page tree and the information dictionary to the object list before writing it, so it
// is meant to run once for a document, after the last page.
void IEClosePDFDocument(TIEPDFDocument* Handle, TStream* Stream, TIOParamsVals& IOParams) {
  if (!Handle) return;
  IEPDFCreatePages(Handle->Objects, Handle->Pages);
  auto info = std::make_unique<TIEPDFDictionaryObject>();
  const std::pair<const char*, std::string> fields[] = {
      {"Title", IOParams.PDF_Title()},     {"Author", IOParams.PDF_Author()},   {"Subject", IOParams.PDF_Subject()},
      {"Keywords", IOParams.PDF_Keywords()}, {"Creator", IOParams.PDF_Creator()}, {"Producer", IOParams.PDF_Producer()},
  };
  // Empty fields are left out; the creation date is written regardless.
  for (const auto& [key, value] : fields)
    if (!value.empty()) info->Add(key, new TIEPDFStringObject(InfoText(value)));
  info->Add("CreationDate", new TIEPDFStringObject(CreationDate()));
  TIEPDFDictionaryObject* infoDict = IEPDFAddObject(Handle->Objects, std::move(info));
  // The document is assembled in memory and written in one piece.
  TMemoryStream out;
  // The cross-reference table holds byte offsets counted from the header, so the header and
  // objects have to be written before it.
  IEPDFWriteHeader(&out);
  IEPDFWriteObjects(&out, Handle->Objects);
  IEPDFWriteXRefAndTrailer(&out, Handle->Objects, infoDict);
  out.SaveToStream(Stream);
}

void IEEncodePDF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  std::unique_ptr<TIEPDFDocument> doc = IECreatePDFDocument(IOParams);
  IEAddPDFPage(doc.get(), Bitmap, IOParams, Progress);
  // Without this check a failed page would still produce a document, one with no pages.
  if (IECodecAborting(Progress)) return;
  IEClosePDFDocument(doc.get(), Stream, IOParams);
}

namespace {

// Fits the three steps to the page document interface: the constructor begins the document,
// AddPage adds to it and Close writes it.
class TPDFPageDocument : public TIEPageDocument {
 public:
  TPDFPageDocument(TStream* Stream, TIOParamsVals& IOParams) : fStream(Stream), fDoc(IECreatePDFDocument(IOParams)) {}
  void AddPage(TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) override {
    IEAddPDFPage(fDoc.get(), Bitmap, IOParams, Progress);
  }
  void Close(TIOParamsVals& IOParams) override {
    // Moving the document out frees it on return and leaves fDoc null. A second Close then writes
    // nothing, PageCount gives 0, and AddPage reports that no document is open.
    std::unique_ptr<TIEPDFDocument> doc = std::move(fDoc);
    IEClosePDFDocument(doc.get(), fStream, IOParams);
  }
  int32_t PageCount() const override { return fDoc ? static_cast<int32_t>(fDoc->Pages.size()) : 0; }

 private:
  // Not owned; it must outlive the call to Close, the first time it is written to.
  TStream* fStream;
  std::unique_ptr<TIEPDFDocument> fDoc;
};

}  // namespace

// Registers both ways of writing under ioPDF: the class for documents of several pages and
// IEEncodePDF for a single image.
void IEInstallPDFCodec() { IEInstallPageDocumentFormat<TPDFPageDocument>(ioPDF, IEEncodePDF); }

void IERemovePDFCodec() { IERemovePageDocumentFormat(ioPDF); }

}  // namespace ie
