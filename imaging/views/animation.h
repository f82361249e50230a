// TIEAnimation: the base of animated three-dimensional displays of many
// images (thumbnails that glide, turn and fade into new places when the
// current image changes). It keeps a start, an end and a last drawn state per
// image, interpolates every image from start to end over AnimDuration
// milliseconds with an easing curve, projects each image as a quadrilateral
// with perspective and draws it onto a destination bitmap; it also finds the
// image under a point and maps the scroll-bar slider to an image.
//
// The class is abstract: a concrete animation overrides Display, which sets
// every image's end state and calls DrawAnimatedImage for each image. The
// images themselves come from the owner through three events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"
#include "platform/core/threads.h"

namespace ie {
using namespace plat;

class TIEBitmap;

// The state of one image. Times are tick counts in milliseconds; alphas
// 0..255; angles in degrees; centres in view pixels.
class TIEAnimationImageInfo : public TObject {
 public:
  uint32_t startTime = 0;
  uint32_t endTime = 0;
  int32_t startAlpha = 0, endAlpha = 0, lastAlpha = 0;
  double startAngleX = 0, endAngleX = 0, lastAngleX = 0;
  double startAngleY = 0, endAngleY = 0, lastAngleY = 0;
  int32_t startCenterX = 0, endCenterX = 0, lastCenterX = 0;
  int32_t startCenterY = 0, endCenterY = 0, lastCenterY = 0;
  int32_t startWidth = 0, endWidth = 0, lastWidth = 0;
  int32_t startHeight = 0, endHeight = 0, lastHeight = 0;
  // The four projected corners last computed.
  TIEQuadCoords lastCoords;
};

// (animation, image index, var image, var caption): an image to draw.
using TIEAnimationGetImageEvent =
    std::function<void(TObject* Sender, int32_t imageIndex, TIEBitmap*& image, std::string& text)>;
// (animation, image index, var image): the image handed back after drawing.
using TIEAnimationReleaseImageEvent = std::function<void(TObject* Sender, int32_t imageIndex, TIEBitmap*& image)>;
// (animation, image index, visible, var width, var height, var caption).
using TIEAnimationGetImageInfoEvent = std::function<void(TObject* Sender, int32_t imageIndex, bool isVisible,
                                                         int32_t& imageWidth, int32_t& imageHeight, std::string& text)>;

// The easing curve: e(t) = t^3 + 3 t^2 (1 - t) + 0.3 t (1 - t)^2, t in 0..1.
double IEAnimationEase(double t);

class TIEAnimation : public TObject {
 public:
  TIEAnimation();
  ~TIEAnimation() override;
  TIEAnimation(const TIEAnimation&) = delete;
  TIEAnimation& operator=(const TIEAnimation&) = delete;

  // Stores the handlers, then starts every image afresh.
  void SetupEvents(TIEAnimationGetImageEvent getImage, TIEAnimationReleaseImageEvent releaseImage,
                   TIEAnimationGetImageInfoEvent getImageInfo);

  int32_t ImageCount() const { return static_cast<int32_t>(m_images.size()); }
  // Replaces every state by Value fresh ones; image 0 becomes current.
  void SetImageCount(int32_t Value);
  // A fresh state at imageIndex (later ones move up), made current.
  void InsertImage(int32_t imageIndex);
  // Removes the state; the current image stays within the remaining ones.
  void DeleteImage(int32_t imageIndex);
  // Every image continues from where it was last drawn towards its end.
  void RestartAnimation();
  // The state of image idx (null out of range).
  TIEAnimationImageInfo* GetImages(int32_t idx);

  int32_t CurrentImage() const { return m_currentImage; }
  // A different value is clamped to 0..ImageCount - 1 and restarts.
  void SetCurrentImage(int32_t Value);
  int32_t ViewWidth() const { return m_viewWidth; }
  int32_t ViewHeight() const { return m_viewHeight; }
  int32_t Depth() const { return m_depth; }
  // A different value above 0 is stored and restarts; others are ignored.
  void SetViewWidth(int32_t Value);
  void SetViewHeight(int32_t Value);
  void SetDepth(int32_t Value);

