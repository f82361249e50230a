/*
 * Produces the frames of a transition from one picture to another, either one at a time on request
 * or as a timed run shown in an owner view. Sizing or preparing fills the working bitmaps, Run
 * takes the owner's paint lock and starts the timer, each tick draws a frame and derives the next
 * step from the clock, and Stop gives everything back. Both routes meet in DrawFrame, which picks
 * a drawing method by transition number. The drawing methods share the frame under construction,
 * the first-frame flag, the count of random draws already made and the generator, so these have to
 * be reset together when a transition starts.
 */
#include "imaging/processing/transitionengine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/threadpool.h"
#include "imaging/processing/transitionblit.h"
#include "imaging/processing/transitioneffects.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/views/redarazview.h"
#include "platform/core/sysutils.h"
#include "platform/core/system.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/timers.h"

namespace ie {

namespace {

// Rounds by the current floating-point mode, which by default takes halves to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Touches only what differs, so a bitmap that already has the right format and size is left as it
// is.
void Make24(TBitmap* b, int32_t w, int32_t h) {
  if (b->PixelFormat() != pf24bit) b->SetPixelFormat(pf24bit);
  if (b->Width() != w || b->Height() != h) b->SetSize(w, h);
}

void CopyAll(TBitmap* Dest, TBitmap* Src) {
  BitBlt(Dest->Canvas(), 0, 0, Src->Width(), Src->Height(), Src->Canvas(), 0, 0, SRCCOPY);
}

// The seed of the random grids for one transition: fixed while it lasts, so
// the cells shown at one frame stay shown at the next.
constexpr uint32_t kGridSeedBase = 0x5EED1234u;

}  // namespace

// Linear timing at 250 of 1000 ms gives step 256. The exponential curve runs only from 6 (x = 0)
// to 1003 (x = 1), so a run cannot rely on the step reaching 1024 to know that it has ended. The
// logarithmic curve gives about 1028 at x = 1 and is cut to 1024.
int32_t IETransitionStep(TIETransitionTiming Timing, uint32_t Elapsed, int32_t Duration) {
  const double x = static_cast<double>(Elapsed) / std::max(Duration, 1);
  double step = 0;
  switch (Timing) {
    case iettLinear: step = std::trunc(x * 1024); break;
    case iettExponential: step = std::trunc(std::exp(x * 5 - 2.718) / 10 * 1024); break;
    case iettLogarithmic: step = x > 0 ? std::trunc((std::log(x * 10) + 2.718) / 5 * 1024) : 0; break;
  }
  // The limit is applied while the value is still a double, because a late tick can make the
  // exponential curve too large for an int32_t.
  return static_cast<int32_t>(std::clamp(step, 0.0, 1024.0));
}

TIETransitionEngine::TIETransitionEngine(TIEView* Owner)
    : fOwner(Owner),
      fSourceShot(std::make_unique<TBitmap>(1, 1, pf24bit)),
      fTargetShot(std::make_unique<TBitmap>(1, 1, pf24bit)),
      fCurrentView(std::make_unique<TBitmap>(1, 1, pf24bit)),
      fOwnTimer(std::make_unique<TTimer>()),
      fClock([] { return GetTickCount(); }) {
  // The callback captures this, so the timer must not outlive the engine; fOwnTimer owns it and
  // fTimer is only a plain pointer to the same object.
  fTimer = fOwnTimer.get();
  fTimer->SetEnabled(false);
  fTimer->SetInterval(1);
  fTimer->OnTimer = [this](TObject*) { StepTimer(); };
}

// Does not go through Stop, so neither the owner's update nor the stop handler runs during
// destruction. The owner's frame pointer is withdrawn here because it points to fCurrentView,
// which is freed right afterwards.
TIETransitionEngine::~TIETransitionEngine() {
  fTimer->SetEnabled(false);
  if (fOwner && fRunning) fOwner->SetTransitionFrame(nullptr);
  if (fOwner && fOwnerLocked) fOwner->NPUnLockPaint();
}

void TIETransitionEngine::SetSizes(int32_t Width, int32_t Height) {
  // A run has to end before its bitmaps change size. Stop may shrink them to 1 x 1, and the Make24
  // calls below bring them back to the new size.
  Stop();
  fWidth = std::max(Width, 0);
  fHeight = std::max(Height, 0);
  Make24(fCurrentView.get(), fWidth, fHeight);
  Make24(fSourceShot.get(), fWidth, fHeight);
  Make24(fTargetShot.get(), fWidth, fHeight);
  // Zero in either of these makes DrawPanZoom start its edge limits afresh.
  fMinLeft = 0;
  fMaxRight = 0;
}

bool TIETransitionEngine::Prepared() const {
  // The shots must be 24-bit and of the set size, and larger than 1 x 1.
  auto ok = [this](const TBitmap* b) {
    return b->Width() == fWidth && b->Height() == fHeight && b->PixelFormat() == pf24bit;
  };
  // Excluding 1 x 1 matters because Stop leaves the bitmaps at that size: even with fWidth and
  // fHeight both 1, a stopped engine does not count as prepared. A strip such as 1 x 5 is
  // accepted.
  return (fWidth > 1 || fHeight > 1) && fWidth > 0 && fHeight > 0 && ok(fSourceShot.get()) &&
         ok(fTargetShot.get()) && ok(fCurrentView.get());
}

void TIETransitionEngine::Run(bool UpdateOnStop) {
  if (fTransition == iettNone) return;
  // A restart during a run first returns the lock it holds, since a new one is taken below;
  // otherwise the owner would be locked twice and unlocked once.
  if (fRunning && fOwnerLocked) {
    fOwner->NPUnLockPaint();
    fOwnerLocked = false;
  }
  fUpdateOnStop = UpdateOnStop;
  fRunning = true;
  fStep = 0;
  fFirstStep = true;
  fAccum1 = 0;
  fFrames = 0;
  // Restarting from the same seed makes the random effects repeat the same sequence in each run.
  fRandom.Seed = 0;
  fGridSeed = kGridSeedBase ^ static_cast<uint32_t>(fWidth * 31 + fHeight);
  if (fOwner && Prepared()) {
    fOwner->LockPaint();
    fOwnerLocked = true;
    CopyAll(fCurrentView.get(), fSourceShot.get());
    fOwner->SetTransitionFrame(fCurrentView.get());
    // The clock is read after the setup work, so the copying above does not use up part of the
    // duration.
    fStartTick = fClock();
    fTimer->SetEnabled(true);
  } else {
    // Without an owner or prepared bitmaps the run ends at once, with no lock taken and no stop
    // handler called.
    fRunning = false;
  }
}

void TIETransitionEngine::Stop() {
  if (!fRunning || fTransition == iettNone) return;
  fTimer->SetEnabled(false);
  // Cleared before any call to the owner or a handler, so a Stop made from inside one of them
  // returns at the first test.
  fRunning = false;
  // Shrinking releases the pixel memory and makes Prepared fail, so another Run needs the pictures
  // to be supplied again.
  fCurrentView->SetSize(1, 1);
  fSourceShot->SetSize(1, 1);
  fTargetShot->SetSize(1, 1);
  if (!fOwner) return;
  fOwner->SetTransitionFrame(nullptr);
  // Only the lock this engine took is given back.
  if (fOwnerLocked) {
    fOwnerLocked = false;
    fOwner->NPUnLockPaint();
  }
  if (fUpdateOnStop) fOwner->Update();
  // Called last, when the timer, the frame and the lock have all been given back.
  if (OnTransitionStop) OnTransitionStop(fOwner);
}

void TIETransitionEngine::PrepareBitmap(TBitmap* OriginalBitmap, TBitmap* TargetBitmap) {
  if (fTransition == iettNone || !OriginalBitmap || !TargetBitmap) return;
  // With this flag set, the Stop inside SetSizes does not return early but goes through its full
  // course before the bitmaps get their new size.
  fRunning = true;
  fStep = 0;
  fFirstStep = true;
  fAccum1 = 0;
  fFrames = 0;
  fRandom.Seed = 0;
  SetSizes(OriginalBitmap->Width(), OriginalBitmap->Height());
  fGridSeed = kGridSeedBase ^ static_cast<uint32_t>(fWidth * 31 + fHeight);
  // The shots are 24-bit copies; a target of another size is stretched to
  // the source's, so no effect reads past its rows.
  fSourceShot->Assign(OriginalBitmap);
  // Assign can bring along another pixel format, while the row code below counts on three bytes
  // per pixel.
  Make24(fSourceShot.get(), fWidth, fHeight);
  // The frame starts as the old picture, so effects that draw only their changes have a base to
  // build on.
  fCurrentView->Assign(fSourceShot.get());
  if (TargetBitmap->Width() == fWidth && TargetBitmap->Height() == fHeight) {
    fTargetShot->Assign(TargetBitmap);
    Make24(fTargetShot.get(), fWidth, fHeight);
  } else {
    Make24(fTargetShot.get(), fWidth, fHeight);
    fTargetShot->Canvas()->SetStretchBltMode(HALFTONE);
    StretchBlt(fTargetShot->Canvas(), 0, 0, fWidth, fHeight, TargetBitmap->Canvas(), 0, 0, TargetBitmap->Width(),
               TargetBitmap->Height(), SRCCOPY);
  }
  fRunning = false;
}

void TIETransitionEngine::CreateBitmap(float TransitionProgress, TBitmap* DestBitmap) {
  if (!DestBitmap) return;
  Make24(DestBitmap, fWidth, fHeight);
  // TransitionProgress is a per cent: 25 gives step 256, and values below 0 or above 100 are
  // limited. fStep must be set before DrawFrame because FirstFrame reads it.
  fStep = std::clamp(Rnd(static_cast<double>(TransitionProgress) * 1024 / 100), 0, 1024);
  ++fFrames;
  DrawFrame(fStep);
  if (fWidth > 0 && fHeight > 0) CopyAll(DestBitmap, fCurrentView.get());
  fFirstStep = false;
}

// Draws the step worked out by the previous tick, then computes the one for the next. The first
// tick therefore shows step 0 however late it comes.
void TIETransitionEngine::StepTimer() {
  if (!fRunning) return;
  if (OnTransitionStep) OnTransitionStep(fOwner, fStep);
  ++fFrames;
  DrawFrame(fStep);
  if (fOwner) fOwner->Invalidate();
  if (OnTransitionPaint) OnTransitionPaint(fOwner, fCurrentView.get(), this, fStep);
  // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
  // gives 32.
  const uint32_t elapsed = fClock() - fStartTick;
  // The end is decided by time, not by the step, because the last step drawn is usually short of
  // 1024.
  if (elapsed >= static_cast<uint32_t>(std::max(fDuration, 1))) {
    // The last drawn frame is replaced by the complete target. Pan-zoom is left out because it
    // renders from fFullImage and not from the target bitmap.
    if (fUpdateOnStop && fTransition != iettPanZoom) {
      CopyAll(fCurrentView.get(), fTargetShot.get());
      if (OnTransitionPaint) OnTransitionPaint(fOwner, fTargetShot.get(), this, 1024);
    }
    Stop();
  }
  fStep = IETransitionStep(fTiming, elapsed, fDuration);
  fFirstStep = false;
}

uint8_t* TIETransitionEngine::SrcRow(int32_t y) { return fSourceShot->ScanLine(y); }

// Runs Row(y) for every row of the frame, in pieces of rows on the
// processor cores (rows that are independent of each other, PerRow steps
// each), so the pixels do not depend on the number of threads.
void TIETransitionEngine::ForRows(int64_t PerRow, const std::function<void(int32_t y)>& Row) {
  // Row may run on several threads at once, so it must write only to its own row and must not
  // change shared state.
  const int32_t threads = IEBandThreads(PerRow * fHeight);
  IERunPieces(fHeight, threads, 4 * threads, [&](int32_t First, int32_t Number) {
    for (int32_t y = First; y < First + Number; ++y) Row(y);
  });
}
uint8_t* TIETransitionEngine::TgtRow(int32_t y) { return fTargetShot->ScanLine(y); }
uint8_t* TIETransitionEngine::CurRow(int32_t y) { return fCurrentView->ScanLine(y); }

void TIETransitionEngine::DrawSource() { CopyAll(fCurrentView.get(), fSourceShot.get()); }

void TIETransitionEngine::DrawFrame(int32_t s) {
  if (!Prepared()) {
    // Nothing usable was prepared: the frame keeps what it holds.
    return;
  }
  // The ranges tested below have to agree with DrawBuiltIn. Values outside them, apart from none
  // and pan-zoom, are looked up in the effect table.
  const int32_t v = fTransition;
  if (v == iettNone) {
    CopyAll(fCurrentView.get(), s >= 1024 ? fTargetShot.get() : fSourceShot.get());
  } else if ((v >= 1 && v <= 30) || (v >= 186 && v <= 189) || (v >= 215 && v <= 222)) {
    DrawBuiltIn(s);
  } else if (v == iettPanZoom) {
    DrawPanZoom(s);
  } else {
    DrawExtraEffect(s);
  }
}

void TIETransitionEngine::DrawExtraEffect(int32_t s) {
  if (s == 0 || fFirstStep) {
    DrawSource();
    return;
  }
  const std::vector<TEffect>& table = IETransitionEffectTable();
  // Effect values start at 1 and the table index at 0, hence the subtraction; iettNone must not
  // get this far.
  const TEffect& row = table[static_cast<size_t>(fTransition - 1)];
  if (!row.Proc) return;
  TCanvas* c = fCurrentView->Canvas();
  c->SetStretchBltMode(HALFTONE);
  TEffectContext ctx;
  ctx.DestCanvas = c;
  ctx.Screen = fSourceShot.get();
  ctx.Image = fTargetShot.get();
  ctx.ARect = TRect{0, 0, fCurrentView->Width(), fCurrentView->Height()};
  ctx.Step = s;
  // Rounding makes Progress reach 100 at step 1019 already, so a procedure that needs the exact
  // end has to look at Step.
  ctx.Progress = Rnd(s / 1024.0 * 100);
  ctx.Rand = &fRandom;
  ctx.GridSeed = fGridSeed;
  row.Proc(ctx);
  // A clip region left behind by a procedure would also limit what later frames can draw on this
  // canvas.
  c->SelectClipRgn(nullptr);
}

// --- The engine's own effects ---------------------------------------------------------

void TIETransitionEngine::DrawBuiltIn(int32_t s) {
  const int32_t v = fTransition;
  if (v <= 4) {
    Blend(s, v);
  } else if (v <= 12) {
    Wipe(v, s);
  } else if (v <= 16) {
    CornerSlide(v, s);
  } else if (v <= 24) {
    Push(v, s);
  } else if (v == 25) {
    RandomPoints(s);
  } else if (v == 26) {
    RandomBoxes(s);
  } else if (v <= 30) {
    Center(v, s);
  } else if (v <= 189) {
    PageFlip(v <= 187, s);
  } else if (v <= 218) {
    CubeRotate(v, s);
  } else {
    SoftWipe(v <= 220, v == 219 || v == 222, s);
  }
}

void TIETransitionEngine::Blend(int32_t s, int32_t mode) {
  // mode 1 cross dissolve, 2 fade out, 3 fade in, 4 fade out then in.
  if (mode == 4) {
    // The two halves each run over the full range: step 256 becomes a fade out at 512, and step
    // 768 a fade in at 512.
    if (s < 512)
      Blend(2 * s, 2);
    else
      Blend(2 * s - 1024, 3);
    return;
  }
  const TRGB bg = IEColorToRGB(fBackground);
  const int32_t n = fWidth * 3;
  std::vector<uint8_t> bgRow(static_cast<size_t>(n));
  for (int32_t i = 0; i < fWidth; ++i) {
    // Rows hold their channels in the order blue, green, red.
    bgRow[static_cast<size_t>(3 * i)] = bg.b;
    bgRow[static_cast<size_t>(3 * i + 1)] = bg.g;
    bgRow[static_cast<size_t>(3 * i + 2)] = bg.r;
  }
  // The weights add up to 1024, so the sum shifted by 10 stays within a byte. With a = 200, b =
  // 100 and s = 256 the result is (200 x 768 + 100 x 256) >> 10 = 175.
  const uint32_t ws = static_cast<uint32_t>(s), wa = 1024u - ws;
  ForRows(int64_t{n}, [&](int32_t y) {
    const uint8_t* a = mode == 3 ? bgRow.data() : SrcRow(y);
    const uint8_t* b = mode == 2 ? bgRow.data() : TgtRow(y);
    uint8_t* d = CurRow(y);
    for (int32_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((a[i] * wa + b[i] * ws) >> 10);
  });
}

// Values go in pairs by direction: 5 and 6 from the left, 7 and 8 from the right, 9 and 10 from
// the top, 11 and 12 from the bottom. The even one of each pair adds a red line at the moving
// edge. The whole revealed part is copied in each frame, which also paints over the line of the
// frame before once the edge has moved on.
void TIETransitionEngine::Wipe(int32_t v, int32_t s) {
  if (FirstFrame()) DrawSource();
  TCanvas* c = fCurrentView->Canvas();
  TCanvas* t = fTargetShot->Canvas();
  const int32_t W = fWidth, H = fHeight;
  int32_t line = 0;
  const bool vertical = v >= 9;
  switch ((v - 5) / 2) {
    case 0: line = (s * W) >> 10; BitBlt(c, 0, 0, line, H, t, 0, 0, SRCCOPY); break;
    case 1: {
      line = Rnd(W * (1024 - s) / 1024.0);
      BitBlt(c, line, 0, Rnd(s * W / 1024.0), H, t, line, 0, SRCCOPY);
      break;
    }
    case 2: line = Rnd(s * H / 1024.0); BitBlt(c, 0, 0, W, line, t, 0, 0, SRCCOPY); break;
    default: {
      line = Rnd(H * (1024 - s) / 1024.0);
      BitBlt(c, 0, line, W, Rnd(s * H / 1024.0), t, 0, line, SRCCOPY);
      break;
    }
  }
  if (v % 2 == 0) {
    c->Pen()->SetColor(clRed);
    c->Pen()->SetWidth(1);
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetMode(pmCopy);
    if (vertical) {
      c->MoveTo(0, line);
      c->LineTo(W, line);
    } else {
      c->MoveTo(line, 0);
      c->LineTo(line, H);
    }
  }
}

void TIETransitionEngine::CornerSlide(int32_t v, int32_t s) {
  if (s == 0 || (v != 13 && fFirstStep)) DrawSource();
  // The incoming picture is drawn whole but shifted outwards: at width 100 and step 256 it lies 75
  // columns off. As it moves in, each position covers the one before, so the old picture need not
  // be redrawn.
  const int32_t dx = ((1024 - s) * fWidth) >> 10, dy = ((1024 - s) * fHeight) >> 10;
  const int32_t x = (v == 13 || v == 15) ? -dx : dx;
  const int32_t y = (v == 13 || v == 14) ? -dy : dy;
  BitBlt(fCurrentView->Canvas(), x, y, fWidth, fHeight, fTargetShot->Canvas(), 0, 0, SRCCOPY);
}

void TIETransitionEngine::Push(int32_t v, int32_t s) {
  const int32_t W = fWidth, H = fHeight;
  auto rowCopy = [](uint8_t* d, int32_t dx, const uint8_t* src, int32_t sx, int32_t n) {
    if (n > 0) std::memmove(d + 3 * dx, src + 3 * sx, static_cast<size_t>(3 * n));
  };
  if (v <= 20) {
    // Both products are rounded down, so b + bb can be one short of W (49 + 49 for W = 99 at step
    // 512). Each case therefore uses only one of them and takes the rest as W minus it.
    const int32_t b = (s * W) >> 10, bb = ((1024 - s) * W) >> 10;
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* d = CurRow(y);
      const uint8_t* sr = SrcRow(y);
      const uint8_t* tr = TgtRow(y);
      switch (v) {
        // With W = 100 and b = 25, target columns 75..99 land at 0..24 and source columns 0..74 at
        // 25..99, so both pictures move right together.
        case 17: rowCopy(d, 0, tr, W - b, b); rowCopy(d, b, sr, 0, W - b); break;
        case 18: rowCopy(d, 0, tr, 0, b); rowCopy(d, b, sr, 0, W - b); break;
        case 19: rowCopy(d, 0, sr, W - bb, bb); rowCopy(d, bb, tr, 0, W - bb); break;
        default: rowCopy(d, 0, sr, 0, bb); rowCopy(d, bb, tr, 0, W - bb); break;
      }
    }
    return;
  }
  const int32_t h = (s * H) >> 10, hh = ((1024 - s) * H) >> 10;
  const size_t n = static_cast<size_t>(3 * W);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* from = nullptr;
    // Cases 21 and 23 move both pictures; 22 and 24 move only the old one and uncover the new one
    // in place.
    switch (v) {
      case 21: from = y < h ? TgtRow(H - h + y) : SrcRow(y - h); break;
      case 22: from = y < h ? TgtRow(y) : SrcRow(y - h); break;
      case 23: from = y < hh ? SrcRow(H - hh + y) : TgtRow(y - hh); break;
      default: from = y < hh ? SrcRow(H - hh + y) : TgtRow(y); break;
    }
    std::memcpy(CurRow(y), from, n);
  }
}

