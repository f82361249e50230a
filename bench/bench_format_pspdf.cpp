// Writing PostScript and PDF pages: a 12-megapixel photograph as a JPEG page
// and as run-length (PostScript) or LZW (PDF) rows, and an A4 page at 300 dpi
// as Group 4, each beside the encoding of its data alone, so the cost of the
// document around the data shows.
#include "bench/format_bench_p.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/pdf/pdf.h"
#include "imaging/formats/ps/ps.h"
#include "imaging/formats/registry.h"
#include "imaging/io/ioparams.h"

using namespace ie;
using namespace formatbench;

namespace {

TIEBitmap& PhotoPage() {
  static std::unique_ptr<TIEBitmap> b = Photo(false);
  return *b;
}

// A4 at 300 dpi: text-like bars of black on white.
TIEBitmap& FaxPage() {
  static std::unique_ptr<TIEBitmap> b = [] {
    auto p = std::make_unique<TIEBitmap>(2480, 3508, ie1g);
    for (int32_t y = 0; y < p->Height(); ++y) {
      auto* row = static_cast<uint8_t*>(p->GetScanLine(y));
      for (int32_t x = 0; x < (p->Width() + 7) / 8; ++x)
        row[x] = (y / 40) % 2 && (x / 6) % 3 ? static_cast<uint8_t>(0x0F ^ (y & 0x33)) : 0xFF;
    }
    return p;
  }();
  return *b;
}

enum TWriter { wJpegAlone, wFaxAlone, wPS, wPDF };

// One page (or its data alone) per iteration, into memory.
void BM_Page(benchmark::State& state, TWriter Writer, bool Fax, TIOPSCompression PS, TIOPDFCompression PDF) {
  // The LZW coder of the PDF pages comes with the TIFF codec.
  static const bool installed = [] {
    IERegisterFormatCodecs();
    return true;
  }();
  benchmark::DoNotOptimize(installed);
  TIOParamsVals P;
  P.SetPS_Compression(PS);
  P.SetPDF_Compression(PDF);
  P.SetJPEG_Quality(85);
  TIEBitmap* page = Fax ? &FaxPage() : &PhotoPage();
  for (auto _ : state) {
    TMemoryStream s;
    TProgressRec progress;
    switch (Writer) {
      case wJpegAlone: IEEncodeJpeg(&s, page, P, progress); break;
      case wFaxAlone: benchmark::DoNotOptimize(IEEncodeFaxImage(page, true, progress)); break;
      case wPS: IEEncodePS(&s, page, P, progress); break;
      case wPDF: IEEncodePDF(&s, page, P, progress); break;
    }
    benchmark::DoNotOptimize(s.Memory());
  }
}

BENCHMARK_CAPTURE(BM_Page, JpegAlone, wJpegAlone, false, ioPS_JPEG, ioPDF_JPEG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, PSJpeg, wPS, false, ioPS_JPEG, ioPDF_JPEG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, PDFJpeg, wPDF, false, ioPS_JPEG, ioPDF_JPEG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, PSRunLength, wPS, false, ioPS_RLE, ioPDF_LZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, PDFLZW, wPDF, false, ioPS_RLE, ioPDF_LZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, FaxAlone, wFaxAlone, true, ioPS_G4FAX, ioPDF_G4FAX)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, PSFax, wPS, true, ioPS_G4FAX, ioPDF_G4FAX)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, PDFFax, wPDF, true, ioPS_G4FAX, ioPDF_G4FAX)->Unit(benchmark::kMillisecond);

}  // namespace
