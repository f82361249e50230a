// Cameras and scanners: the device manager the acquisition component stands
// on. A device is a tree of items addressed by path ("/" is the root); items
// carry properties by numeric id, with the ids, item-type flags, property
// access flags and transfer messages of the published Windows imaging
// acquisition interface, so the component above keeps their meaning.
//
// Backends: libgphoto2 (cameras: folders and files become the item tree),
// SANE (scanners: one image item per scan source) and a scripted fake device
// (fakedevice.h) that tests and users without hardware select with the
// environment variable IE_FAKE_DEVICES (see docs/architecture/acquisition.md).
//
// Every call runs on the caller's thread and never raises for a device that
// fails or disappears: it returns false (the component turns that into its
// quiet failures).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace plat {

// A 16-byte identifier in the usual field layout (formats, commands).
struct TDeviceGuid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TDeviceGuid&) const = default;
};

// A property value: nothing, a 32-bit integer, a double, text, an
// identifier, or a vector of bytes, 16-bit words, 32-bit integers or
// identifiers.
using TDeviceValue = std::variant<std::monostate, int32_t, double, std::string, TDeviceGuid, std::vector<uint8_t>,
                                  std::vector<int16_t>, std::vector<int32_t>, std::vector<TDeviceGuid>>;

// Picture formats of a transfer.
inline constexpr TDeviceGuid DeviceFormatMemoryBMP = {0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0, 0, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr TDeviceGuid DeviceFormatBMP = {0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0, 0, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr TDeviceGuid DeviceFormatJPEG = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0, 0, 0xf8, 0x1e, 0xf3, 0x2e}};
// A file in a format the device cannot turn into one of the above: its bytes
// as they are.
inline constexpr TDeviceGuid DeviceFormatUndefined = {0xb96b3ca9, 0x0728, 0x11d3, {0x9d, 0x7b, 0, 0, 0xf8, 0x1e, 0xf3, 0x2e}};

// Item-type flags.
enum : uint32_t {
  ditImage = 0x1, ditFile = 0x2, ditFolder = 0x4, ditRoot = 0x8, ditDevice = 0x40, ditDeleted = 0x80,
  ditDisconnected = 0x100, ditStorage = 0x1000, ditTransfer = 0x2000, ditRemoved = 0x80000000u
};

// Property ids the backends know.
enum : uint32_t {
  dpDevID = 2, dpVendDesc = 3, dpDevType = 5, dpPortName = 6, dpDevName = 7, dpServerName = 8, dpDriverVersion = 15,
  dpDocumentHandlingSelect = 3088, dpPages = 3096,
  dpItemName = 4098, dpDepth = 4104, dpFormat = 4106, dpTymed = 4108, dpChannelsPerPixel = 4109,
  dpBitsPerChannel = 4110,
  dpThumbnail = 5122, dpThumbWidth = 5123, dpThumbHeight = 5124,
  dpHorizontalBedSize = 3074, dpVerticalBedSize = 3075,
  dpXRes = 6147, dpYRes = 6148, dpXPos = 6149, dpYPos = 6150, dpXExtent = 6151, dpYExtent = 6152, dpBrightness = 6154,
  dpContrast = 6155
};

// Property access flags (PropertyAttributes).
enum : uint32_t {
  dpaRead = 1, dpaWrite = 2, dpaSyncRequired = 4, dpaNone = 8, dpaRange = 0x10, dpaList = 0x20, dpaFlag = 0x40,
  dpaCacheable = 0x10000
};

// Transfer media (the dpTymed property).
enum : int32_t { dtyCallback = 128, dtyMultiPageCallback = 512 };

// Device kinds, as the high 16 bits of the device type.
enum TDeviceKind : uint8_t { dkScanner = 1, dkCamera = 2, dkVideo = 3 };

struct TDeviceDescription {
  std::string ID;  // "<backend>:<backend's own id>"
  std::string Name;
  std::string Vendor;
  std::string DriverVersion;
  std::string PortName;
  std::string ServerName = "local";
  TDeviceKind Kind = dkScanner;
};

enum TDeviceCommand : uint8_t { dcTakePicture, dcSynchronize };

// Transfer messages, in the order a sink receives them: a header, data
// bands, and after each page but the last of a multi-page transfer a
// new-page message and the next page's header; last the termination. A
// device that learns only from the next page that a page was the last (a
// document feeder) sends the new-page message as soon as each page is
// complete, the last one's too, so every page is handed over before the
// next one is scanned.
enum : int32_t { dmDataHeader = 1, dmData = 2, dmStatus = 3, dmTermination = 4, dmNewPage = 5 };

// The 28 bytes of a transfer's header.
struct TDeviceDataHeader {
  int32_t Size = 28;
  TDeviceGuid Format;
  int32_t BufferSize = 0;
  int32_t PageCount = 0;
};