void TIETransitionEngine::RandomPoints(int32_t s) {
  if (FirstFrame()) {
    DrawSource();
    return;
  }
  // The number of points per row that should have been drawn by step s, growing with its square.
  // For a width of 640 it is 910 at step 512 and 3641 at step 1024, far more than the columns,
  // because draws repeat columns already shown.
  const int32_t total = Rnd(fWidth * s * (s / 180.0) / 1024);
  // fAccum1 holds the total of the earlier frames, so only the difference is drawn now.
  const int32_t n = total - fAccum1;
  fAccum1 = total;
  if (n <= 0) return;
  // Row y takes draws y n .. y n + n - 1 of the sequence: pieces of rows go
  // to the processor cores, each starting its own copy of the generator at
  // its first draw, and the engine's generator ends where one thread's would.
  const TIETransitionRandom start = fRandom;
  const int32_t threads = IEBandThreads(int64_t{n} * fHeight);
  IERunPieces(fHeight, threads, 4 * threads, [&](int32_t First, int32_t Number) {
    TIETransitionRandom rand = start;
    rand.Skip(static_cast<uint64_t>(First) * static_cast<uint64_t>(n));
    for (int32_t y = First; y < First + Number; ++y) {
      uint8_t* d = CurRow(y);
      const uint8_t* t = TgtRow(y);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t x = rand.Next(fWidth);
        std::memcpy(d + 3 * x, t + 3 * x, 3);
      }
    }
  });
  fRandom.Skip(static_cast<uint64_t>(fHeight) * static_cast<uint64_t>(n));
}

