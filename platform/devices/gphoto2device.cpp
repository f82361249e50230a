// Cameras through libgphoto2: the camera's folders and files become the item
// tree (files are image items), previews become thumbnails (bottom-up BGR
// rows), a transfer sends the file's bytes as one JPEG page (other picture
// formats are converted to a device-independent bitmap), take-picture is a
// capture where the camera can, and added or removed files become events.
#include <gphoto2/gphoto2.h>
#include <gphoto2/gphoto2-version.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/devices/devices.h"
#include "platform/devices/devices_p.h"
#include "platform/core/lazyslot.h"

namespace plat {

namespace {

// libgphoto2, loaded when cameras are first listed. Its port functions
// (gp_port_info_list_*) live in libgphoto2_port, which the library loads as
// its dependency; they are found through the library's handle.
#define IE_GPHOTO2_FUNCS(X) \
  X(gp_abilities_list_detect) \
  X(gp_abilities_list_free) \
  X(gp_abilities_list_get_abilities) \
  X(gp_abilities_list_load) \
  X(gp_abilities_list_lookup_model) \
  X(gp_abilities_list_new) \
  X(gp_camera_capture) \
  X(gp_camera_exit) \
  X(gp_camera_file_delete) \
  X(gp_camera_file_get) \
  X(gp_camera_folder_list_files) \
  X(gp_camera_folder_list_folders) \
  X(gp_camera_init) \
  X(gp_camera_new) \
  X(gp_camera_set_abilities) \
  X(gp_camera_set_port_info) \
  X(gp_camera_unref) \
  X(gp_camera_wait_for_event) \
  X(gp_context_new) \
  X(gp_context_unref) \
  X(gp_file_get_data_and_size) \
  X(gp_file_new) \
  X(gp_file_unref) \
  X(gp_library_version) \
  X(gp_list_count) \
  X(gp_list_free) \
  X(gp_list_get_name) \
  X(gp_list_get_value) \
  X(gp_list_new) \
  X(gp_list_reset) \
  X(gp_port_info_list_free) \
  X(gp_port_info_list_get_info) \
  X(gp_port_info_list_load) \
  X(gp_port_info_list_lookup_path) \
  X(gp_port_info_list_new)
// The table and the code that fills it expand the same list, so a further library function needs
// one new X line and cannot be declared without being resolved.
struct TGPhoto2Api {
  IE_GPHOTO2_FUNCS(PLAT_LAZY_DECLARE)
};
void FillGPhoto2(TLazyLibrary& Lib, TGPhoto2Api& Api) {
  IE_GPHOTO2_FUNCS(PLAT_LAZY_RESOLVE)
}
// The slot is created on first use, and C++ makes that initialisation safe between threads. Code
// that may run without the library must ask Available() before it goes through Gp().
TLazyApiSlot<TGPhoto2Api>& GPhoto2() {
  static TLazyApiSlot<TGPhoto2Api> slot("the camera library libgphoto2", {"libgphoto2.so.6"}, FillGPhoto2);
  return slot;
}
// The table, for code that runs only once the library was found (an open
// camera, a listing that checked).
const TGPhoto2Api& Gp() { return GPhoto2().Loaded(); }

// The models the library's drivers know (its abilities list), read once per
// loaded library and driver folder (libgphoto2 reads $CAMLIBS): reading it
// loads every driver and appends thousands of models one at a time, which
// each listing of cameras and each open would otherwise repeat. The list is
// only read once made; the lock keeps its making and its readers apart.
std::atomic<int32_t> gModelListReads{0};
class TModelList {
 public:
  // Use(list) under the lock; false when the list cannot be read.
  template <typename F>
  bool With(GPContext* Ctx, F&& Use) {
    // The lock stays held while Use runs, because another thread could otherwise replace and free
    // the list in the middle of it. Use must therefore not call With again: the mutex is not
    // recursive.
    std::lock_guard guard(fLock);
    const char* env = std::getenv("CAMLIBS");
    // Copied into a string for the comparison with later calls, since the environment's own buffer
    // can change. An unset variable counts the same as an empty one.
    const std::string folder = env != nullptr ? env : "";
    const TGPhoto2Api* api = &Gp();
    // The list is read again on first use, after another library was loaded, or when the driver
    // folder changed; otherwise the stored one serves.
    if (fList == nullptr || fApi != api || fFolder != folder) {
      CameraAbilitiesList* list = nullptr;
      bool loaded = false;
      {
        TLibraryAllocations libraryOwned;
        // Counted before the outcome is known, so failed attempts count too.
        gModelListReads.fetch_add(1);
        loaded = api->gp_abilities_list_new(&list) >= GP_OK && api->gp_abilities_list_load(list, Ctx) >= GP_OK;
      }
      // A partly made list is freed here, while the stored list and its keys stay as they were.
      // The next call finds the same mismatch and tries again.
      if (!loaded) {
        if (list != nullptr) api->gp_abilities_list_free(list);
        return false;
      }
      // (Tables handed out stay valid: the list of a library a test no
      // longer loads is freed through its own.)
      if (fList != nullptr) fApi->gp_abilities_list_free(fList);
      // List, table and folder change together and only after a successful load, so the keys
      // describe the list they stand beside.
      fList = list;
      fApi = api;
      fFolder = folder;
    }
    // Use may copy things out of the list but must not keep the pointer: a later call with another
    // folder or library frees it.
    Use(fList);
    return true;
  }

