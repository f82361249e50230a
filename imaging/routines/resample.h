// Resampling: changing the pixel size of an image.
//
// Entry points (the target is always allocated by the caller at the wanted
// size; the routines read the sizes from the bitmaps):
//   IEResampleBitmap     the dispatcher by TResampleFilter; resamples the
//                        alpha channel after the colour.
//   IEResampleFiltered   the filtered path for colour images: a separable
//                        two-pass kernel resampler (integer weights in units
//                        of 1/256, mirrored edges, first and last pixel
//                        centres aligned), the fast linear and projection
//                        routes, and the area-coverage bilinear/bicubic
//                        resampler.
//   IEResample8Bit       the same kernel resampler for one 8-bit plane.
//   IEStretchNearest     nearest-neighbour copy-resize, every pixel format.
//   IEResampleFastLinear24 / 8, IEResample1Bit, IEResample1BitLinear,
//   IEProject1BitToGray, IEProject1Bit, IEProject24ToBW,
//   IEFillTransparentPixels, IEResampleBilinearBicubic(16).
//
// Threads: each pass of the kernel resampler (source rows horizontally,
// target rows vertically) runs on up to one thread per processor core
// (fewer for small pictures) through the library's IERunPieces: pieces of
// 16 rows that the calling thread and the band threads take in turn. The
// workers never call the progress event: the calling thread reports it from
// the count of rows done (horizontal pass), and with the values a run on one
// thread would give, in the same order (vertical pass). A source or target
// kept in a temporary file is worked on by the calling thread alone (its
// rows are mapped on access). The result never depends on the number of
// threads.
//
// The routines raise nothing of their own; allocation failures and
// conversions that are not available yet (CMYK, CIELab sources) propagate.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "imaging/model/workbitmap.h"