void TIETransitionEngine::RandomBoxes(int32_t s) {
  if (s == 0) {
    DrawSource();
    return;
  }
  // Same growth as for the points, but counted in 8 x 8 blocks over the whole frame: 640 x 480 has
  // 4800 blocks and ends at 27307 draws. The 64-bit product keeps large frames from overflowing.
  const int32_t total = Rnd(((int64_t{fWidth} * fHeight) / 64) * static_cast<double>(s) * (s / 180.0) / 1024);
  const int32_t n = total - fAccum1;
  fAccum1 = total;
  // Each 8 x 8 block of the target (cut at the frame's edge) copied in place.
  if (n <= 0) return;
  // Boxes land on rows in random order, so the row pointers are fetched once instead of for each
  // box.
  std::vector<uint8_t*> cur(static_cast<size_t>(fHeight));
  std::vector<const uint8_t*> tgt(static_cast<size_t>(fHeight));
  for (int32_t r = 0; r < fHeight; ++r) cur[static_cast<size_t>(r)] = CurRow(r), tgt[static_cast<size_t>(r)] = TgtRow(r);
  for (int32_t i = 0; i < n; ++i) {
    // Dividing and multiplying snaps the draw to the block grid, 13 becoming 8. The x draw must
    // stay before the y draw, as swapping them would change the pattern.
    const int32_t x = fRandom.Next(fWidth) / 8 * 8;
    const int32_t y = fRandom.Next(fHeight) / 8 * 8;
    const int32_t y1 = std::min(y + 8, fHeight);
    if (x + 8 <= fWidth) {
      for (int32_t r = y; r < y1; ++r)
        std::memcpy(cur[static_cast<size_t>(r)] + 3 * x, tgt[static_cast<size_t>(r)] + 3 * x, 24);
    } else {
      // Only a block at the right edge gets here: for width 100 and x = 96 it copies 4 pixels, 12
      // bytes.
      const size_t bytes = static_cast<size_t>(3 * (fWidth - x));
      for (int32_t r = y; r < y1; ++r)
        std::memcpy(cur[static_cast<size_t>(r)] + 3 * x, tgt[static_cast<size_t>(r)] + 3 * x, bytes);
    }
  }
}

