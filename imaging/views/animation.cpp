/*
 * Moves images from a start state to an end state by elapsed time and paints each step as a
 * projected quadrilateral. Changes to the list, the current image or the view first set the start
 * fields, through InitImageStates or ContinueFromLastState, then call ScheduleEndTimes, which
 * reads those start times and so has to run second. DrawAnimatedImage blends start and end and
 * records the result in the last fields. The next restart begins from that record, and FindImageAt
 * tests points against the recorded corners. Setters that only alter the look raise m_needRefresh
 * without restarting.
 */
#include "imaging/views/animation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/model/geometry.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iecanvas.h"
#include "imaging/routines/projectdraw.h"
#include "imaging/routines/resample.h"
#include "platform/core/exceptions.h"
#include "platform/core/system.h"
#include "platform/core/sysutils.h"

namespace ie {

// Rises from 0 to exactly 1 without overshooting, starting gently and flattening out at the end.
// At t = 0.5 it gives 0.125 + 0.375 + 0.0375 = 0.5375.
double IEAnimationEase(double t) {
  const double u = 1 - t;
  return t * t * t + 3 * t * t * u + 0.3 * t * u * u;
}

TIEAnimation::TIEAnimation() { IEGDIPlusLoad(); }

TIEAnimation::~TIEAnimation() { IEGDIPlusUnload(); }

// Start times and progress must come from the same clock, so an override changes both together.
uint32_t TIEAnimation::Now() { return GetTickCount(); }

void TIEAnimation::SetupEvents(TIEAnimationGetImageEvent getImage, TIEAnimationReleaseImageEvent releaseImage,
                               TIEAnimationGetImageInfoEvent getImageInfo) {
  m_getImage = std::move(getImage);
  m_releaseImage = std::move(releaseImage);
  m_getImageInfo = std::move(getImageInfo);
  // With no images the last index is -1 and the loop in InitImageStates does not run.
  InitImageStates(0, ImageCount() - 1);
  ScheduleEndTimes();
}

void TIEAnimation::SetImageCount(int32_t Value) {
  // Destroys the old states, so pointers obtained earlier from GetImages dangle.
  m_images.clear();
  for (int32_t i = 0; i < Value; ++i) m_images.push_back(std::make_unique<TIEAnimationImageInfo>());
  m_currentImage = 0;
  InitImageStates(0, ImageCount() - 1);
  ScheduleEndTimes();
}

void TIEAnimation::InsertImage(int32_t imageIndex) {
  // An index equal to the count is allowed and appends.
  imageIndex = std::clamp(imageIndex, 0, ImageCount());
  m_images.insert(m_images.begin() + imageIndex, std::make_unique<TIEAnimationImageInfo>());
  m_currentImage = imageIndex;
  InitImageStates(imageIndex, imageIndex);
  RestartAnimation();
}

void TIEAnimation::DeleteImage(int32_t imageIndex) {
  if (imageIndex < 0 || imageIndex >= ImageCount()) return;
  m_images.erase(m_images.begin() + imageIndex);
  // The outer max matters when the last image goes: min(current, -1) gives -1, which becomes 0.
  m_currentImage = std::max(std::min(m_currentImage, ImageCount() - 1), 0);
  RestartAnimation();
}

void TIEAnimation::RestartAnimation() {
  ContinueFromLastState();
  ScheduleEndTimes();
}

TIEAnimationImageInfo* TIEAnimation::GetImages(int32_t idx) {
  if (idx < 0 || idx >= ImageCount()) return nullptr;
  return m_images[static_cast<size_t>(idx)].get();
}

void TIEAnimation::SetCurrentImage(int32_t Value) {
  if (Value == m_currentImage) return;
  // The equality test above sees the unclamped value, so asking for 9 among 5 images while 4 is
  // current still restarts, with 4 kept.
  m_currentImage = std::max(std::min(Value, ImageCount() - 1), 0);
  RestartAnimation();
}

void TIEAnimation::SetViewWidth(int32_t Value) {
  if (Value == m_viewWidth || Value <= 0) return;
  m_viewWidth = Value;
  RestartAnimation();
}

void TIEAnimation::SetViewHeight(int32_t Value) {
  if (Value == m_viewHeight || Value <= 0) return;
  m_viewHeight = Value;
  RestartAnimation();
}

void TIEAnimation::SetDepth(int32_t Value) {
  if (Value == m_depth || Value <= 0) return;
  m_depth = Value;
  RestartAnimation();
}

namespace {
// Raises the flag only on a real change and never lowers it, so a refresh already pending survives
// setting an equal value.
template <typename T>
void StoreAndRefresh(T& field, T Value, bool& needRefresh) {
  if (field == Value) return;
  field = Value;
  needRefresh = true;
}
}  // namespace

void TIEAnimation::SetShowBorder(bool Value) { StoreAndRefresh(m_showBorder, Value, m_needRefresh); }
void TIEAnimation::SetShadowAlphaMin(int32_t Value) { StoreAndRefresh(m_shadowAlphaMin, Value, m_needRefresh); }
void TIEAnimation::SetShadowAlphaMax(int32_t Value) { StoreAndRefresh(m_shadowAlphaMax, Value, m_needRefresh); }
void TIEAnimation::SetShowScrollbar(bool Value) { StoreAndRefresh(m_showScrollbar, Value, m_needRefresh); }
void TIEAnimation::SetShowText(bool Value) { StoreAndRefresh(m_showText, Value, m_needRefresh); }

int32_t TIEAnimation::FindImageAt(int32_t X, int32_t Y) {
  auto inside = [&](int32_t i) {
    const TIEQuadCoords& q = m_images[static_cast<size_t>(i)]->lastCoords;
    const std::array<TPoint, 4> pts{TPoint{q.x0, q.y0}, TPoint{q.x1, q.y1}, TPoint{q.x2, q.y2}, TPoint{q.x3, q.y3}};
    return IEPointInPolygon(X, Y, pts);
  };
  const int32_t n = ImageCount();
  if (n == 0) return -1;
  // Derived classes can write m_currentImage directly, so it is clamped before it serves as an
  // index. With 5 images and 2 current, the order of tests is 2, 1, 0, 3, 4.
  const int32_t cur = std::clamp(m_currentImage, 0, n - 1);
  if (inside(cur)) return cur;
  for (int32_t i = cur - 1; i >= 0; --i)
    if (inside(i)) return i;
  for (int32_t i = cur + 1; i < n; ++i)
    if (inside(i)) return i;
  return -1;
}

namespace {
bool InRect(const TIERectangle& r, int32_t X, int32_t Y) {
  return X >= r.x && X <= r.x + r.width && Y >= r.y && Y <= r.y + r.height;
}
}  // namespace

bool TIEAnimation::IsInsideScrollbar(int32_t X, int32_t Y) const { return InRect(m_lastScrollbarBoundRect, X, Y); }

bool TIEAnimation::IsInsideScrollbarSlider(int32_t X, int32_t Y) const {
  return InRect(m_lastScrollbarSlideRect, X, Y);
}

void TIEAnimation::MoveScrollbarSliderTo(int32_t X) {
  // Without images, or with a bar never drawn, there is nothing to map to.
  if (ImageCount() == 0 || m_lastScrollbarBoundRect.width == 0) return;
  const double perImage = static_cast<double>(m_lastScrollbarBoundRect.width) / ImageCount();
  // Half the slider's width is taken off so that the slider ends up centred under X. With a bar at
  // 0 of width 200, 10 images and a slider 20 wide, X = 70 gives (70 - 10) / 20 = 3.
  const double v = (X - m_lastScrollbarBoundRect.x - m_lastScrollbarSlideRect.width / 2.0) / perImage;
  // Keeps the value within what int32_t can hold before the cast; an index merely outside the list
  // is clamped by SetCurrentImage.
  if (!std::isfinite(v) || std::fabs(v) > 2e9) return;
  SetCurrentImage(static_cast<int32_t>(Round(v)));
}

// While the view width or height is still 0 no point passes, so no image is requested until both
// are set.
bool TIEAnimation::IsQuadVisible(const TIEQuadCoords& quad) {
  auto in = [&](int32_t x, int32_t y) { return x >= 0 && x <= m_viewWidth - 1 && y >= 0 && y <= m_viewHeight - 1; };
  return in(quad.x0, quad.y0) || in(quad.x1, quad.y1) || in(quad.x2, quad.y2) || in(quad.x3, quad.y3);
}

// Sets the start fields only; the end and last fields keep their values. The range is cut to the
// existing images.
void TIEAnimation::InitImageStates(int32_t first, int32_t last) {
  const uint32_t now = Now();
  for (int32_t i = std::max(first, 0); i <= last && i < ImageCount(); ++i) {
    TIEAnimationImageInfo& s = *m_images[static_cast<size_t>(i)];
    s.startTime = now;
    s.startAlpha = 255;
    s.startAngleX = s.startAngleY = 0;
    s.startCenterX = s.startCenterY = 0;
    s.startWidth = s.startHeight = 0;
  }
  m_needRefresh = true;
}

void TIEAnimation::ContinueFromLastState() {
  // One tick is read for the whole list, so the images start together and stay in step.
  const uint32_t now = Now();
  for (auto& p : m_images) {
    TIEAnimationImageInfo& s = *p;
    s.startTime = now;
    s.startAlpha = s.lastAlpha;
    s.startAngleX = s.lastAngleX;
    s.startAngleY = s.lastAngleY;
    s.startCenterX = s.lastCenterX;
    s.startCenterY = s.lastCenterY;
    s.startWidth = s.lastWidth;
    s.startHeight = s.lastHeight;
  }
  m_needRefresh = true;
}

void TIEAnimation::ScheduleEndTimes() {
  // The duration is read here only, so a new AnimDuration takes effect at the next scheduling, not
  // in a move under way.
  for (auto& p : m_images) p->endTime = p->startTime + m_animDuration;
  m_needRefresh = true;
}

bool TIEAnimation::DrawAnimatedImage(TIEBitmap* dest, int32_t index) {
  TIEAnimationImageInfo* ps = GetImages(index);
  if (ps == nullptr) return false;
  TIEAnimationImageInfo& s = *ps;
  // Progress in 32-bit tick arithmetic; a move of no duration is finished.
  const uint32_t span = s.endTime - s.startTime;
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100 is
  // 0x200, or 512 ms.
  const uint32_t elapsed = Now() - s.startTime;
  const double t = span == 0 ? 1.0 : std::clamp(static_cast<double>(elapsed) / span, 0.0, 1.0);
  const double e = IEAnimationEase(t);
  // Making start equal to end lets the blends below return the end values exactly. Otherwise
  // rounding in the angles could leave the image reported as moving for good.
  if (e >= 1) {
    s.startAlpha = s.endAlpha;
    s.startAngleX = s.endAngleX;
    s.startAngleY = s.endAngleY;
    s.startCenterX = s.endCenterX;
    s.startCenterY = s.endCenterY;
    s.startWidth = s.endWidth;
    s.startHeight = s.endHeight;
  }
  // Subtracts in double so that distant values cannot overflow, then cuts towards zero: from 0 to
  // 100 at e = 0.5375 gives 53.
  auto lerpI = [e](int32_t a, int32_t b) { return static_cast<int32_t>(Trunc(a + (static_cast<double>(b) - a) * e)); };
  auto lerpD = [e](double a, double b) { return a + (b - a) * e; };
  const int32_t alpha = lerpI(s.startAlpha, s.endAlpha);
  const int32_t cx = lerpI(s.startCenterX, s.endCenterX);
  const int32_t cy = lerpI(s.startCenterY, s.endCenterY);
  const int32_t w = lerpI(s.startWidth, s.endWidth);
  const int32_t h = lerpI(s.startHeight, s.endHeight);
  const double angX = lerpD(s.startAngleX, s.endAngleX);
  const double angY = lerpD(s.startAngleY, s.endAngleY);
  // Compares values, not time, so an image already at its end state counts as still even before
  // its end time.
  const bool moving = alpha != s.endAlpha || cx != s.endCenterX || cy != s.endCenterY || w != s.endWidth ||
                      h != s.endHeight || angX != s.endAngleX || angY != s.endAngleY;
  s.lastAlpha = alpha;
  s.lastAngleX = angX;
  s.lastAngleY = angY;
  s.lastCenterX = cx;
  s.lastCenterY = cy;
  s.lastWidth = w;
  s.lastHeight = h;
  // This pass has no source image and comes first so that lastCoords fits the current position
  // when visibility is tested below. Hidden images then cost no request to the owner.
  if (w != 0 && h != 0)
    IEProjectDraw(nullptr, dest, cx, cy, w, h, 0, 0, m_depth, angX, angY, m_shadowAlphaMin, m_shadowAlphaMax,
                  s.lastCoords, 0, true, alpha);
  if (IsQuadVisible(s.lastCoords) && w > 0 && h > 0) {
    if (!m_getImage) throw Exception("GetImageEvent not assigned");
    TIEBitmap* image = nullptr;
    std::string text;
    m_getImage(this, index, image, text);
    if (image != nullptr) {
      // Hands the image back on leaving the block, also when resampling or drawing throws. The
      // release handler itself must not throw, because destructors are noexcept by default.
      struct Release {
        TIEAnimation* a;
        int32_t index;
        TIEBitmap*& image;
        ~Release() {
          if (a->m_releaseImage) a->m_releaseImage(a, index, image);
        }
      } release{this, index, image};
      TIEBitmap frame;
      frame.Allocate(w, h, image->PixelFormat());
      // A moving image and one at rest have separate filters, so speed can be favoured in motion
      // and quality at the end. The owner's image is only the source; the format change below
      // touches the copy.
      IEResampleBitmap(image, &frame, moving ? m_FramesZoomFilter : m_lastFrameZoomFilter);
      frame.SetPixelFormat(ie24RGB);
      IEProjectDraw(&frame, dest, cx, cy, w, h, 0, 0, m_depth, angX, angY, m_shadowAlphaMin, m_shadowAlphaMax,
                    s.lastCoords, 1, true, alpha);
      if (m_showBorder) {
        // The border is drawn on the destination's canvas, which moves an
        // image held in memory into a platform bitmap first.
        TCriticalSectionGuard lock(m_canvasCriticalSection);
        TIECanvas c(dest->Canvas());
        c.Pen()->SetColor(clWhite);
        c.Pen()->SetWidth(2);
        c.Pen()->SetStyle(psSolid);
        const TIEQuadCoords& q = s.lastCoords;
        // The first corner is repeated to close the outline, since a polyline does not join its
        // ends.
        const std::array<TPoint, 5> pts{TPoint{q.x0, q.y0}, TPoint{q.x1, q.y1}, TPoint{q.x2, q.y2},
                                        TPoint{q.x3, q.y3}, TPoint{q.x0, q.y0}};
        c.Polyline(pts);
      }
    }
  }
  return moving;
}

}  // namespace ie
