// TIEDcimAcquire: pictures from camera memory cards. A card is a mounted
// removable volume whose root holds a "DCIM" folder (platform/devices/
// volumes.h; IE_DCIM_VOLUMES adds folders that stand for cards). The
// acquirer lists cards as sources, remembers the selected one as its DCIM
// folder, collects the picture files below it (depth first, folders sorted
// by name, dot names and files the card marks hidden or system skipped,
// filtered by the format masks), loads the first or all of them, hands each
// to a callback, and can copy them to a folder and delete them from the
// card. A copy takes every file the camera wrote below the folder (videos,
// raw pictures, sidecar files), unless the caller set the formats.
//
// Copying never overwrites: a name already taken in the destination gets a
// numbered name ("IMG_0001 (2).JPG"); a copy has the user's usual
// permissions and the card file's times; a card file is deleted only after
// its copy was written and compared equal, and deletions the card refuses
// are reported when the run is over, and so are the videos a run that
// loads every picture (copying nothing) did not load. A copy that fails
// says why (the system's reason: a full disk, a file too large). A file
// that does not load is not handed on and does not count as acquired.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/acquisition/acquirecallback.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/lists.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIEDcimAcquire : public TObject {
 public:
  explicit TIEDcimAcquire(TComponent* Owner);

  // File masks ("*.jpg;*.cr2"); empty means every readable or writable
  // format of the registry plus the video extensions.
  const std::string& AcquireFormats() const { return FAcquireFormats; }
  void SetAcquireFormats(const std::string& Value) { FAcquireFormats = Value; }
  // Cleared when an acquisition starts, tested after each file.
  bool Aborting() const { return FAborting; }
  void SetAborting(bool Value) { FAborting = Value; }
  // The selected card's DCIM folder with a trailing "/"; empty when none.
  const std::string& SelectedSource() const { return FSelectedSource; }

  // Appends the cards found (their DCIM folders, or source strings naming
  // them "Device on <mount point>") and returns Dest's line count. Clears a
  // selection whose folder is gone; selects the first card when none is.
  int32_t GetListOfDcimSources(TStrings* Dest, bool PathsOnly);
  // Selects a card by source string, by a volume's mount point or its last
  // name ("CARD" for /media/u/CARD), or by folder path; empty selects the
  // first card found. False (and the selection kept) when nothing matches.
  bool SetSelectedSource(const std::string& Location);

  // The one acquisition routine (see the header comment). Progress is
  // reported only with Multiple. The result is whether a file was acquired
  // (loaded, or copied when copying).
  bool AcquireEx(bool Multiple, TIEBitmap* DestBitmap, TObject* DestIOParamVals, const TIEMultiCallBack& OnGetImage,
                 const std::string& DestPath, bool DeleteFromSource, const TIEProgressEvent& OnProgress);
  // The first picture of the card that loads.
  bool Acquire(TIEBitmap* DestBitmap, TObject* DestIOParamVals);
  // Every picture, each to OnGetImage.
  bool Acquire(const TIEMultiCallBack& OnGetImage, const TIEProgressEvent& OnProgress);
  // Copies every picture to DestPath, deleting each copied one from the card
  // with DeleteFromSource.
  bool CopyImages(const std::string& DestPath, const TIEProgressEvent& OnProgress, bool DeleteFromSource);

  // The files an acquisition would take, in order (empty without a card):
  // the pictures, or with Copying every file (unless AcquireFormats is set).
  std::vector<std::string> CollectFiles(bool Copying = false) const;

 private:
  // The masks of the files that are loaded.
  std::string LoadMasks() const;
  bool TryPath(const std::string& Path);
  // SetSelectedSource without telling the owner.
  bool FindSource(const std::string& Location);
  // Copies File into DestPath under a free name and checks the copy; raises
  // "Unable to copy: <file>" on failure, with what stood in the way (a
  // folder that does not exist is named).
  static void CopyToFolder(const std::string& File, const std::string& DestPath);

  TComponent* fOwner;
  std::string FAcquireFormats;
  bool FAborting = false;
  std::string FSelectedSource;
};

}  // namespace ie