  bool ShowBorder() const { return m_showBorder; }
  void SetShowBorder(bool Value);
  int32_t ShadowAlphaMin() const { return m_shadowAlphaMin; }
  void SetShadowAlphaMin(int32_t Value);
  int32_t ShadowAlphaMax() const { return m_shadowAlphaMax; }
  void SetShadowAlphaMax(int32_t Value);
  bool ShowScrollbar() const { return m_showScrollbar; }
  void SetShowScrollbar(bool Value);
  bool ShowText() const { return m_showText; }
  void SetShowText(bool Value);
  uint32_t AnimDuration() const { return m_animDuration; }
  void SetAnimDuration(uint32_t Value) { m_animDuration = Value; }
  bool NeedRefresh() const { return m_needRefresh; }
  void SetNeedRefresh(bool Value) { m_needRefresh = Value; }
  TResampleFilter LastFrameZoomFilter() const { return m_lastFrameZoomFilter; }
  void SetLastFrameZoomFilter(TResampleFilter Value) { m_lastFrameZoomFilter = Value; }
  TResampleFilter FramesZoomFilter() const { return m_FramesZoomFilter; }
  void SetFramesZoomFilter(TResampleFilter Value) { m_FramesZoomFilter = Value; }

  // The image whose last quadrilateral holds the point: the current image
  // first, then the images below it downwards, then those above it; -1 when
  // none.
  int32_t FindImageAt(int32_t X, int32_t Y);
  // The point lies in the scroll bar (or its slider) as last drawn, borders
  // included.
  bool IsInsideScrollbar(int32_t X, int32_t Y) const;
  bool IsInsideScrollbarSlider(int32_t X, int32_t Y) const;
  // Makes current the image whose slider position is nearest X. Nothing
  // without images.
  void MoveScrollbarSliderTo(int32_t X);

  // Sets every image's end state and draws the images onto dest.
  virtual void Display(TIEBitmap* dest) = 0;

 protected:
  // At least one corner lies inside the view.
  virtual bool IsQuadVisible(const TIEQuadCoords& quad);
  // Images first..last start now, opaque, unturned, at (0, 0), size 0 x 0.
  virtual void InitImageStates(int32_t first, int32_t last);
  // Every image starts now from its last drawn state.
  virtual void ContinueFromLastState();
  // Every image ends AnimDuration after it started.
  virtual void ScheduleEndTimes();
  // Interpolates image index, stores its last state and quadrilateral and
  // draws it when visible; true while it is still moving.
  virtual bool DrawAnimatedImage(TIEBitmap* dest, int32_t index);

  // The tick count the states are timed by.
  virtual uint32_t Now();

  TIEAnimationGetImageInfoEvent m_getImageInfo;
  TIEAnimationGetImageEvent m_getImage;
  TIEAnimationReleaseImageEvent m_releaseImage;
  std::vector<std::unique_ptr<TIEAnimationImageInfo>> m_images;
  int32_t m_currentImage = 0;
  int32_t m_viewWidth = 0;
  int32_t m_viewHeight = 0;
  uint32_t m_animDuration = 800;
  int32_t m_depth = 500;
  bool m_needRefresh = false;
  bool m_showBorder = false;
  int32_t m_shadowAlphaMin = 0;
  int32_t m_shadowAlphaMax = 40;
  // The scroll bar's slider and whole bar as Display last drew them.
  TIERectangle m_lastScrollbarSlideRect;
  TIERectangle m_lastScrollbarBoundRect;
  bool m_showScrollbar = true;
  bool m_showText = true;
  TResampleFilter m_lastFrameZoomFilter = rfFastLinear;
  TResampleFilter m_FramesZoomFilter = rfNone;
  // Guards drawing on the destination's canvas, so that Display may draw
  // images from several threads onto one destination.
  TCriticalSection m_canvasCriticalSection;
};

}  // namespace ie
