// Every delete of the program (a photo, a gallery record, several records,
// a person's folder) on a data root that is read-only, on a full disk and
// with one file that cannot be deleted (the C-library shim fails the
// calls, which works as root too, where mode bits stop no delete): the
// files left and the lists shown agree, a record whose picture stays keeps
// its layers file, and every failure is named in a message with the file
// and the system's reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/gallery.h"
#include "imaging/views/imagegrid.h"
#include "tests/support/faultshim.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using testsupport::TFaultShim;
using testsupport::TNamedFault;
using testsupport::TShimPaused;

enum class TDelete { Photo, Record, Records, Folder };
enum class TFault { ReadOnlyRoot, FullDisk, OneUndeletableFile };

const char* Name(TDelete D) {
  switch (D) {
    case TDelete::Photo: return "photo";
    case TDelete::Record: return "record";
    case TDelete::Records: return "records";
    case TDelete::Folder: return "folder";
  }
  return "";
}

const char* Name(TFault F) {
  switch (F) {
    case TFault::ReadOnlyRoot: return "read-only root";
    case TFault::FullDisk: return "full disk";
    case TFault::OneUndeletableFile: return "one file that cannot be deleted";
  }
  return "";
}

std::set<std::string> Listed(ie::TRedarAzMView* Grid) {
  std::set<std::string> files;
  for (int32_t i = 0; i < Grid->ImageCount(); ++i) files.insert(fs::path(Grid->ImageFileName(i)).filename().string());
  return files;
}

std::set<std::string> OnDisk(const fs::path& Folder, const std::string& Extension) {
  std::set<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Folder, ec))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
        (Extension.empty() || e.path().extension() == Extension))
      files.insert(e.path().filename().string());
  return files;
}

class DeleteFaults : public HairAppFixedClock {
 protected:
  fs::path Person() const { return root / "Gallery" / "Ana"; }
  fs::path Png(int I) const { return Person() / (std::to_string(1700000000 + I) + ".png"); }
  fs::path Lyr(int I) const { return Person() / (std::to_string(1700000000 + I) + ".lyr"); }

  // The program with two photos in the strip and two records of Ana.
  void Ready() {
    WriteSampleData();
    WritePhoto(root / "Photos" / "A.JPG", 40, 50);
    Create();
    main->SetBounds(0, 0, 460, 340);  // small pictures
    main->FormActivate(main.get());
    OpenPhoto(root / "Photos" / "Mold.JPG");
    fs::create_directories(root / "Gallery");
    ASSERT_TRUE(main->CreatePersonFolder("Ana"));
    main->BT_GALLERYClick(main.get());
    main->BT_GALLERYClick(main.get());
    ASSERT_TRUE(fs::exists(Png(0)) && fs::exists(Png(1)) && fs::exists(Lyr(0)) && fs::exists(Lyr(1)));
    main->RefrescaFotos();
    main->RefrescaGaleria("Ana");
    ASSERT_EQ(main->IEMV_Gallery->ImageCount(), 2);
    ASSERT_EQ(scripted->Pending(), 0u);
  }

  int32_t GalleryIndex(const fs::path& File) {
    for (int32_t i = 0; i < main->IEMV_Gallery->ImageCount(); ++i)
      if (main->IEMV_Gallery->ImageFileName(i) == File.string()) return i;
    return -1;
  }

  // Runs the delete, answering Yes to its questions and, with Failure, OK
  // to the message after them: that message's text ("" when none showed).
  std::string Run(TDelete D, bool Failure) {
    const size_t shown = scripted->Shown().size();
    switch (D) {
      case TDelete::Photo:
        main->IEMV_Fotos->Deselect();
        for (int32_t i = 0; i < main->IEMV_Fotos->ImageCount(); ++i)
          if (fs::path(main->IEMV_Fotos->ImageFileName(i)).filename() == "A.JPG") main->IEMV_Fotos->MultiSelectImage(i);
        scripted->ExpectMessage(plat::mrYes, "permanently DELETE");
        if (Failure) scripted->ExpectMessage(plat::mrOk);
        main->BTDELETEClick(main.get());
        break;
      case TDelete::Record:
      case TDelete::Records:
        main->IEMV_Gallery->Deselect();
        main->IEMV_Gallery->MultiSelectImage(GalleryIndex(Png(0)));
        if (D == TDelete::Records) main->IEMV_Gallery->MultiSelectImage(GalleryIndex(Png(1)));
        scripted->ExpectMessage(plat::mrYes, "DELETE the selected gallery photo");
        if (Failure) scripted->ExpectMessage(plat::mrOk);
        main->BT_DELGALLERYClick(main.get());
        break;
      case TDelete::Folder:
        scripted->ExpectMessage(plat::mrYes, "DELETE ALL PHOTOS").ExpectMessage(plat::mrYes, "Confirm");
        if (Failure) scripted->ExpectMessage(plat::mrOk);
        main->BT_DELDIRClick(main.get());
        break;
    }
    // A message beyond the questions: the failure.
    std::string text;
    const auto& all = scripted->Shown();
    for (size_t i = shown; i < all.size(); ++i)
      if (all[i].DlgType == plat::mtError || all[i].DlgType == plat::mtWarning) text = all[i].Text;
    return text;
  }
};