 private:
  std::mutex fLock;
  CameraAbilitiesList* fList = nullptr;
  const TGPhoto2Api* fApi = nullptr;
  std::string fFolder;
};
TModelList& ModelList() {
  static TModelList list;
  return list;
}


// The longest side of a thumbnail in pixels; smaller pictures are not enlarged.
constexpr int32_t kThumbSize = 160;
constexpr int64_t kBand = 64 * 1024;

// Empty parts are skipped, so "/a::/b" gives two folders. The variable is read at each call, and a
// change shows in the next listing.
std::vector<std::string> FolderCameras() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("IE_CAMERA_FOLDERS")) {
    std::stringstream in(env);
    std::string folder;
    while (std::getline(in, folder, ':'))
      if (!folder.empty()) out.push_back(folder);
  }
  return out;
}

// The root already ends in a slash; without the special case its children would become "//name"
// and no longer match the keys in fTypes.
std::string JoinPath(const std::string& Folder, const std::string& Name) {
  return Folder == "/" ? "/" + Name : Folder + "/" + Name;
}

// Undoes JoinPath: "/a/b.jpg" gives "/a" and "b.jpg", "/b.jpg" gives "/" and "b.jpg". libgphoto2
// wants folder and file name as separate arguments.
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  const auto slash = Path.rfind('/');
  Folder = slash == 0 || slash == std::string::npos ? "/" : Path.substr(0, slash);
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The bytes of a camera file, copied out of libgphoto2's buffer.
bool GetFile(Camera* Cam, GPContext* Ctx, const std::string& Path, CameraFileType Type, std::vector<uint8_t>& Out) {
  std::string folder, name;
  SplitPath(Path, folder, name);
  CameraFile* file = nullptr;
  if (Gp().gp_file_new(&file) < GP_OK) return false;
  bool ok = Gp().gp_camera_file_get(Cam, folder.c_str(), name.c_str(), Type, file, Ctx) >= GP_OK;
  const char* data = nullptr;
  unsigned long size = 0;
  // An empty file counts as a failure, so a true result means Out holds at least one byte.
  ok = ok && Gp().gp_file_get_data_and_size(file, &data, &size) >= GP_OK && data && size > 0;
  // The data pointer belongs to the file object, so the bytes must be copied before the unref
  // below, which runs on success and failure alike.
  if (ok) Out.assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
  Gp().gp_file_unref(file);
  return ok;
}