// For 27 and 29 the new picture grows from the middle; for 28 and 30 the old one shrinks towards
// it. 27 and 28 copy the matching part in place, while 29 and 30 squeeze the whole picture into
// the rectangle. With W = 100 and k = 512 it starts at column 25 and is 50 wide.
void TIETransitionEngine::Center(int32_t v, int32_t s) {
  const int32_t W = fWidth, H = fHeight;
  auto cx = [&](int32_t k) { return W / 2 - ((k * (W / 2)) >> 10); };
  auto cy = [&](int32_t k) { return H / 2 - ((k * (H / 2)) >> 10); };
  auto w = [&](int32_t k) { return (k * W) >> 10; };
  auto h = [&](int32_t k) { return (k * H) >> 10; };
  TCanvas* c = fCurrentView->Canvas();
  const bool in = v == 28 || v == 30;
  const int32_t k = in ? 1024 - s : s;
  TCanvas* from = in ? fSourceShot->Canvas() : fTargetShot->Canvas();
  // A shrinking rectangle uncovers pixels, so the new picture has to be laid down again in each
  // frame; a growing one covers its predecessor.
  if (in)
    CopyAll(fCurrentView.get(), fTargetShot.get());
  else if (FirstFrame())
    DrawSource();
  if (v == 27 || v == 28) {
    BitBlt(c, cx(k), cy(k), w(k), h(k), from, cx(k), cy(k), SRCCOPY);
  } else if (w(k) > 0 && h(k) > 0) {
    IETransitionStretch(fCurrentView.get(), cx(k), cy(k), w(k), h(k), in ? fSourceShot.get() : fTargetShot.get(), 0,
                        0, W, H, true);
  }
}

