// TGraphic: the base of every picture kind (bitmap, icon): it knows its size
// and draws itself on a canvas. Also the graphics exceptions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/exceptions.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"
#include "platform/core/types.h"

namespace plat {

class TCanvas;

class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};
class EInvalidGraphicOperation : public Exception {
 public:
  using Exception::Exception;
};

namespace msg {
inline constexpr const char* InvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* InvalidIcon = "Icon image is not valid";
inline constexpr const char* NoCanvas = "Canvas does not allow drawing";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* InvalidImageSize = "Invalid image size";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
}  // namespace msg

class TGraphic : public TPersistent {
 public:
  TNotifyEvent OnChange;

  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual void SetSize(int32_t AWidth, int32_t AHeight);

  // Draws the whole graphic scaled into Rect of ACanvas (the canvas calls this
  // from Draw and StretchDraw).
  virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;

  virtual bool Transparent() const { return fTransparent; }
  virtual void SetTransparent(bool Value);
  bool Modified() const { return fModified; }
  void SetModified(bool Value);

  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

 protected:
  // Marks the graphic modified and fires OnChange.
  virtual void Changed();

  bool fTransparent = false;
  bool fModified = false;
};

}  // namespace plat
