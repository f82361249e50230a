// The scanner settings of the front end, mapped onto the TWAIN parameters
// or the WIA device's properties.
#include <cmath>
#include <cstdint>

#include "imaging/acquisition/acquireparams.h"
#include "imaging/acquisition/twain.h"
#include "imaging/acquisition/wia.h"

namespace ie {

namespace {

// WIA property ids.
enum : uint32_t {
  // The ids up to 3088 are read and written on the device (WiaDevice, SetWiaDeviceBit), those from
  // 4104 on on the image item (WiaItem, SetWiaItem). A new id must go through the helper of its
  // own group.
  wiaHorizontalBedSize = 3074, wiaVerticalBedSize = 3075, wiaDocHandlingCapabilities = 3086,
  wiaDocHandlingStatus = 3087, wiaDocHandlingSelect = 3088, wiaDepth = 4104, wiaChannelsPerPixel = 4109,
  wiaBitsPerChannel = 4110, wiaXRes = 6147, wiaYRes = 6148, wiaXPos = 6149, wiaYPos = 6150, wiaXExtent = 6151,
  wiaYExtent = 6152, wiaBrightness = 6154, wiaContrast = 6155, wiaOrientation = 6156, wiaRotation = 6157,
  wiaThreshold = 6159
};
// Bits of wiaDocHandlingSelect, which one value can combine: 5 is feeder with duplex.
enum : int32_t { wiaFeeder = 1, wiaFlatbed = 2, wiaDuplex = 4, wiaAdvanceDuplex = 0x200 };

// Turns a property value into a number. A text or an empty value reads 0, and so does an infinite
// or undefined double, which would otherwise spread through the frame calculations.
double Number(const TIEVariant& v) {
  if (const auto* i = std::get_if<int32_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? *d : 0;
  return 0;
}

// Doubles go to WIA as integers, truncated and kept in range.
int32_t Truncated(double v) {
  // Has to come first: NaN fails both comparisons below and would reach the cast, whose result is
  // then undefined.
  if (!std::isfinite(v)) return 0;
  // The limits are tested as doubles, before the cast, because converting a double outside the
  // int32_t range is undefined too.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  // The cast drops the fraction towards zero: 299.9 becomes 299 and -1.5 becomes -1.
  return int32_t(v);
}

}  // namespace

double TIEAcquireParams::WiaItem(uint32_t Id) { return fWiaParams ? Number(fWiaParams->GetItemProperty(Id, nullptr)) : 0; }

void TIEAcquireParams::SetWiaItem(uint32_t Id, double v) {
  if (fWiaParams) fWiaParams->SetItemProperty(Id, Truncated(v), nullptr);
}

int32_t TIEAcquireParams::WiaDevice(uint32_t Id) {
  return fWiaParams ? Truncated(Number(fWiaParams->GetDeviceProperty(Id))) : 0;
}

// Comparing with Bit, not with zero, means that a mask of several bits is true only when all of
// them are set.
bool TIEAcquireParams::WiaDeviceBit(uint32_t Id, int32_t Bit) { return (WiaDevice(Id) & Bit) == Bit; }

// Reads the property, changes the bit and writes the whole value back, so the other settings kept
// in the same property survive. Setting duplex on 1 (feeder) gives 5.
void TIEAcquireParams::SetWiaDeviceBit(uint32_t Id, int32_t Bit, bool v) {
  if (!fWiaParams) return;
  int32_t value = WiaDevice(Id);
  value = v ? (value | Bit) : (value & ~Bit);
  // Feeder and flatbed exclude each other.
  if (Id == wiaDocHandlingSelect && Bit == wiaFeeder) value = v ? (value & ~wiaFlatbed) : (value | wiaFlatbed);
  // For the feeder bit two bits have moved by now. Switching it on from 2 (flatbed) gives 3, then
  // 1; switching it off from 5 gives 4, then 6, flatbed with duplex kept.
  fWiaParams->SetDeviceProperty(Id, value);
}

// Both macros test the selected interface and its object together. When neither holds, because of
// cards, no source or a missing object, a getter falls through to its neutral value and a setter
// does nothing.
#define IE_TWAIN (fSelectedSourceApi == ieaTwain && fTwainParams)
#define IE_WIA (fSelectedSourceApi == ieaWIA && fWiaParams)

bool TIEAcquireParams::VisibleDialog() {
  if (IE_TWAIN) return fTwainParams->VisibleDialog();
  // Under WIA the flag lives in this object, not in the device: DoAcquire reads it to decide
  // whether to show the dialog before the transfer.
  if (IE_WIA) return fWIAVisibleDialog;
  return false;
}
void TIEAcquireParams::SetVisibleDialog(bool v) {
  if (IE_TWAIN) fTwainParams->SetVisibleDialog(v);
  else if (IE_WIA) fWIAVisibleDialog = v;
}

// A double setting held in a TWAIN list and a WIA item property.
#define IE_DOUBLE_SETTING(Name, WiaId)                                 \
  double TIEAcquireParams::Name() {                                    \
    if (IE_TWAIN) return fTwainParams->Name()->CurrentValue();         \
    if (IE_WIA) return WiaItem(WiaId);                                 \
    return 0;                                                          \
  }                                                                    \
  void TIEAcquireParams::Set##Name(double v) {                         \
    if (IE_TWAIN) fTwainParams->Name()->SetCurrentValue(v);            \
    else if (IE_WIA) SetWiaItem(WiaId, v);                             \
  }
// Each line makes a getter and a setter, here XResolution and SetXResolution. The name must also
// be that of a list in the TWAIN parameters, since the macro calls it there. TWAIN receives the
// double as given, WIA a truncated integer.
IE_DOUBLE_SETTING(XResolution, wiaXRes)
IE_DOUBLE_SETTING(YResolution, wiaYRes)
IE_DOUBLE_SETTING(Contrast, wiaContrast)
IE_DOUBLE_SETTING(Brightness, wiaBrightness)
IE_DOUBLE_SETTING(Threshold, wiaThreshold)
#undef IE_DOUBLE_SETTING

int32_t TIEAcquireParams::BitDepth() {
  if (IE_TWAIN) return fTwainParams->BitDepth()->CurrentValue();
  if (IE_WIA) return Truncated(WiaItem(wiaDepth));
  return 8;
}
void TIEAcquireParams::SetBitDepth(int32_t v) {
  if (IE_TWAIN) fTwainParams->BitDepth()->SetCurrentValue(v);
  else if (IE_WIA) SetWiaItem(wiaDepth, v);
}

TIEAcquirePixelType TIEAcquireParams::PixelType() {
  if (IE_TWAIN) {
    const int32_t t = fTwainParams->PixelType()->CurrentValue();
    return t == 0 ? ieapMonochrome : t == 1 ? ieap8BitGrayScale : t == 2 ? ieapFullColor : ieapOther;
  }
  if (IE_WIA) {
    // WIA has no single code here, so the type is worked out from two properties: 8 bits with 3
    // channels is full colour, while 16 bits with 3 channels is ieapOther.
    const int32_t bits = Truncated(WiaItem(wiaBitsPerChannel)), channels = Truncated(WiaItem(wiaChannelsPerPixel));
    if (bits == 1 && channels == 1) return ieapMonochrome;
    if (bits == 8 && channels == 1) return ieap8BitGrayScale;
    if (bits == 8 && channels == 3) return ieapFullColor;
    return ieapOther;
  }
  return ieapFullColor;
}
void TIEAcquireParams::SetPixelType(TIEAcquirePixelType v) {
  // ieapOther stands for no particular format. Without this return the choices below would write
  // it to TWAIN as 2, full colour.
  if (v == ieapOther) return;
  if (IE_TWAIN) {
    fTwainParams->PixelType()->SetCurrentValue(v == ieapMonochrome ? 0 : v == ieap8BitGrayScale ? 1 : 2);
  } else if (IE_WIA) {
    // These pairs mirror the tests in PixelType: 1 and 1 for monochrome, 8 and 1 for grey, 8 and 3
    // for colour. A change here needs the same change there, or a value set would read back as
    // another.
    SetWiaItem(wiaBitsPerChannel, v == ieapMonochrome ? 1 : 8);
    SetWiaItem(wiaChannelsPerPixel, v == ieapFullColor ? 3 : 1);
  }
}

// The two interfaces number the quarter turns in opposite order: 1 is ieaoRotate90 under TWAIN but
// ieaoLandscape under WIA, and 3 is the reverse. The two switches therefore cannot be merged.
TIEAcquireOrientation TIEAcquireParams::Orientation() {
  if (IE_TWAIN) {
    switch (fTwainParams->Orientation()->CurrentValue()) {
      case 1: return ieaoRotate90;
      case 2: return ieaoRotate180;
      case 3: return ieaoLandscape;
      default: return ieaoPortrait;
    }
  }
  if (IE_WIA) {
    switch (Truncated(WiaItem(wiaOrientation))) {
      case 1: return ieaoLandscape;
      case 2: return ieaoRotate180;
      case 3: return ieaoRotate90;
      default: return ieaoPortrait;
    }
  }
  return ieaoPortrait;
}
void TIEAcquireParams::SetOrientation(TIEAcquireOrientation v) {
  // Both tables are indexed by the enum's value and are the inverse of the switches in
  // Orientation. Landscape is 1, so TWAIN gets 3 and reads back as landscape. Reordering the enum
  // would break them.
  static const int32_t twain[] = {0, 3, 1, 2};  // by ieaoPortrait, Landscape, Rotate90, Rotate180
  static const int32_t wia[] = {0, 1, 3, 2};
  // Keeps the index inside the four table entries when a caller casts some other number to the
  // enum.
  if (v > ieaoRotate180) return;
  if (IE_TWAIN) fTwainParams->Orientation()->SetCurrentValue(twain[v]);
  else if (IE_WIA) SetWiaItem(wiaOrientation, wia[v]);
}

TIEAcquireRotation TIEAcquireParams::Rotation() {
  if (IE_TWAIN) {
    // TWAIN holds degrees, possibly negative, so each turn has two spellings: -90 is the same as
    // 270 clockwise. Any angle that is not a quarter turn reads as iearNone.
    const int32_t r = Truncated(fTwainParams->Rotation()->CurrentValue());
    if (r == 90 || r == -270) return iear90CW;
    if (r == 270 || r == -90) return iear270CW;
    if (r == 180 || r == -180) return iear180CW;
    return iearNone;
  }
  if (IE_WIA) {
    // WIA counts quarter turns the other way round, so 1 is 270 degrees clockwise and 3 is 90.
    switch (Truncated(WiaItem(wiaRotation))) {
      case 1: return iear270CW;
      case 2: return iear180CW;
      case 3: return iear90CW;
      default: return iearNone;
    }
  }
  return iearNone;
}
void TIEAcquireParams::SetRotation(TIEAcquireRotation v) {
  static const int32_t twain[] = {0, 90, 180, 270};  // by iearNone, 90CW, 180CW, 270CW
  // The inverse of the switch in Rotation: iear90CW is 1 and writes 3, which reads back as
  // iear90CW.
  static const int32_t wia[] = {0, 3, 2, 1};
  if (v > iear270CW) return;
  if (IE_TWAIN) fTwainParams->Rotation()->SetCurrentValue(twain[v]);
  else if (IE_WIA) SetWiaItem(wiaRotation, wia[v]);
}

// A flag of the TWAIN parameters and a bit of a WIA device property.
#define IE_FLAG_SETTING(Name, WiaId, Bit)                                 \
  bool TIEAcquireParams::Name() {                                         \
    if (IE_TWAIN) return fTwainParams->Name();                            \
    if (IE_WIA) return WiaDeviceBit(WiaId, Bit);                          \
    return false;                                                         \
  }                                                                       \
  void TIEAcquireParams::Set##Name(bool v) {                              \
    if (IE_TWAIN) fTwainParams->Set##Name(v);                             \
    else if (IE_WIA) SetWiaDeviceBit(WiaId, Bit, v);                      \
  }