// A decoded picture as a device-independent bitmap of top-down RGB rows.
std::vector<uint8_t> ImageToDIB(const QImage& Image) {
  const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
  std::vector<uint8_t> rows(static_cast<size_t>(rgb.width()) * rgb.height() * 3);
  // Copied row by row because QImage pads its scan lines to 4 bytes while MakeDeviceDIB takes
  // packed rows: at 5 pixels wide, 15 bytes are taken from a 16-byte line.
  for (int y = 0; y < rgb.height(); ++y)
    std::memcpy(rows.data() + static_cast<size_t>(y) * rgb.width() * 3, rgb.constScanLine(y),
                static_cast<size_t>(rgb.width()) * 3);
  return MakeDeviceDIB(rows.data(), rgb.width(), rgb.height(), 3, 72);
}

class TGPhoto2Device : public TDevice {
 public:
  // Takes over the caller's references to the camera and the context; the destructor gives them
  // back.
  TGPhoto2Device(std::string ID, Camera* Cam, GPContext* Ctx) : fID(std::move(ID)), fCam(Cam), fCtx(Ctx) {}
  ~TGPhoto2Device() override {
    // The order matters: the exit needs both the camera and its context, so the references are
    // dropped after it.
    Gp().gp_camera_exit(fCam, fCtx);
    Gp().gp_camera_unref(fCam);
    Gp().gp_context_unref(fCtx);
  }

  bool ItemType(const std::string& Item, uint32_t& Flags) override {
    if (fGone) return false;
    if (Item == "/") {
      Flags = ditFolder | ditRoot | ditDevice;
      return true;
    }
    if (fDeleted.count(Item)) {
      Flags = ditDeleted;
      return true;
    }
    // Types are remembered from earlier listings. For an unknown path the parent folder is listed
    // once, which fills fTypes as a side effect; "/a/b.jpg" makes it list "/a". If the path is
    // still missing, the item does not exist.
    auto it = fTypes.find(Item);
    if (it == fTypes.end()) {
      std::string folder, name;
      SplitPath(Item, folder, name);
      std::vector<std::string> ignored;
      Children(folder, ignored);
      it = fTypes.find(Item);
      if (it == fTypes.end()) return false;
    }
    Flags = it->second;
    return true;
  }

  bool Children(const std::string& Item, std::vector<std::string>& Out) override {
    if (fGone) return false;
    CameraList* list = nullptr;
    if (Gp().gp_list_new(&list) < GP_OK) return false;
    bool ok = true;
    // Folders come first, then files, both through the one list object, which is why it is reset
    // at each pass. When the second pass fails, Out already holds the folders although the result
    // is false.
    for (int pass = 0; pass < 2 && ok; ++pass) {
      Gp().gp_list_reset(list);
      const int r = pass == 0 ? Gp().gp_camera_folder_list_folders(fCam, Item.c_str(), list, fCtx)
                              : Gp().gp_camera_folder_list_files(fCam, Item.c_str(), list, fCtx);
      if (r < GP_OK) {
        ok = false;
        // These errors mean the camera cannot be reached. fGone is not cleared again, so this
        // object stays unusable and the device has to be opened anew; other errors fail just this
        // call.
        if (r == GP_ERROR_IO || r == GP_ERROR_IO_USB_FIND || r == GP_ERROR_MODEL_NOT_FOUND) fGone = true;
        break;
      }
      for (int i = 0; i < Gp().gp_list_count(list); ++i) {
        const char* name = nullptr;
        if (Gp().gp_list_get_name(list, i, &name) < GP_OK || !name) continue;
        const std::string path = JoinPath(Item, name);
        fTypes[path] = pass == 0 ? ditFolder : ditImage | ditFile;
        Out.push_back(path);
      }
    }
    Gp().gp_list_free(list);
    return ok;
  }