TEST_F(DeleteFaults, EveryDeleteLeavesTheListsAsTheDiskAndNamesEachFailure) {
  if (!TFaultShim::Loaded()) {
    EXPECT_EQ(TFaultShim::RunSelfUnderShim("DeleteFaults.EveryDeleteLeavesTheListsAsTheDiskAndNamesEachFailure"), 0);
    return;
  }
  int rows = 0, failuresNamed = 0;
  for (const TFault fault : {TFault::ReadOnlyRoot, TFault::FullDisk, TFault::OneUndeletableFile})
    for (const TDelete del : {TDelete::Photo, TDelete::Record, TDelete::Records, TDelete::Folder}) {
      SCOPED_TRACE(std::string(Name(del)) + " under " + Name(fault));
      Ready();
      if (HasFatalFailure()) return;
      // The file the one fault keeps: the photo, or the first record's
      // picture.
      const fs::path kept = del == TDelete::Photo ? root / "Photos" / "A.JPG" : Png(0);
      // What fails, and so what must stay and be named.
      std::vector<fs::path> stay;
      if (fault == TFault::ReadOnlyRoot) {
        if (del == TDelete::Photo) stay = {kept};
        if (del == TDelete::Record) stay = {Png(0)};
        if (del == TDelete::Records || del == TDelete::Folder) stay = {Png(0), Png(1)};
      } else if (fault == TFault::OneUndeletableFile) {
        stay = {kept};
      }
      std::string message;
      {
        std::unique_ptr<TFaultShim> shim;
        std::unique_ptr<TNamedFault> named;
        if (fault == TFault::ReadOnlyRoot)
          shim = std::make_unique<TFaultShim>(root.string(), "unlink", 0, "error", EROFS, false);
        if (fault == TFault::FullDisk)
          shim = std::make_unique<TFaultShim>(root.string(), "write", 0, "error", ENOSPC, false);
        if (fault == TFault::OneUndeletableFile)
          named = std::make_unique<TNamedFault>("unlink", fs::weakly_canonical(kept).string(), 0, EPERM);
        // Every failure comes as one message, answered with OK.
        message = Run(del, !stay.empty());
      }
      TShimPaused paused;
      EXPECT_EQ(scripted->Pending(), 0u);
      ++rows;
      for (const fs::path& f : stay) {
        EXPECT_TRUE(fs::exists(f)) << f;
        EXPECT_NE(message.find(f.string()), std::string::npos) << "not named: " << f << "\n" << message;
      }
      if (!stay.empty()) {
        ++failuresNamed;
        const char* reason = fault == TFault::ReadOnlyRoot ? "Read-only file system" : "Operation not permitted";
        EXPECT_NE(message.find(reason), std::string::npos) << message;
      } else {
        EXPECT_EQ(message, "");
      }
      // A picture that stays keeps its layers; what is listed is what is
      // there.
      for (int i : {0, 1})
        if (fs::exists(Png(i))) EXPECT_TRUE(fs::exists(Lyr(i))) << "the layers of a picture that stays went: " << i;
      EXPECT_EQ(Listed(main->IEMV_Fotos), OnDisk(root / "Photos", ""));
      if (fs::exists(Person())) {
        EXPECT_EQ(Listed(main->IEMV_Gallery), OnDisk(Person(), ".png"));
        EXPECT_EQ(main->CurrentPerson(), "Ana");
      } else {
        EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 0);
        EXPECT_EQ(main->cbGallery->Items()->IndexOf("Ana"), -1);
      }
      if (del == TDelete::Folder && !stay.empty())
        EXPECT_NE(message.find("Cannot remove directory Ana"), std::string::npos) << message;
      // A message no row expects fails this row only.
      EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected.front());
      unexpected.clear();
      scripted->Clear();
      // The next row starts from a root of its own.
      main.reset();
      about.reset();
      prefs.reset();
      side.reset();
      fs::remove_all(root);
      fs::create_directories(root);
    }
  std::printf("deletes: %d rows (4 deletes x 3 faults), %d failures named\n", rows, failuresNamed);
}

}  // namespace
}  // namespace hair::test