// The three flags share one WIA property, so each setter depends on SetWiaDeviceBit keeping the
// bits of the others. Only the feeder flag also moves the flatbed bit.
IE_FLAG_SETTING(FeederEnabled, wiaDocHandlingSelect, wiaFeeder)
IE_FLAG_SETTING(AutoFeed, wiaDocHandlingSelect, wiaAdvanceDuplex)
IE_FLAG_SETTING(DuplexEnabled, wiaDocHandlingSelect, wiaDuplex)
#undef IE_FLAG_SETTING

bool TIEAcquireParams::FeederLoaded() {
  if (IE_TWAIN) return fTwainParams->FeederLoaded();
  if (IE_WIA) return WiaDeviceBit(wiaDocHandlingStatus, 1);
  return false;
}
bool TIEAcquireParams::PaperDetectable() {
  if (IE_TWAIN) return fTwainParams->PaperDetectable();
  if (IE_WIA) return WiaDeviceBit(wiaDocHandlingCapabilities, 0x20);
  return false;
}
bool TIEAcquireParams::DuplexSupported() {
  if (IE_TWAIN) return fTwainParams->DuplexSupported();
  if (IE_WIA) return WiaDeviceBit(wiaDocHandlingCapabilities, 0x100);
  return false;
}
double TIEAcquireParams::PhysicalWidth() {
  if (IE_TWAIN) return fTwainParams->PhysicalWidth();
  // The bed size comes in thousandths of an inch: 8500 is 8.5 inches.
  if (IE_WIA) return WiaDevice(wiaHorizontalBedSize) / 1000.0;
  return 0;
}
double TIEAcquireParams::PhysicalHeight() {
  if (IE_TWAIN) return fTwainParams->PhysicalHeight();
  if (IE_WIA) return WiaDevice(wiaVerticalBedSize) / 1000.0;
  return 0;
}
// Both factors follow the selected interface, so this works for TWAIN and WIA alike: 300 dots per
// inch on 8.5 inches gives 2550. An unknown resolution or size makes it 0.
int32_t TIEAcquireParams::PhysicalWidthPixels() { return Truncated(XResolution() * PhysicalWidth()); }
int32_t TIEAcquireParams::PhysicalHeightPixels() { return Truncated(YResolution() * PhysicalHeight()); }

