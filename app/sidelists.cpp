// The lists of the side panel that start-up fills: the photo strip and the
// style list of the current collection and type.
#include <cctype>
#include <cerrno>

#include "app/dataroot.h"
#include "app/hourglass.h"
#include "app/listing.h"
#include "app/mainform.h"
#include "imaging/io/detect.h"
#include "imaging/io/formatregistry.h"
#include "imaging/views/imagegrid.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"
#include "platform/windowing/application.h"

namespace hair {

std::string CaptionOf(const std::string& Name) { return Name.size() > 4 ? Name.substr(0, Name.size() - 4) : ""; }

void AppendThumbnail(ie::TRedarAzMView* Grid, const std::string& File, const std::string& Caption, bool KeepUnread) {
  const int32_t idx = Grid->AppendImage();
  try {
    Grid->SetImageFileName(idx, File);
    // A failed load leaves the grid's mark with the load's error.
    if (!Grid->SetImageFromFile(idx, File) && !KeepUnread) {
      Grid->DeleteImage(idx);
      return;
    }
    Grid->ImageBottomText(idx)->SetCaption(Caption);
  } catch (const std::exception&) {
    if (idx < Grid->ImageCount()) Grid->DeleteImage(idx);
  }
}

namespace {

// A caption that is a whole decimal number (digits only), else nothing.
std::optional<int64_t> StyleNumber(const std::string& Caption) {
  if (Caption.empty() || Caption.size() > 9) return std::nullopt;
  for (char c : Caption)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return std::stoll(Caption);
}

}  // namespace

namespace {

// The regular, not hidden files of Folder matching Mask whose content and
// extension name a known image format (only their headers are read), in
// name order. A file whose header could not be read (a read error, a file
// that cannot be opened) is listed too: its content is not known to be no
// picture, and the load of its thumbnail says what became of it (the
// grid's mark for a picture it could not read, with the load's error).
std::vector<std::pair<std::string, std::string>> ImageFilesOf(const std::string& Folder, const std::string& Mask) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& rec : ListFolder(Folder, Mask, faArchive)) {
    const std::string file = IncludeTrailingPathDelimiter(Folder) + rec.Name;
    std::string readError;
    try {
      if (ie::IEDetectFileFormat(file, true, readError) == ie::ioUnknown && readError.empty()) continue;
    } catch (const std::exception&) {
      // Listed: the load of its thumbnail names the file and the reason.
    }
    out.emplace_back(file, rec.Name);
  }
  return out;
}

}  // namespace

void AppendImageFiles(ie::TRedarAzMView* Grid, const std::string& Folder, const std::string& Mask, bool Captions) {
  for (const auto& [file, name] : ImageFilesOf(Folder, Mask))
    AppendThumbnail(Grid, file, Captions ? CaptionOf(name) : std::string(), true);
}

void AppendImageFilesToLoad(ie::TRedarAzMView* Grid, const std::string& Folder, const std::string& Mask) {
  for (const auto& [file, name] : ImageFilesOf(Folder, Mask)) {
    const int32_t idx = Grid->AppendImage();
    Grid->SetImageFileName(idx, file);
    Grid->ImageBottomText(idx)->SetCaption(CaptionOf(name));
  }
}

void OrderByNumber(ie::TRedarAzMView* Grid) {
  // For i = 0 .. N - 1 the first entry numbered N - i goes to position
  // N - i - 1. A caption that is not a number matches nothing.
  const int32_t n = Grid->ImageCount();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const auto number = StyleNumber(Grid->ImageBottomText(j)->Caption());
      if (number && *number == n - i) {
        Grid->MoveImage(j, n - i - 1);
        break;
      }
    }
}

std::string DeleteOrSayWhy(const std::string& File) {
  if (DeleteFile(File)) return "";
  const int err = errno;
  if (err == ENOENT) return "";
  return "Cannot delete \"" + File + "\". " + SysErrorMessage(err);
}

std::string JoinLines(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

void SweepAbandonedTemporaries(const std::string& Folder) {
  const std::string dir = IncludeTrailingPathDelimiter(Folder);
  for (const auto& rec : ListFolder(Folder, "*", faAnyFile & ~faDirectory))
    if (IsAtomicTemporaryName(rec.Name)) DeleteAbandonedFile(dir + rec.Name);
}

void TF_HAIR::RefrescaFotos() {
  ScopedHourGlass hourglass;
  IEMV_Fotos->Clear();
  const std::string folder = ExtractFileDir(OpenDialogFileName);
  // Regular files that are not hidden, in name order. Only their names go
  // in: the strip's own loaders decode the thumbnails in the background as
  // they come into view (at reduced size, or the EXIF thumbnail), so the
  // window answers at once even with a folder of large photos.
  AppendImageFilesToLoad(IEMV_Fotos, folder, "*");
  // What saves cut short left in the program's photo folder goes (the
  // folder was listed above: one that cannot be has said so).
  if (SameFileName(ExcludeTrailingPathDelimiter(folder), ExcludeTrailingPathDelimiter(DataPath(S.DIRE, "Photos")))) {
    try {
      SweepAbandonedTemporaries(folder);
    } catch (const std::exception&) {
    }
  }
  IEMV_Fotos->Deselect();
  IEMV_Fotos->SetViewXY(0, 0);
  IEMV_Fotos->Update();
  UpdateListTabStops();
}

void TF_HAIR::RefrescaCabelos() {
  ScopedHourGlass hourglass;
  IEMV_Styles->Clear();
  const std::string type = CurrentType();
  std::string folder;
  if (!S.HAIR.empty() && !type.empty()) {
    folder = DataPath(S.DIRE, S.HAIR + "/" + type);
    for (const auto& rec : ListFolder(folder, "*", faArchive)) {
      std::string ext = ExtractFileExt(rec.Name);
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext != ".png" || !ie::IEIsLoadableExtension(rec.Name, false)) continue;
      AppendThumbnail(IEMV_Styles, IncludeTrailingPathDelimiter(folder) + rec.Name, CaptionOf(rec.Name));
    }
    OrderByNumber(IEMV_Styles);
  }
  IEMV_Styles->SetViewXY(0, 0);
  IEMV_Styles->Update();
  // The style laid shows chosen when the list holds it.
  ShowLaidStyleInList();
  UpdateListTabStops();
  // An empty list says where its styles are looked for (a data folder
  // without the sample styles, a collection of the user's own not filled yet).
  const bool none = IEMV_Styles->ImageCount() == 0;
  if (none)
    lbNoStyles->SetCaption(folder.empty() ? std::string("Choose a collection and a type of hairstyles.")
                                          : "No hairstyles in the folder " + folder +
                                                ". Put the hairstyles there as pictures with transparency "
                                                "named by number (1.PNG, 2.PNG ...), or choose another "
                                                "collection or type.");
  lbNoStyles->SetVisible(none);
}

void TF_HAIR::SelectCollection(const std::string& Collection) {
  S.HAIR = Collection;
  lbStyles->SetCaption(S.HAIR + ": " + CurrentType());
  RefrescaCabelos();
}

void TF_HAIR::SelectType(int32_t Index) {
  CB_TIPO->SetItemIndex(Index);
  lbStyles->SetCaption(S.HAIR + ": " + CurrentType());
  RefrescaCabelos();
}

}  // namespace hair