  bool ReadProperty(const std::string& Item, uint32_t PropId, TDeviceValue& Value) override {
    uint32_t flags = 0;
    // This also turns away a camera that is gone. A deleted item passes with ditDeleted alone, so
    // its name can still be read while the image properties below return false.
    if (!ItemType(Item, flags)) return false;
    std::string folder, name;
    SplitPath(Item, folder, name);
    // Several cases assign Value before they decide on the result, so a caller may use it only
    // when the call returned true.
    switch (PropId) {
      case dpItemName: Value = Item == "/" ? std::string("Root") : name; return true;
      case dpDevType: Value = int32_t{dkCamera << 16}; return Item == "/";
      case dpFormat: Value = DeviceFormatJPEG; return (flags & ditImage) != 0;
      case dpTymed: Value = int32_t{dtyCallback}; return (flags & ditImage) != 0;
      case dpThumbnail:
      case dpThumbWidth:
      case dpThumbHeight: {
        if (!(flags & ditImage)) return false;
        const Thumb& t = ThumbOf(Item);
        // A width of zero marks a picture for which no thumbnail could be made.
        if (t.Width <= 0) return false;
        if (PropId == dpThumbnail) Value = t.Rows;
        else Value = PropId == dpThumbWidth ? t.Width : t.Height;
        return true;
      }
      default: return false;
    }
  }

  bool WriteProperty(const std::string& Item, uint32_t PropId, const TDeviceValue& Value) override {
    uint32_t flags = 0;
    if (!ItemType(Item, flags) || !(flags & ditImage)) return false;
    // The camera sends its files as they are, one page each.
    if (PropId == dpTymed) return Value == TDeviceValue(int32_t{dtyCallback});
    // A format write is accepted but not stored: Transfer chooses the format from the file's own
    // bytes and announces it in the header.
    return PropId == dpFormat;
  }

  bool PropertyAttributes(const std::string& Item, uint32_t PropId, uint32_t& Flags, TDeviceValue& Values) override {
    TDeviceValue v;
    // Reading the property serves as the test that it exists for this item. For the thumbnail ids
    // this can fetch the picture from the camera if it is not cached yet.
    if (!ReadProperty(Item, PropId, v)) return false;
    Flags = dpaRead;
    Values = {};
    if (PropId == dpTymed) {
      Flags = dpaRead | dpaWrite | dpaList;
      // A list of one: count 1, nominal value 128, then the value 128 itself.
      Values = std::vector<int32_t>{1, dtyCallback, dtyCallback};
    }
    return true;
  }

  bool Command(const std::string& Item, TDeviceCommand Cmd, std::string& NewItem) override {
    if (fGone || Item != "/") return false;
    if (Cmd == dcSynchronize) {
      // Gives the camera up to 10 ms for each wait; what arrives is queued for the next
      // TakeEvents. It succeeds even when nothing came.
      Poll(10);
      return true;
    }
    CameraFilePath path{};
    if (Gp().gp_camera_capture(fCam, GP_CAPTURE_IMAGE, &path, fCtx) < GP_OK) return false;
    NewItem = JoinPath(path.folder, path.name);
    // Entering the type at once lets ItemType answer for the new picture without listing its
    // folder again.
    fTypes[NewItem] = ditImage | ditFile;
    fEvents.push_back({deItemCreated, fID, NewItem});
    return true;
  }