bool TIEAcquireParams::AcquireFrameEnabled() {
  if (IE_TWAIN) return fTwainParams->AcquireFrameEnabled();
  // WIA has no such switch here: its frame always counts as enabled, and the setter below leaves
  // it alone.
  return true;
}
void TIEAcquireParams::SetAcquireFrameEnabled(bool v) {
  if (IE_TWAIN) fTwainParams->SetAcquireFrameEnabled(v);
}

double TIEAcquireParams::AcquireFrame(int32_t Side) {
  if (Side < 0 || Side > 3) return 0;
  if (IE_TWAIN) return fTwainParams->AcquireFrame(Side);
  if (IE_WIA) {
    const double xres = XResolution(), yres = YResolution();
    // An absent resolution reads 0 and would make the divisions below fail to give a usable
    // number.
    if (xres == 0 || yres == 0) return 0;
    switch (Side) {
      case 0: return WiaItem(wiaXPos) / xres;
      case 1: return WiaItem(wiaYPos) / yres;
      // WIA stores a start and an extent in pixels, so the margin is what remains of the bed. At
      // 300 dots per inch on 2550 pixels, start 150 and extent 2100 leave 300 pixels, a right
      // margin of 1 inch.
      case 2: return (PhysicalWidthPixels() - (WiaItem(wiaXPos) + WiaItem(wiaXExtent))) / xres;
      default: return (PhysicalHeightPixels() - (WiaItem(wiaYPos) + WiaItem(wiaYExtent))) / yres;
    }
  }
  return 0;
}

void TIEAcquireParams::SetAcquireFrame(int32_t Side, double v) {
  if (Side < 0 || Side > 3) return;
  if (IE_TWAIN) {
    fTwainParams->SetAcquireFrame(Side, v);
  } else if (IE_WIA) {
    const double xres = XResolution(), yres = YResolution();
    switch (Side) {
      // Moves the start and leaves the extent, so the right margin changes with it. To set a whole
      // frame, set left before right and top before bottom.
      case 0: SetWiaItem(wiaXPos, xres * v); break;
      case 1: SetWiaItem(wiaYPos, yres * v); break;
      // Uses the start now in force: with 2550 pixels, start 150, 300 dots per inch and a margin
      // of 1 inch, the extent becomes 2100. AcquireFrame turns that back into 1.
      case 2: SetWiaItem(wiaXExtent, PhysicalWidthPixels() - WiaItem(wiaXPos) - xres * v); break;
      default: SetWiaItem(wiaYExtent, PhysicalHeightPixels() - WiaItem(wiaYPos) - yres * v); break;
    }
  }
}

#undef IE_TWAIN
#undef IE_WIA

}  // namespace ie
