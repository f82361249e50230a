// The image-acquisition component TIEWia: lists cameras and scanners,
// connects to one, mirrors its item tree (folders and pictures), reads and
// writes item and device properties by their numeric ids, transfers a
// picture (optionally after a take-picture command) page by page into
// ProcessingBitmap, reads thumbnails, deletes items and reports the device
// events. It stands on the platform's device manager
// (platform/devices/devices.h): libgphoto2 cameras, SANE scanners and the
// scripted fake device.
//
// Nothing here raises for a missing or failing device: operations return
// false, nullptr or an empty value. LastError() says why the last transfer
// failed. Everything runs on the caller's thread; events are collected from
// the devices inside the component's own device calls (and ProcessEvents).
//
// Items are shared: the tree holds std::shared_ptr<TIEWiaItem>, so a caller
// that kept an item of an earlier tree keeps a valid object; operations on
// an item that does not belong to the current connection fail cleanly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/acquisition/acquirecallback.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/devices/devices.h"

namespace plat {
class TTreeNodes;
}

namespace ie {
using namespace plat;

class TIOParamsVals;

// Property values.
using TIEVariant = plat::TDeviceValue;

enum TIEWiaDeviceType : uint8_t { iewScanner, iewDigitalCamera, iewStreamingVideo };

class TIEWiaDeviceInfo : public TObject {
 public:
  std::string Name;
  std::string ID;
  TIEWiaDeviceType DeviceType = iewScanner;
  std::string DriverVersion;
  std::string PortName;
  std::string ServerName;
  std::string Vendor;
};

enum TIEWiaItemTypeElement : uint8_t {
  witFree, witImage, witFile, witFolder, witRoot, witAnalyze, witAudio, witDevice, witDeleted, witDisconnected,
  witHPanorama, witVPanorama, witBurst, witStorage, witTransfer, witGenerated, witHasAttachments, witVideo,
  witTwainCapabilityPassThrough, witRemoved, witMask
};
using TIEWiaItemType = TSet<TIEWiaItemTypeElement, 21>;
// The set made from the device's 32-bit item-type flags.
TIEWiaItemType IEWiaItemTypeFromFlags(uint32_t Flags);

class TIEWiaItem : public TObject {
 public:
  std::string This;  // the item's path on its device
  std::vector<std::shared_ptr<TIEWiaItem>> Children;
  TIEWiaItemType ItemType;
  std::weak_ptr<plat::TDevice> Device;  // the connection the item came from
};

enum TIEWiaAttribElement : uint8_t {
  iewaRead, iewaWrite, iewaSyncRequired, iewaNone, iewaRange, iewaList, iewaFlag, iewaCacheable
};
using TIEWiaAttrib = TSet<TIEWiaAttribElement, 8>;
TIEWiaAttrib IEWiaAttribFromFlags(uint32_t Flags);

// The allowed values of one property.
class TIEWiaValues : public TObject {
 public:
  std::vector<TIEVariant> fValues;
  TIEVariant max = int32_t{0};
  TIEVariant min = int32_t{0};
  int32_t count = 0;
  TIEVariant normal = int32_t{0};
  TIEVariant step = int32_t{0};
  // Entry idx, or an empty value outside the list.
  TIEVariant GetValues(int32_t idx) const;
};

// Fills Values from the attribute vector of a property: a range vector
// (min, nominal, max, step), a list (count, nominal, values...; the count is
// clamped to the entries present), a list of identifiers, or a flag
// (nominal). Values from a device are untrusted.
void IEWiaFillValues(TIEWiaAttrib Attrib, const TIEVariant& Raw, TIEWiaValues& Values);

// Copies a thumbnail (bottom-up BGR rows padded to 4 bytes) of Width x
// Height into Dest as ie24RGB; false, with Dest untouched, when the sizes are
// not positive or the buffer is shorter than the rows it must hold.
bool IEWiaThumbnailToBitmap(const TIEVariant& Thumbnail, int32_t Width, int32_t Height, TIEBitmap* Dest);

// The bytes a bitmap page must hold for the pixels its header promises:
// the info header, masks, palette and rows of an uncompressed bitmap (the
// header alone for a run-length one), after the 14-byte file header when
// FileHeader; -1 for a header that is malformed or cut short.
int64_t IEWiaDibBytesNeeded(const uint8_t* Data, int64_t Len, bool FileHeader);

// A 38-character "{8-4-4-4-12}" text with its braces and hyphens in place is
// an identifier; Value becomes it.
bool IEWiaTextToGuid(const std::string& Text, plat::TDeviceGuid& Value);
std::string IEWiaGuidToText(const plat::TDeviceGuid& G);
// An integer from a value; raises EConvertError for text that is no number
// and for values that have no integer form.
int32_t IEWiaValueToInt(const TIEVariant& V);

enum TIETransferFormat : uint8_t { ietfDefault, ietfBitmap, ietfJpeg };
enum TIEWiaEvent : uint8_t { ieeNone, ieeTreeUpdated, ieeItemCreated, ieeItemDeleted };

struct TIEWProcessingInfo {
  int32_t DPIX = 0;
  int32_t DPIY = 0;
};

using TIEWiaOnProgress = std::function<bool(int32_t Percentage)>;
using TIEWGetPage = std::function<bool(const plat::TDeviceDataHeader& Header, const uint8_t* Data, int64_t DataLen)>;

// Collects the pages of one transfer from its messages: bands are appended
// in arrival order; a new-page or termination message delivers the page.
class TWiaDataCallBack {
 public:
  TIEWGetPage OnGetPage;
  TIEWiaOnProgress OnProgress;
  // The message's result: true to go on, false to stop the transfer.
  bool BandedDataCallback(int32_t Message, int32_t Percent, const plat::TDeviceDataHeader* Header,
                          const uint8_t* Data, int64_t Length);
  int64_t DataLen() const { return static_cast<int64_t>(fData.size()); }