  bool Transfer(const std::string& Item, const TDeviceDataSink& Sink) override {
    uint32_t flags = 0;
    if (!ItemType(Item, flags) || !(flags & ditImage)) return false;
    std::vector<uint8_t> bytes;
    if (!GetFile(fCam, fCtx, Item, GP_FILE_TYPE_NORMAL, bytes)) return false;
    TDeviceDataHeader header;
    header.Format = DeviceFormatJPEG;
    // Bytes that start with FF D8 FF are taken for a JPEG and sent unchanged. Anything else, such
    // as a PNG, is decoded and sent as a bitmap if Qt can read it.
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
      // A picture that cannot be decoded here still comes, as its bytes:
      // the receiver tells that it cannot be decoded (and may keep them).
      QImage image;
      if (image.loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX))) &&
          !image.isNull()) {
        bytes = ImageToDIB(image);
        header.Format = DeviceFormatMemoryBMP;
      } else {
        header.Format = DeviceFormatUndefined;
      }
    }
    header.BufferSize = static_cast<int32_t>(kBand);
    header.PageCount = 1;
    if (!Sink(dmDataHeader, 0, &header, nullptr, 0)) return false;
    const int64_t size = static_cast<int64_t>(bytes.size());
    // A file of 150000 bytes goes out as 65536, 65536 and 18928 bytes, at 43, 87 and 100 percent.
    // With no bytes the loop does not run, so the division by size never sees zero.
    for (int64_t at = 0; at < size; at += kBand) {
      const int64_t n = std::min(kBand, size - at);
      if (!Sink(dmData, static_cast<int32_t>((at + n) * 100 / size), nullptr, bytes.data() + at, n)) return false;
    }
    return Sink(dmTermination, 100, nullptr, nullptr, 0);
  }

  bool DeleteItem(const std::string& Item) override {
    uint32_t flags = 0;
    // Asking for ditFile keeps folders from being deleted. It also makes a second deletion fail,
    // as the item then carries only ditDeleted.
    if (Item == "/" || !ItemType(Item, flags) || !(flags & ditFile)) return false;
    std::string folder, name;
    SplitPath(Item, folder, name);
    if (Gp().gp_camera_file_delete(fCam, folder.c_str(), name.c_str(), fCtx) < GP_OK) return false;
    // Nothing is changed until the camera has confirmed the deletion. The path then moves from the
    // type and thumbnail caches to fDeleted, where ItemType looks first.
    fDeleted.insert(Item);
    fTypes.erase(Item);
    fThumbs.erase(Item);
    fEvents.push_back({deItemDeleted, fID, Item});
    return true;
  }

  void TakeEvents(std::vector<TDeviceEvent>& Out) override {
    // A timeout of zero collects what the camera already has to tell without waiting for more;
    // those events join the ones queued by Command and DeleteItem.
    Poll(0);
    Out.insert(Out.end(), fEvents.begin(), fEvents.end());
    fEvents.clear();
  }

 private:
  struct Thumb {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rows;
  };

  // The preview (or, without one, the picture scaled down) as bottom-up BGR
  // rows padded to 4 bytes.
  const Thumb& ThumbOf(const std::string& Item) {
    auto it = fThumbs.find(Item);
    if (it != fThumbs.end()) return it->second;
    // The entry is made before the camera is asked, so a failure is remembered as an empty
    // thumbnail and not tried again. The returned reference survives later insertions, as map
    // entries do not move, but not the item's deletion.
    Thumb& t = fThumbs[Item];
    QImage image;
    std::vector<uint8_t> bytes;
    // The small preview is tried first because it is quicker to fetch; the whole picture is loaded
    // only when there is no preview or it cannot be decoded.
    for (CameraFileType type : {GP_FILE_TYPE_PREVIEW, GP_FILE_TYPE_NORMAL}) {
      bytes.clear();
      if (GetFile(fCam, fCtx, Item, type, bytes) &&
          image.loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX))) &&
          !image.isNull())
        break;
      image = QImage();
    }
    if (image.isNull()) return t;
    // Scales down only and keeps the proportions: 640 x 480 becomes 160 x 120.
    if (image.width() > kThumbSize || image.height() > kThumbSize)
      image = image.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const auto dib = ImageToDIB(image);
    // MakeDeviceDIB returns an empty vector for sizes that do not fit. Leaving here keeps Width at
    // zero, which ReadProperty takes as no thumbnail.
    if (dib.size() <= 40) return t;
    t.Width = image.width();
    t.Height = image.height();
    t.Rows.assign(dib.begin() + 40, dib.end());
    return t;
  }

  void Poll(int TimeoutMs) {
    // The limit of 64 events keeps a camera that reports without pause from holding the caller
    // here; the rest waits for the next poll.
    for (int i = 0; i < 64; ++i) {
      CameraEventType type = GP_EVENT_UNKNOWN;
      void* data = nullptr;
      if (Gp().gp_camera_wait_for_event(fCam, TimeoutMs, &type, &data, fCtx) < GP_OK) return;
      if (type == GP_EVENT_FILE_ADDED && data) {
        const auto* p = static_cast<CameraFilePath*>(data);
        const std::string path = JoinPath(p->folder, p->name);
        fTypes[path] = ditImage | ditFile;
        fEvents.push_back({deItemCreated, fID, path});
      } else if (type == GP_EVENT_FOLDER_ADDED) {
        // A new folder is reported as a change of the tree with an empty item name, which tells
        // the receiver to list again.
        fEvents.push_back({deTreeUpdated, fID, ""});
      }
      // The event data is allocated by libgphoto2 and handed to the caller to free. It goes before
      // the timeout check so that no way out of the loop after a successful wait leaks it; the
      // paths were copied into strings above.
      std::free(data);
      if (type == GP_EVENT_TIMEOUT) return;
    }
  }

  std::string fID;
  Camera* fCam;
  GPContext* fCtx;
  bool fGone = false;
  std::map<std::string, uint32_t> fTypes;
  std::map<std::string, Thumb> fThumbs;
  std::set<std::string> fDeleted;
  std::vector<TDeviceEvent> fEvents;
};