// Blends the pixels before Edge (columns, or rows) towards the background
// with weight Before / 1024 and the others with After / 1024.
// One table per weight (Before, After) and channel: (value x m + background
// x (1024 - m)) >> 10; a weight of 1024 maps each value to itself.
void TIETransitionEngine::ShadeTables(int32_t Before, int32_t After, TIETransitionLut* Lut) const {
  const TRGB bg = IEColorToRGB(fBackground);
  const uint8_t bgc[3] = {bg.b, bg.g, bg.r};
  const int32_t weights[2] = {Before, After};
  for (int w = 0; w < 2; ++w) {
    // Limited first because 1024 - m is unsigned and would wrap for a larger weight.
    const uint32_t m = static_cast<uint32_t>(std::clamp(weights[w], 0, 1024));
    for (int ch = 0; ch < 3; ++ch)
      for (uint32_t v = 0; v < 256; ++v) Lut[w][ch][v] = static_cast<uint8_t>((v * m + bgc[ch] * (1024u - m)) >> 10);
  }
}

void TIETransitionEngine::Shade(int32_t Edge, bool columns, int32_t Before, int32_t After) {
  TIETransitionLut lut[2];
  ShadeTables(Before, After, lut);
  const int32_t weights[2] = {Before, After};
  auto span = [&](uint8_t* d, int32_t from, int32_t to, int w) {
    // A weight of 1024 changes nothing, so the span is skipped.
    if (weights[w] >= 1024) return;
    for (int32_t x = std::max(from, 0); x < std::min(to, fWidth); ++x) {
      uint8_t* p = d + 3 * x;
      p[0] = lut[w][0][p[0]], p[1] = lut[w][1][p[1]], p[2] = lut[w][2][p[2]];
    }
  };
  ForRows(fWidth, [&](int32_t y) {
    uint8_t* d = CurRow(y);
    if (columns) {
      span(d, 0, Edge, 0);
      span(d, Edge, fWidth, 1);
    } else {
      // In row mode the entire row takes one table, and the row at Edge itself counts as after it.
      span(d, 0, fWidth, y < Edge ? 0 : 1);
    }
  });
}