// Receives one transfer message (Header only with dmDataHeader, Data and
// Length only with dmData); false stops the transfer.
using TDeviceDataSink =
    std::function<bool(int32_t Message, int32_t Percent, const TDeviceDataHeader* Header, const uint8_t* Data, int64_t Length)>;

enum TDeviceEventKind : uint8_t { deItemCreated, deItemDeleted, deTreeUpdated };
struct TDeviceEvent {
  TDeviceEventKind Kind = deTreeUpdated;
  std::string DeviceID;
  std::string Item;
};

// One connected device.
class TDevice {
 public:
  virtual ~TDevice() = default;
  // The type flags of the item; false when the item or the device is gone.
  virtual bool ItemType(const std::string& Item, uint32_t& Flags) = 0;
  // The item's children in the device's order.
  virtual bool Children(const std::string& Item, std::vector<std::string>& Out) = 0;
  virtual bool ReadProperty(const std::string& Item, uint32_t PropId, TDeviceValue& Value) = 0;
  virtual bool WriteProperty(const std::string& Item, uint32_t PropId, const TDeviceValue& Value) = 0;
  // Access flags and the allowed values: for a range a vector of min,
  // nominal, max, step; for a list of integers count, nominal, values...;
  // for a list of identifiers the identifiers; for flags the nominal value.
  virtual bool PropertyAttributes(const std::string& Item, uint32_t PropId, uint32_t& Flags, TDeviceValue& Values) = 0;
  // Runs a command on an item; NewItem receives an item the command made.
  virtual bool Command(const std::string& Item, TDeviceCommand Cmd, std::string& NewItem) = 0;
  // Sends the item's picture through Sink in the format and medium its
  // dpFormat and dpTymed properties ask for where the device can.
  virtual bool Transfer(const std::string& Item, const TDeviceDataSink& Sink) = 0;
  // Why the last transfer failed at the device ("Page 3 could not be
  // scanned: the document feeder jammed."); empty when the device does not
  // tell or the sink stopped the transfer.
  virtual std::string TransferError() const { return {}; }
  virtual bool DeleteItem(const std::string& Item) = 0;
  // Appends the events that happened since the last call.
  virtual void TakeEvents(std::vector<TDeviceEvent>& Out) { (void)Out; }
};

// A source of devices (one per library).
class TDeviceBackend {
 public:
  virtual ~TDeviceBackend() = default;
  // The backend's prefix of device ids ("fake", "gphoto2", "sane").
  virtual std::string Prefix() const = 0;
  virtual void Enumerate(std::vector<TDeviceDescription>& Out) = 0;
  // Opens a device by its full id; nullptr when it cannot.
  virtual std::shared_ptr<TDevice> Open(const std::string& ID) = 0;
};

class TDeviceManager {
 public:
  void AddBackend(std::shared_ptr<TDeviceBackend> Backend);
  void RemoveBackend(const std::string& Prefix);
  std::vector<TDeviceDescription> Devices();
  std::shared_ptr<TDevice> Open(const std::string& ID);
  // The events of every device opened through this manager that is still
  // in use.
  std::vector<TDeviceEvent> TakeEvents();

 private:
  std::vector<std::shared_ptr<TDeviceBackend>> fBackends;
  std::vector<std::weak_ptr<TDevice>> fOpened;
};

// The process's manager: the fake backend when IE_FAKE_DEVICES is set, then
// libgphoto2 and SANE. Made on first use.
std::shared_ptr<TDeviceManager> DefaultDeviceManager();

// The library backends (their devices appear only where a camera or scanner
// is attached). The camera backend also serves each folder of the
// colon-separated list IE_CAMERA_FOLDERS as a camera holding its pictures.
// Both load their library (libgphoto2, SANE) when they first list or open
// a device; without it they list nothing and open nothing.
std::shared_ptr<TDeviceBackend> CreateGPhoto2Backend();
std::shared_ptr<TDeviceBackend> CreateSaneBackend();

// Test hooks: later loads of the camera (libgphoto2) or scanner (SANE)
// library use these names (none: the usual ones again). A scanner session
// already running keeps its library.
void SetCameraLibraryNamesForTest(std::vector<std::string> Names);
void SetScannerLibraryNamesForTest(std::vector<std::string> Names);
// Test hook: how long a scanner may answer reads with no data before its
// scan fails (0: the usual minute).
void SetScannerSilenceLimitForTest(int32_t Milliseconds);
// Test hook: how often this process read the camera library's list of the
// models its drivers know (once per loaded library and driver folder).
int32_t CameraModelListReadsForTest();

// Builds a headerless device-independent bitmap (40-byte info header and
// bottom-up rows padded to 4 bytes) from top-down rows of Width x Height
// pixels of 1 (grey) or 3 (red, green, blue) bytes; DPI is written into the
// header. Sizes are checked: an empty vector when they do not fit.
std::vector<uint8_t> MakeDeviceDIB(const uint8_t* Rows, int32_t Width, int32_t Height, int32_t Channels, int32_t DPI);

}  // namespace plat