class TGPhoto2Backend : public TDeviceBackend {
 public:
  std::string Prefix() const override { return "gphoto2"; }

  void Enumerate(std::vector<TDeviceDescription>& Out) override {
    // Without the library there are no cameras to list.
    if (!GPhoto2().Available()) return;
    GPContext* ctx = Gp().gp_context_new();
    CameraList* list = nullptr;
    GPPortInfoList* ports = nullptr;
    bool listed = false;
    {
      TLibraryAllocations libraryOwned;
      // The chain stops at the first failure and the pointers not reached stay null, which is what
      // the cleanup below tests for.
      listed = ctx && Gp().gp_list_new(&list) >= GP_OK && Gp().gp_port_info_list_new(&ports) >= GP_OK &&
               Gp().gp_port_info_list_load(ports) >= GP_OK;
    }
    // libgphoto2's own autodetection, over the list read once: each port
    // the drivers' models match, less the bare "usb:" port.
    bool detected = false;
    if (listed)
      ModelList().With(ctx, [&](CameraAbilitiesList* Models) {
        TLibraryAllocations libraryOwned;
        detected = Gp().gp_abilities_list_detect(Models, ports, list, ctx) >= GP_OK;
      });
    if (detected) {
      for (int i = 0; i < Gp().gp_list_count(list); ++i) {
        const char* model = nullptr;
        const char* port = nullptr;
        if (Gp().gp_list_get_name(list, i, &model) < GP_OK || Gp().gp_list_get_value(list, i, &port) < GP_OK) continue;
        if (!model || !port || std::strcmp(port, "usb:") == 0) continue;
        Out.push_back(Describe(model, port));
      }
    }
    if (list) Gp().gp_list_free(list);
    if (ports) Gp().gp_port_info_list_free(ports);
    if (ctx) Gp().gp_context_unref(ctx);
    // Each folder is described as a camera with a "disk:" port, for example "gphoto2:Directory
    // Browse@disk:/pics", so Open needs no special case for it.
    for (const auto& folder : FolderCameras()) Out.push_back(Describe("Directory Browse", "disk:" + folder));
  }