void TIETransitionEngine::PageFlip(bool forward, int32_t s) {
  TCanvas* c = fCurrentView->Canvas();
  TBitmap* src = fSourceShot.get();
  TBitmap* tgt = fTargetShot.get();
  const int32_t W = fCurrentView->Width(), H = fCurrentView->Height(), half = W / 2;
  c->SetStretchBltMode(HALFTONE);
  auto stretch = [&](int32_t x, int32_t y, int32_t w, int32_t h, TBitmap* from, int32_t sx, int32_t sy, int32_t sw,
                     int32_t sh) {
    if (w > 0 && h > 0 && sw > 0 && sh > 0) IETransitionStretch(fCurrentView.get(), x, y, w, h, from, sx, sy, sw, sh, true);
  };
  if (FirstFrame()) {
    stretch(0, 0, W, H, src, 0, 0, W, H);
    return;
  }
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  int32_t x = 0;
  if (forward) {
    // The new right half goes down first, then the old right half is squeezed over it against the
    // middle. For W = 100 and s = 256, a is 25 and the page edge x is 75.
    stretch(half, 0, half, H, tgt, half, 0, half, H);
    if (s <= 512) {
      const int32_t a = MulDiv(W, 512 - s, 1024);
      stretch(half, 0, a, H, src, half, 0, half, H);
      x = half + a;
    } else {
      const int32_t a = MulDiv(W, s - 512, 512) / 2;
      // In the second half of the flip the page has passed the middle: the old left half is
      // redrawn and the new one widens over it leftwards. For W = 100 and s = 768 it fills columns
      // 25..49.
      stretch(0, 0, half, H, src, 0, 0, half, H);
      stretch(half - a, 0, a, H, tgt, 0, 0, half, H);
      x = half - a;
    }
  } else {
    stretch(0, 0, half, H, tgt, 0, 0, half, H);
    if (s <= 512) {
      const int32_t a = MulDiv(W, s, 1024);
      stretch(a, 0, half - a, H, src, 0, 0, half, H);
      x = a;
    } else {
      const int32_t a = MulDiv(W, s - 512, 512) / 2;
      stretch(half, 0, half, H, src, half, 0, half, H);
      stretch(half, 0, a, H, tgt, half, 0, half, H);
      x = half + a;
    }
  }
  // The weight is 512 at step 0, 768 at 256, 1024 at 512 and falls back to 512 at 1024. Nothing is
  // tinted at the middle, so it does not matter that the drawing tests s <= 512 and the shading s
  // < 512.
  const int32_t m = std::min(s < 512 ? s + 512 : 1024 - s + 512, 1024);
  // Shaded columns: for s < 512 those right of the edge, else those left of
  // it (forward); the others for the reverse flip.
  const TRGB bg = IEColorToRGB(fBackground);
  const uint8_t bgc[3] = {bg.b, bg.g, bg.r};
  if (m < 1024) {
    // The tint is applied to the frame's own pixels, so it has to follow the stretches; over
    // pixels not redrawn it would build up from frame to frame.
    ForRows(fWidth, [&](int32_t y) {
      uint8_t* d = CurRow(y);
      for (int32_t j = 0; j < fWidth; ++j) {
        const bool cond = s < 512 ? j > x : j < x;
        if (cond != forward) continue;
        for (int32_t ch = 0; ch < 3; ++ch) {
          uint8_t& p = d[3 * j + ch];
          p = static_cast<uint8_t>((p * static_cast<uint32_t>(m) + bgc[ch] * (1024u - static_cast<uint32_t>(m))) >> 10);
        }
      }
    });
  }
  // Drawn after the shading so that the page edge stays in its plain colour.
  c->MoveTo(x, 0);
  c->LineTo(x, fHeight);
}

