// A user comment set by the caller reads back in exiftool as the text set,
// whatever character code the comment read from the file had (undefined,
// ASCII, UNICODE, JIS, a camera's eight spaces): text beyond ASCII goes under
// UNICODE, plain text under the code read or ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/io/redarazio.h"
#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;
namespace fs = std::filesystem;

class ExifComment : public WithCameraTools {};

TEST_F(ExifComment, ReadsBackAsSetWhateverCodeWasRead) {
  const fs::path plain = dir.Path() / "plain.jpg";
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:red-blue '" + plain.string() + "'").c_str()), 0);
  const std::string codes[] = {std::string(8, '\0'), std::string("ASCII\0\0\0", 8), std::string("UNICODE\0", 8),
                               std::string("JIS\0\0\0\0\0", 8), std::string(8, ' ')};
  const std::string texts[] = {"Gr\xC3\xBC\xC3\x9F" "e aus dem Salon", "Hello salon"};
  std::vector<fs::path> files;
  std::vector<std::string> expected;
  for (const std::string& code : codes)
    for (const std::string& text : texts) {
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(plain.string(), -1);
      ASSERT_FALSE(io->Aborting());
      io->Params().SetEXIF_HasEXIFData(true);
      io->Params().SetEXIF_UserCommentCode(code);  // as a file's comment read leaves it
      io->Params().SetEXIF_UserComment(text);
      files.push_back(dir.Path() / ("comment" + std::to_string(files.size()) + ".jpg"));
      io->SaveToFile(files.back().string(), -1);
      ASSERT_FALSE(io->Aborting());
      expected.push_back(text);
    }
  const auto readings = testsupport::ExiftoolTagsOfFiles(files, {"ExifIFD", "ExifTool"});
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = readings.at(files[i].string());
    EXPECT_EQ(r.count("[ExifIFD] UserComment") ? r.at("[ExifIFD] UserComment") : "(none)", expected[i]);
    EXPECT_EQ(r.count("[ExifTool] Warning"), 0u);
  }
}