 private:
  void Deliver(bool& Result);
  plat::TDeviceDataHeader fHeader;
  std::vector<uint8_t> fData;
  bool fWaitingData = false;
};

class TIEWia : public TObject {
 public:
  // Manager: the device manager to use (nullptr: the process's).
  explicit TIEWia(TComponent* Owner, std::shared_ptr<plat::TDeviceManager> Manager = nullptr);
  ~TIEWia() override;

  // Devices
  int32_t DevicesInfoCount();
  TIEWiaDeviceInfo* GetDevicesInfo(int32_t idx);
  bool ConnectTo_(int32_t Idx);
  bool ConnectTo_(const std::string& sName);
  // Lets the user choose a device (OnSelectDevice, else the UI services'
  // list choice; no dialog without devices) and connects to it; a cancelled
  // choice keeps the current connection.
  bool ConnectToUsingDialog_();
  TIEWiaItem* Device() const { return fRoot.get(); }
  std::shared_ptr<TIEWiaItem> DeviceShared() const { return fRoot; }
  int32_t ConnectedDeviceIndex() const { return fCurrentIndex; }

  // Items
  void UpdateItems();
  // Shows the device's item dialog (its pictures, several selectable); the
  // chosen items, in the dialog's order, become the root's only children
  // (a chosen folder with its subtree). A cancel rebuilds the whole tree and
  // gives false, as does a missing device.
  bool ShowAcquireDialog(bool SystemDialog);
  void FillTreeView(plat::TTreeNodes* Items, bool IncludeDescription);
  void DeleteItem(TIEWiaItem* item);
  bool IsItemDeleted(TIEWiaItem* item);
  bool GetItemThumbnail(TIEWiaItem* item, TIEBitmap* destBitmap);
  std::string GetWiaItemText(TIEWiaItem* item, bool IncludeDescription);