void TIETransitionEngine::CubeRotate(int32_t v, int32_t s) {
  TBitmap* src = fSourceShot.get();
  TBitmap* tgt = fTargetShot.get();
  const int32_t W = fCurrentView->Width(), H = fCurrentView->Height();
  auto stretch = [&](int32_t x, int32_t y, int32_t w, int32_t h, TBitmap* from) {
    if (w > 0 && h > 0) IETransitionStretch(fCurrentView.get(), x, y, w, h, from, 0, 0, W, H, true);
  };
  const bool horizontal = v <= 216;
  int32_t p;
  if (horizontal) {
    // Progress is rounded along the longer side first and then scaled to the side that is split.
    // Prepared has made sure that neither W nor H is zero.
    const int32_t k = W < H ? MulDiv(MulDiv(H, s, 1024), W, H) : MulDiv(W, s, 1024);
    p = v == 215 ? W - k : k;
  } else {
    const int32_t k = W < H ? MulDiv(H, s, 1024) : MulDiv(MulDiv(W, s, 1024), H, W);
    p = v == 217 ? k : H - k;
  }
  TBitmap* first = (v == 215 || v == 218) ? src : tgt;
  TBitmap* second = first == src ? tgt : src;
  // The picture that leaves goes from weight 1024 down to 257 and the one that arrives from 257 up
  // to 1024; at step 512 both have 769. The flag below hands each weight to the side its picture
  // is on.
  const int32_t a = std::min(Rnd(1024 - s + 770.0 / 3), 1024);
  const int32_t cc = std::min(Rnd(s + 770.0 / 3), 1024);
  const bool flag = v == 216 || v == 217;
  const int32_t e = flag ? cc : a, d = flag ? a : cc;
  // The two faces cover the frame without overlap and each is shaded
  // uniformly, so each face is stretched and shaded in one pass over the
  // rows; the platform's path (a clip region) stretches, then shades.
  TIETransitionStretcher faces[2];
  bool fast;
  if (horizontal)
    fast = faces[0].Prepare(fCurrentView.get(), 0, 0, p, H, first, 0, 0, W, H, true) &&
           faces[1].Prepare(fCurrentView.get(), p, 0, W - p, H, second, 0, 0, W, H, true);
  else
    fast = faces[0].Prepare(fCurrentView.get(), 0, 0, W, p, first, 0, 0, W, H, true) &&
           faces[1].Prepare(fCurrentView.get(), 0, p, W, H - p, second, 0, 0, W, H, true);
  // If either face cannot be prepared, both take the slower path, because Shade tints the two
  // sides of p in one go.
  if (!fast) {
    if (horizontal) {
      stretch(0, 0, p, H, first);
      stretch(p, 0, W - p, H, second);
    } else {
      stretch(0, 0, W, p, first);
      stretch(0, p, W, H - p, second);
    }
    Shade(p, horizontal, e, d);
    return;
  }
  TIETransitionLut lut[2];
  ShadeTables(e, d, lut);
  for (int k = 0; k < 2; ++k) faces[k].PrepareMeans(&lut[k]);
  const int32_t threads = IEBandThreads(faces[0].Work() + faces[1].Work());
  IERunPieces(fHeight, threads, 4 * threads, [&](int32_t First, int32_t Number) {
    // Scratch space belongs to the piece, so threads do not share it.
    TIETransitionStretcher::TScratch scratch[2];
    for (int32_t y = First; y < First + Number; ++y)
      for (int k = 0; k < 2; ++k) faces[k].Row(y, scratch[k], &lut[k]);
  });
}

void TIETransitionEngine::SoftWipe(bool rows, bool flag, int32_t s) {
  const int32_t L = rows ? fHeight : fWidth;
  // A frame under 8 pixels has a band of one pixel.
  const int32_t band = std::max(L / 8, 1);
  // The edge travels the frame's length plus the band, so the soft zone has fully left at the end.
  // With L = 800 and s = 512, band is 100 and count 450: weights are 1024 up to index 350, 512 at
  // 400 and 0 from 450 on. Without flag, count runs backwards and the two pictures swap roles.
  const int32_t count = flag ? MulDiv(L + band, s, 1024) : MulDiv(L + band, 1024 - s, 1024);
  auto weight = [&](int32_t i) { return i > count ? 0 : std::min(MulDiv(1024, count - i, band), 1024); };
  std::vector<uint32_t> colWeight;
  // Column weights are the same in each row, so they are worked out once.
  if (!rows) {
    colWeight.resize(static_cast<size_t>(fWidth));
    for (int32_t j = 0; j < fWidth; ++j) colWeight[static_cast<size_t>(j)] = static_cast<uint32_t>(weight(j));
  }
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* a = flag ? SrcRow(y) : TgtRow(y);
    const uint8_t* b = flag ? TgtRow(y) : SrcRow(y);
    uint8_t* d = CurRow(y);
    const uint32_t rowW = rows ? static_cast<uint32_t>(weight(y)) : 0;
    for (int32_t j = 0; j < fWidth; ++j) {
      const uint32_t r = rows ? rowW : colWeight[static_cast<size_t>(j)];
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t i = 3 * j + ch;
        d[i] = static_cast<uint8_t>((a[i] * (1024u - r) + b[i] * r) >> 10);
      }
    }
  }
}