namespace ie {

using namespace plat;

// ---------------------------------------------------------------------------
// Kernels. Each takes a signed distance x in source pixels and returns its
// weight.

// sin(pi t) / (pi t), 1 at t = 0.
double IESinc(double t);
double IETriangleFilter(double x);
double IEHermiteFilter(double x);
double IEBellFilter(double x);
double IEBSplineFilter(double x);
double IELanczos3Filter(double x);
// Mitchell-Netravali cubic with B = C = 1/3.
double IEMitchellFilter(double x);
// 1 for -0.5 < x <= 0.5.
double IEBoxFilter(double x);
double IELinearFilter(double x);

using TIEFilterFunction = double (*)(double);

struct TIEResampleFilterEntry {
  TIEFilterFunction Filter;  // null for the filters that use no kernel
  double Support;            // radius in source pixels
};

// Indexed by TResampleFilter (rfNone .. rfProjectWB).
extern const TIEResampleFilterEntry IEResampleFilterTable[14];

// ---------------------------------------------------------------------------
// Contributor tables of the kernel resampler

struct TContributor {
  int32_t pixel;   // source column or row, already mirrored into range
  int32_t weight;  // kernel weight in units of 1/256, never 0
};
using PContributorList = TContributor*;

struct TCList {
  int32_t n;           // number of contributors
  PContributorList p;  // points into the owning table's storage
};
using PCListList = TCList*;

// The contributors of every target index of one axis, in one block. Built by
// IEBuildContributorTable; the table owns the lists its TCList entries point
// into.
struct TIEContributorTable {
  std::vector<TCList> Lists;
  std::vector<TContributor> Storage;
  PCListList Data() { return Lists.data(); }
  int32_t Count() const { return static_cast<int32_t>(Lists.size()); }
};

// Scale of one axis: DstLen / SrcLen when either is 1, else
// (DstLen - 1) / (SrcLen - 1), so that the first and last pixel centres of
// source and target coincide.
double IEResampleScale(int32_t SrcLen, int32_t DstLen);

// The contributors of each of the DstLen target indexes for a source of
// SrcLen pixels with the kernel of Filter (one that has a kernel; others are
// taken as rfTriangle).
//
// Weights are Round(kernel x 256) (halves to even), stretched by 1/scale and
// scaled down by the scale when reducing; zero weights are left out; indexes
// past the edges mirror (j < 0 gives -j, j >= N gives 2N - 1 - j, then
// clamped). When a reduction is so strong that every rounded weight of a
// target index is 0, that index's list is rebuilt with the unscaled kernel
// height (Round(kernel x 256), limited so that sums stay within 32 bits), so
// the pixel is the kernel-weighted mean of its window rather than black.
TIEContributorTable IEBuildContributorTable(int32_t SrcLen, int32_t DstLen, TResampleFilter Filter);

// Band of thread k of n over Rows rows: band = Rows div n rows each, the last
// thread taking the remainder.
struct TIEResampleBand {
  int32_t StartY;
  int32_t RowCount;
};
std::vector<TIEResampleBand> IEResampleBands(int32_t Rows, int32_t ThreadsCount);

// ---------------------------------------------------------------------------
// Entry points of the filtered resampling

// Resamples Source into Target's size. Equal sizes: Target becomes a copy
// (Assign, alpha channel included). rfNone: IEStretchNearest. A 1-bit source:
// Target becomes ie1g for the projections and ie24RGB otherwise
// (IEResample1Bit). Otherwise IEResampleFiltered. Then Source's alpha channel,
// when it has one, into Target's with the same filter (nearest for rfNone),
// and Target's alpha Full flag copied from Source's.
void IEResampleBitmap(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter Filter,
                      const TIEProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

// The filtered path. SourceAlpha is used only by rfBilinear and rfBicubic
// (their rule against colour bleeding). A source other than ie24RGB and ie8g
// is converted to a 24-bit copy first and the target becomes ie24RGB (only
// when both are TIEBitmap objects). rfNone goes to IEStretchNearest. A 1 x 1
// source fills the target with its pixel.
void IEResampleFiltered(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TIEBitmap* SourceAlpha, TResampleFilter Filter,
                        const TIEProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

// The kernel path of IEResampleFiltered fed with the source's rows one at a
// time, top to bottom, as a decoder makes them: each row is resampled
// across as it comes into a ring of rows of the target's width, and each
// target row is made as soon as the last source row under it has come, so
// nothing of the source's size is held. The weights and the arithmetic are
// the kernel path's, so the target's bytes are those of IEResampleBitmap of
// the whole source (24-bit, Filter one with a kernel) into the target's
// size: the same size copies, a one-pixel source fills. On the calling
// thread.
class TIEStreamedResample {
 public:
  // Target: a 24-bit bitmap of the wanted size (any other makes nothing),
  // each of its rows written once, when it is made.
  TIEStreamedResample(int32_t SrcWidth, int32_t SrcHeight, TIEBaseBitmap* Target, TResampleFilter Filter);
  ~TIEStreamedResample();
  TIEStreamedResample(const TIEStreamedResample&) = delete;
  TIEStreamedResample& operator=(const TIEStreamedResample&) = delete;
  // The next source row: SrcWidth pixels of 3 bytes. Rows past the last
  // are ignored.
  void Put(const uint8_t* Row);
  // Whether every target row has been made.
  bool Done() const;

 private:
  struct TState;
  std::unique_ptr<TState> f;
};

// One 8-bit plane (alpha channel or grey image) into an 8-bit target, on the
// calling thread, without progress.
void IEResample8Bit(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TResampleFilter Filter);

// The size ResampleTo gives a source of SrcWidth x SrcHeight for the
// requested TargetWidth x TargetHeight: -1 derives one side from the other
// keeping the aspect ratio (integer arithmetic), 0 keeps the source's side,
// another value its absolute value, each at least 1; with MaintainAspectRatio
// (ignored when a requested side is below 1) the largest size of the source's
// aspect that fits that box (rounded halves to even). False (nothing to do)
// when both requested sides are negative or the source is empty.
bool IECalcResampleSize(int32_t SrcWidth, int32_t SrcHeight, int32_t TargetWidth, int32_t TargetHeight,
                        bool MaintainAspectRatio, int32_t& NewWidth, int32_t& NewHeight);

// ---------------------------------------------------------------------------
// Nearest, fast linear and projection resampling (resample_nearest.cpp)

// Nearest-neighbour resize, whole pixels of any format; the target must have
// the source's format. The palette of ie8p is copied.
void IEStretchNearest(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender = nullptr,
                      const TIEProgressEvent& OnProgress = {});
// Linear interpolation when enlarging, box means when reducing (17-bit
// fractions), 24-bit and 8-bit.
void IEResampleFastLinear24(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender = nullptr,
                            const TIEProgressEvent& OnProgress = {});
void IEResampleFastLinear8(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender = nullptr,
                           const TIEProgressEvent& OnProgress = {});
// The row steps of the fast linear shrink, for drawers that form the rows
// themselves: output i of a row is the rounded mean of the source pixels
// First[i] .. Last[i] (Channels 1 or 3 bytes a pixel; runs inside a row of
// SourceWidth pixels), through the row kernel the runs' lengths allow,
// chosen once; Row may be called from several threads at once.
class TIEBoxMeanRuns {
 public:
  TIEBoxMeanRuns(std::vector<int32_t> First, std::vector<int32_t> Last, int32_t SourceWidth, int32_t Channels);
  ~TIEBoxMeanRuns();
  TIEBoxMeanRuns(const TIEBoxMeanRuns&) = delete;
  TIEBoxMeanRuns& operator=(const TIEBoxMeanRuns&) = delete;
  void Row(const uint8_t* Source, uint8_t* Target) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
// The rounded byte-by-byte mean of Count rows of Bytes bytes each.
void IEMeanOfRows(const uint8_t* const* Rows, int32_t Count, uint8_t* Target, size_t Bytes);
// A 1-bit source into a target already in the wanted format: 1-bit for
// rfProjectBW and rfProjectWB, 24-bit grey otherwise.
void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter Filter);
// 1-bit to 24-bit grey by linear interpolation (or area coverage when both
// axes reduce).
void IEResample1BitLinear(TIEBitmap* Source, TIEBitmap* Target, TObject* Sender = nullptr,
                          const TIEProgressEvent& OnProgress = {});
// The source rectangle x1..x2, y1..y2 (inclusive) of a 1-bit bitmap into the
// 24-bit target: each pixel the share of set bits in its cell, 0..255.
void IEProject1BitToGray(TIEBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBaseBitmap* Target);
// Projections to a 1-bit target where black wins (BlackWins) or white wins a
// cell; the target is reallocated as ie1g at its own size when needed.
void IEProject1Bit(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender = nullptr,
                   const TIEProgressEvent& OnProgress = {});
void IEProject24ToBW(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender = nullptr,
                     const TIEProgressEvent& OnProgress = {});
// Every pixel of a 24-bit bitmap whose alpha is 0 takes Color.
void IEFillTransparentPixels(TIEBitmap* Bitmap, TRGB Color);

// ---------------------------------------------------------------------------
// Bilinear and bicubic area-coverage resampling (resample_bicubic.cpp)

// Mode 0 bilinear, 1 bicubic.
inline constexpr int32_t IEResampleModeBilinear = 0;
inline constexpr int32_t IEResampleModeBicubic = 1;

// ie24RGB and ie8g; SourceAlpha (may be null) keeps transparent neighbours
// from bleeding colour into opaque ones when a 24-bit image is enlarged
// bilinearly.
void IEResampleBilinearBicubic(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TIEBitmap* SourceAlpha, TObject* Sender,
                               const TIEProgressEvent& OnProgress, int32_t Mode);
// ie48RGB and ie16g.
void IEResampleBilinearBicubic16(TIEBaseBitmap* Source, TIEBaseBitmap* Target, int32_t Mode, TObject* Sender,
                                 const TIEProgressEvent& OnProgress);
// Cubic convolution (Keys, a = -1) at fraction t between p0 and p1, with pm1
// at -1 and p2 at 2, clamped to Minimum..Maximum.
double IECubicInterpolate(double pm1, double p0, double p1, double Maximum, double Minimum, double p2, double t);

}  // namespace ie
