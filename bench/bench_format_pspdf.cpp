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

template <class Write>
void Run(benchmark::State& state, Write&& W) {
  for (auto _ : state) {
    TMemoryStream s;
    TProgressRec progress;
    W(&s, progress);
    benchmark::DoNotOptimize(s.Memory());
  }
}

void Params(TIOParamsVals& P, TIOPSCompression PS, TIOPDFCompression PDF) {
  // The LZW coder of the PDF pages comes with the TIFF codec.
  static const bool installed = [] {
    IERegisterFormatCodecs();
    return true;
  }();
  benchmark::DoNotOptimize(installed);
  P.SetPS_Compression(PS);
  P.SetPDF_Compression(PDF);
  P.SetJPEG_Quality(85);
}

void BM_JpegAlone(benchmark::State& state) {
  TIOParamsVals P;
  Params(P, ioPS_JPEG, ioPDF_JPEG);
  Run(state, [&](TStream* S, TProgressRec& Pr) { IEEncodeJpeg(S, &PhotoPage(), P, Pr); });
}
void BM_PSJpegPage(benchmark::State& state) {
  TIOParamsVals P;
  Params(P, ioPS_JPEG, ioPDF_JPEG);
  Run(state, [&](TStream* S, TProgressRec& Pr) { IEEncodePS(S, &PhotoPage(), P, Pr); });
}
void BM_PDFJpegPage(benchmark::State& state) {
  TIOParamsVals P;
  Params(P, ioPS_JPEG, ioPDF_JPEG);
  Run(state, [&](TStream* S, TProgressRec& Pr) { IEEncodePDF(S, &PhotoPage(), P, Pr); });
}
void BM_PSRunLengthPage(benchmark::State& state) {
  TIOParamsVals P;
  Params(P, ioPS_RLE, ioPDF_LZW);
  Run(state, [&](TStream* S, TProgressRec& Pr) { IEEncodePS(S, &PhotoPage(), P, Pr); });
}
void BM_PDFLZWPage(benchmark::State& state) {
  TIOParamsVals P;
  Params(P, ioPS_RLE, ioPDF_LZW);
  Run(state, [&](TStream* S, TProgressRec& Pr) { IEEncodePDF(S, &PhotoPage(), P, Pr); });
}
void BM_FaxAlone(benchmark::State& state) {
  Run(state, [&](TStream*, TProgressRec& Pr) { benchmark::DoNotOptimize(IEEncodeFaxImage(&FaxPage(), true, Pr)); });
}
void BM_PSFaxPage(benchmark::State& state) {
  TIOParamsVals P;
  Params(P, ioPS_G4FAX, ioPDF_G4FAX);
  Run(state, [&](TStream* S, TProgressRec& Pr) { IEEncodePS(S, &FaxPage(), P, Pr); });
}
void BM_PDFFaxPage(benchmark::State& state) {
  TIOParamsVals P;
  Params(P, ioPS_G4FAX, ioPDF_G4FAX);
  Run(state, [&](TStream* S, TProgressRec& Pr) { IEEncodePDF(S, &FaxPage(), P, Pr); });
}

BENCHMARK(BM_JpegAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PSJpegPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PDFJpegPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PSRunLengthPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PDFLZWPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaxAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PSFaxPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PDFFaxPage)->Unit(benchmark::kMillisecond);

}  // namespace