  std::shared_ptr<TDevice> Open(const std::string& ID) override {
    // "gphoto2:<model>@<port>"
    const auto at = ID.find('@');
    // The prefix "gphoto2:" is 8 characters long, so an "@" before position 8 cannot follow a
    // model. The first "@" divides the id: a port may contain another one, a model may not.
    if (at == std::string::npos || at < 8 || !GPhoto2().Available()) return nullptr;
    const std::string model = ID.substr(8, at - 8), port = ID.substr(at + 1);
    GPContext* ctx = Gp().gp_context_new();
    Camera* cam = nullptr;
    if (!ctx || Gp().gp_camera_new(&cam) < GP_OK) {
      if (ctx) Gp().gp_context_unref(ctx);
      return nullptr;
    }
    bool ok = false;
    GPPortInfoList* ports = nullptr;
    bool loaded = false;
    {
      TLibraryAllocations libraryOwned;
      loaded = Gp().gp_port_info_list_new(&ports) >= GP_OK && Gp().gp_port_info_list_load(ports) >= GP_OK;
    }
    // A failed load is turned into -1, so one test for a negative number covers it and a port the
    // library does not know.
    const int p = loaded ? Gp().gp_port_info_list_lookup_path(ports, port.c_str()) : -1;
    CameraAbilities a;
    bool known = false;
    if (p >= 0)
      ModelList().With(ctx, [&](CameraAbilitiesList* Models) {
        const int m = Gp().gp_abilities_list_lookup_model(Models, model.c_str());
        // The abilities are copied into a, so they can be used after the lock on the model list is
        // released.
        known = m >= 0 && Gp().gp_abilities_list_get_abilities(Models, m, &a) >= GP_OK;
      });
    GPPortInfo info;
    // Model and port have to be set before gp_camera_init, which uses them to connect. Each step
    // runs only if the one before it succeeded, so a and info are not used unfilled.
    ok = known && Gp().gp_camera_set_abilities(cam, a) >= GP_OK && Gp().gp_port_info_list_get_info(ports, p, &info) >= GP_OK &&
         Gp().gp_camera_set_port_info(cam, info) >= GP_OK && Gp().gp_camera_init(cam, ctx) >= GP_OK;
    // Freed only now because info was taken from this list and is needed until the camera has its
    // port.
    if (ports) Gp().gp_port_info_list_free(ports);
    if (!ok) {
      Gp().gp_camera_unref(cam);
      Gp().gp_context_unref(ctx);
      return nullptr;
    }
    // From here the device owns the camera and the context, and its destructor releases them; the
    // failure path above had to do that itself.
    return std::make_shared<TGPhoto2Device>(ID, cam, ctx);
  }

 private:
  static TDeviceDescription Describe(const std::string& Model, const std::string& Port) {
    TDeviceDescription d;
    d.ID = "gphoto2:" + Model + "@" + Port;
    d.Name = Model;
    // The first word of the model stands in as the vendor: "Directory Browse" gives "Directory".
    // Without a space the whole name is used.
    d.Vendor = Model.substr(0, Model.find(' '));
    // The library returns an array of strings whose first one is the version. A null there becomes
    // an empty text, since a std::string must not be built from null.
    d.DriverVersion = Gp().gp_library_version(GP_VERSION_SHORT)[0] ? Gp().gp_library_version(GP_VERSION_SHORT)[0] : "";
    d.PortName = Port;
    d.Kind = dkCamera;
    return d;
  }
};

}  // namespace

std::shared_ptr<TDeviceBackend> CreateGPhoto2Backend() { return std::make_shared<TGPhoto2Backend>(); }

void SetCameraLibraryNamesForTest(std::vector<std::string> Names) { GPhoto2().SetNamesForTest(std::move(Names)); }

// The counter is atomic, so it can be read without waiting for the lock of the model list.
int32_t CameraModelListReadsForTest() { return gModelListReads.load(); }

}  // namespace plat