  // Properties (item nullptr: the first image item of the tree)
  TIEVariant GetItemProperty(uint32_t PropId, TIEWiaItem* item);
  TIEVariant GetDeviceProperty(uint32_t PropId);
  bool SetItemProperty(uint32_t PropId, int32_t val, TIEWiaItem* item);
  bool SetItemPropertyVariant(uint32_t PropId, const TIEVariant& val, TIEWiaItem* item);
  bool SetDeviceProperty(uint32_t PropId, int32_t val);
  bool SetDevicePropertyVariant(uint32_t PropId, const TIEVariant& val);
  void GetItemPropertyAttrib(uint32_t PropId, TIEWiaItem* item, TIEWiaAttrib& attrib,
                             std::unique_ptr<TIEWiaValues>& values);

  // Transfer: true when every page the device sent was transferred and
  // decoded (at least one). A page that could not be decoded fails the
  // transfer; the pages that did decode were delivered all the same.
  bool Transfer(TIEWiaItem* item, bool MultiPage);
  // Why the last transfer failed ("" after a success).
  const std::string& LastError() const { return fLastError; }

  // Delivers the events the devices sent since the last call.
  void ProcessEvents();

  bool TakePicture() const { return fTakePicture; }
  void SetTakePicture(bool v) { fTakePicture = v; }
  bool DeleteTakenPicture() const { return fDeleteTakenPicture; }
  void SetDeleteTakenPicture(bool v) { fDeleteTakenPicture = v; }
  const std::string& SaveTransferBufferAs() const { return fSaveTransferBufferAs; }
  void SetSaveTransferBufferAs(const std::string& v) { fSaveTransferBufferAs = v; }
  TIETransferFormat TransferFormat() const { return fTransferFormat; }
  void SetTransferFormat(TIETransferFormat v) { fTransferFormat = v; }
  TIEWiaEvent LastEvent() const { return fLastEvent; }

  TIEWiaOnProgress OnProgress;
  TIEMultiCallBack OnGetPage;
  TNotifyEvent OnItemsTreeUpdated;
  // The device choice of ConnectToUsingDialog_: true with ID set to the
  // chosen device's id. Unassigned: the UI services' list of device names.
  std::function<bool(TIEWia* Sender, std::string& ID)> OnSelectDevice;

  TIEBitmap* ProcessingBitmap = nullptr;
  TIEWProcessingInfo ProcessingInfo;

  // The page handler: decodes one page into ProcessingBitmap; false when
  // nothing could be decoded (ProcessingBitmap then stays as it was).
  bool WiaPageReceived(const plat::TDeviceDataHeader& Header, const uint8_t* Data, int64_t DataLen);

 private:
  void FillWiaDeviceList();
  void EnsureWiaConnected();
  bool ConnectToWiaIndex(int32_t idx, bool AsSelected);
  void FillWiaItemChildren(TIEWiaItem* item, int32_t Depth);
  bool ResolveWiaItem(TIEWiaItem*& item, bool Last);
  bool Owns(const TIEWiaItem* item) const;
  bool WriteWiaProperty(uint32_t PropId, const TIEVariant& value, TIEWiaItem* item);
  std::shared_ptr<TIEWiaItem> NewItem(const std::string& Path);
  bool DeviceDlg(int32_t Flags, std::vector<std::string>& Chosen);

  TComponent* fOwner = nullptr;
  std::shared_ptr<plat::TDeviceManager> fManager;
  std::vector<std::unique_ptr<TIEWiaDeviceInfo>> fDevicesInfo;
  std::vector<std::unique_ptr<TIEWiaDeviceInfo>> fRetiredInfo;  // entries of earlier lists
  std::shared_ptr<plat::TDevice> fDevice;
  std::string fDeviceID;
  TIEWiaDeviceType fDeviceType = iewScanner;  // of the connected device
  std::shared_ptr<TIEWiaItem> fRoot;
  bool fTakePicture = true;
  bool fDeleteTakenPicture = false;
  std::string fSaveTransferBufferAs;
  TIETransferFormat fTransferFormat = ietfDefault;
  int32_t fCurrentIndex = 0;
  TIEWiaEvent fLastEvent = ieeNone;
  std::string fLastError;
  std::string fCreatedItem;  // the item a device's creation event named
  int32_t fDecodedPages = 0;
};

}  // namespace ie
