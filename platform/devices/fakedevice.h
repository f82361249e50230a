// The scripted fake device: a camera or scanner in memory whose items,
// properties, transfers and failures a script describes. Tests build their
// own scripts; IE_FAKE_DEVICES gives a user without hardware the built-in
// ones ("camera", "scanner", or both separated by commas; "1" is the camera).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/devices.h"

namespace plat {

struct TFakeProperty {
  TDeviceValue Value;
  uint32_t Access = dpaRead | dpaWrite;  // dpa... flags
  TDeviceValue Allowed;                  // the PropertyAttributes vector
};

struct TFakeItem {
  std::string Path;                       // "/name" or "/folder/name"
  uint32_t Type = ditImage | ditFile;     // ditFolder for folders
  std::vector<uint8_t> Data;              // the picture's bytes
  TDeviceGuid Format = DeviceFormatMemoryBMP;
  int32_t Pages = 1;                      // pages of a multi-page transfer
  std::vector<std::vector<uint8_t>> PageData;  // page i's own bytes, where given (else Data)
  std::map<uint32_t, TFakeProperty> Properties;
};

struct TFakeDeviceScript {
  TDeviceDescription Description;         // ID starts with "fake:"
  std::vector<TFakeItem> Items;           // in the device's order, parents first
  std::map<uint32_t, TFakeProperty> RootProperties;
  int64_t BandSize = 4096;                // bytes per data message
  bool AcceptsMultiPage = true;           // dpTymed 512 is accepted
  bool CanTakePicture = false;
  int32_t GoneAfterBands = -1;            // the device vanishes after this many bands
};

// A generated picture: Width x Height pixels of a pattern made from Seed, as
// a headerless bitmap, with a thumbnail (bottom-up BGR rows) in its
// properties.
TFakeItem MakeFakePicture(const std::string& Path, int32_t Width, int32_t Height, int32_t Seed);
TFakeDeviceScript FakeCameraScript();
TFakeDeviceScript FakeScannerScript();
std::vector<TFakeDeviceScript> FakeScriptsFromSetting(const std::string& Setting);

class TFakeDevice : public TDevice {
 public:
  explicit TFakeDevice(TFakeDeviceScript Script);
  bool ItemType(const std::string& Item, uint32_t& Flags) override;
  bool Children(const std::string& Item, std::vector<std::string>& Out) override;
  bool ReadProperty(const std::string& Item, uint32_t PropId, TDeviceValue& Value) override;
  bool WriteProperty(const std::string& Item, uint32_t PropId, const TDeviceValue& Value) override;
  bool PropertyAttributes(const std::string& Item, uint32_t PropId, uint32_t& Flags, TDeviceValue& Values) override;
  bool Command(const std::string& Item, TDeviceCommand Cmd, std::string& NewItem) override;
  bool Transfer(const std::string& Item, const TDeviceDataSink& Sink) override;
  bool DeleteItem(const std::string& Item) override;
  void TakeEvents(std::vector<TDeviceEvent>& Out) override;

  // Test controls: the device goes away (every later call fails); an event
  // arrives as if the device sent it.
  void Disconnect() { fGone = true; }
  void PostEvent(TDeviceEventKind Kind, const std::string& Item);
  int32_t DeleteCount() const { return fDeletes; }
  const TFakeDeviceScript& Script() const { return fScript; }

 private:
  TFakeItem* Find(const std::string& Path);
  std::map<uint32_t, TFakeProperty>* PropsOf(const std::string& Path);
  TFakeDeviceScript fScript;
  std::vector<std::string> fDeleted;
  std::vector<TDeviceEvent> fEvents;
  bool fGone = false;
  int32_t fDeletes = 0;
  int32_t fTaken = 0;
};

// A backend serving the scripts; Device(id) gives the last device opened
// with that id (tests reach its controls through it).
class TFakeBackend : public TDeviceBackend {
 public:
  explicit TFakeBackend(std::vector<TFakeDeviceScript> Scripts) : fScripts(std::move(Scripts)) {}
  std::string Prefix() const override { return "fake"; }
  void Enumerate(std::vector<TDeviceDescription>& Out) override;
  std::shared_ptr<TDevice> Open(const std::string& ID) override;
  std::shared_ptr<TFakeDevice> Device(const std::string& ID) const;
  std::vector<TFakeDeviceScript>& Scripts() { return fScripts; }

 private:
  std::vector<TFakeDeviceScript> fScripts;
  std::map<std::string, std::weak_ptr<TFakeDevice>> fOpen;
};

std::shared_ptr<TFakeBackend> CreateFakeBackend(std::vector<TFakeDeviceScript> Scripts);

}  // namespace plat