// --- Pan and zoom ------------------------------------------------------------------------

void TIETransitionEngine::DrawPanZoom(int32_t s) {
  // Moves an edge from a to b in proportion to s and cuts towards zero: from 0 to 100 at step 512
  // gives 50.
  auto edge = [s](int32_t a, int32_t b) { return static_cast<int32_t>(std::trunc(a - s * ((a - b) / 1024.0))); };
  int32_t X = edge(fStartRect.Left, fEndRect.Left);
  int32_t Y = edge(fStartRect.Top, fEndRect.Top);
  int32_t W = edge(fStartRect.Right, fEndRect.Right) - X;
  int32_t H = edge(fStartRect.Bottom, fEndRect.Bottom) - Y;
  // With no full image the limits are zero, so the view shrinks to nothing and only the background
  // is drawn.
  const int32_t IW = fFullImage ? fFullImage->Width() : 0, IH = fFullImage ? fFullImage->Height() : 0;
  bool changed = false;
  auto fix = [&changed](int32_t& v, int32_t nv) {
    if (v != nv) {
      v = nv;
      changed = true;
    }
  };
  // The size is limited before the far edge is checked, so the position cannot become negative: X
  // = 20 and W = 150 in an image 100 wide become W = 100, then X = 0.
  if (X < 0) fix(X, 0);
  if (W > IW) fix(W, IW);
  if (X + W > IW) fix(X, IW - W);
  if (Y < 0) fix(Y, 0);
  if (H > IH) fix(H, IH);
  if (Y + H > IH) fix(Y, IH - H);
  TRect dest{0, 0, fWidth, fHeight};
  if (changed) {
    int32_t fw = 0, fh = 0, ox = 0, oy = 0;
    if (W > 0 && H > 0) {
      // Takes the smaller of the two scales so that the part fits whole: 400 x 100 in a 200 x 200
      // frame scales by 0.5 to 200 x 50, placed 75 rows down.
      const double scale = static_cast<double>(W) / fWidth > static_cast<double>(H) / fHeight
                               ? static_cast<double>(fWidth) / W
                               : static_cast<double>(fHeight) / H;
      fw = Rnd(W * scale);
      fh = Rnd(H * scale);
      ox = static_cast<int32_t>(std::trunc(fWidth / 2.0 - fw / 2.0));
      oy = static_cast<int32_t>(std::trunc(fHeight / 2.0 - fh / 2.0));
    }
    dest = TRect{ox, oy, ox + fw, oy + fh};
    if (auto* view = dynamic_cast<TRedarAzView*>(fOwner)) {
      view->DrawBackgroundToCanvas(fCurrentView->Canvas(), -1, -1);
    } else {
      TCanvas* c = fCurrentView->Canvas();
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(fBackground);
      c->FillRect(TRect{0, 0, fWidth, fHeight});
    }
  }
  // Starts the limits afresh from the current rectangle; a zero in fMinLeft or fMaxRight stands
  // for limits not yet set.
  if (s == 0 || fFirstStep || fMinLeft == 0 || fMaxRight == 0 || changed) {
    fMinLeft = fMaxLeft = X;
    fMinTop = fMaxTop = Y;
    fMinRight = fMaxRight = X + W;
    fMinBottom = fMaxBottom = Y + H;
  }
  // Each edge may move only in the direction of the whole pan, so rounding cannot make the picture
  // jitter. If the left edge is moving left and has reached 40, a computed 41 is held at 40. R and
  // B build on the corrected L and T.
  const int32_t L = fStartRect.Left > fEndRect.Left ? std::min(X, fMinLeft) : std::max(X, fMaxLeft);
  const int32_t T = fStartRect.Top > fEndRect.Top ? std::min(Y, fMinTop) : std::max(Y, fMaxTop);
  const int32_t R = fStartRect.Right > fEndRect.Right ? std::min(L + W, fMinRight) : std::max(L + W, fMaxRight);
  const int32_t B = fStartRect.Bottom > fEndRect.Bottom ? std::min(T + H, fMinBottom) : std::max(T + H, fMaxBottom);
  if (fFullImage && R > L && B > T && dest.Right > dest.Left && dest.Bottom > dest.Top)
    fFullImage->RenderToTBitmapEx(fCurrentView.get(), dest.Left, dest.Top, dest.Right - dest.Left,
                                  dest.Bottom - dest.Top, L, T, R - L, B - T, 255, rfNone, ielNormal);
  fMinLeft = std::min(fMinLeft, L);
  fMaxLeft = std::max(fMaxLeft, L);
  fMinTop = std::min(fMinTop, T);
  fMaxTop = std::max(fMaxTop, T);
  fMinRight = std::min(fMinRight, R);
  fMaxRight = std::max(fMaxRight, R);
  fMinBottom = std::min(fMinBottom, B);
  fMaxBottom = std::max(fMaxBottom, B);
}

}  // namespace ie
