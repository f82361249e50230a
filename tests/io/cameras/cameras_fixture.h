// A test of camera photos: input/output started (the test main installs the
// codecs), the outside tools checked (exiftool, the judge, and ImageMagick,
// which makes small pictures), and a temporary folder for the files written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "tests/support/externaltools.h"

// A JPEG segment of Code holding Payload (its length field included).
inline std::string JpegSegment(uint8_t Code, const std::string& Payload) {
  const size_t n = Payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(Code), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} +
         Payload;
}

// V as N big-endian bytes.
inline std::string BigEndianBytes(uint32_t V, int N) {
  std::string s;
  for (int i = N - 1; i >= 0; --i) s += static_cast<char>(V >> (8 * i));
  return s;
}

// One Photoshop image resource: signature, id, an empty even-padded name,
// size, data padded to an even length.
inline std::string PhotoshopResource(uint16_t Id, const std::string& Data) {
  std::string r = "8BIM" + BigEndianBytes(Id, 2) + std::string(2, '\0') +
                  BigEndianBytes(static_cast<uint32_t>(Data.size()), 4) + Data;
  if (Data.size() % 2) r += '\0';
  return r;
}

class WithCameraTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("exiftool -ver") || !testsupport::HasTool("convert -version"))
      GTEST_SKIP() << "exiftool and ImageMagick are needed (tools/setup.sh installs them)";
    ie::IEInitializeRedarAzIO();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    ie::IEFinalizeRedarAzIO();
  }
  // File loaded and saved as Resaved, then the parameters read injected
  // into a copy of File, Injected (replaced). "" when both went well, else
  // what failed; the injection's reason for leaving the maker note out goes
  // to NoteLeftOut.
  static std::string ResaveAndInject(const std::filesystem::path& File, const std::filesystem::path& Resaved,
                                     const std::filesystem::path& Injected, std::string* NoteLeftOut = nullptr) {
    ie::TIEBitmap image;
    auto io = ie::TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(File.string(), -1);
    if (io->Aborting()) return "the load was aborted";
    io->SaveToFile(Resaved.string(), -1);
    if (io->Aborting()) return "the save was aborted";
    std::filesystem::copy_file(File, Injected, std::filesystem::copy_options::overwrite_existing);
    if (!io->InjectJpegEXIF(Injected.string())) return "the injection failed: " + io->InjectionError();
    if (NoteLeftOut != nullptr) *NoteLeftOut = io->Params().EXIF_MakerNoteLeftOut();
    return "";
  }
  // A small JPEG that ImageMagick makes of Picture ("32x24 gradient:red-blue"),
  // in the temporary folder as Name; empty when it could not.
  std::string MadeJpeg(const std::string& Name, const std::string& Picture) const {
    const std::filesystem::path f = dir.Path() / Name;
    const std::string size = Picture.substr(0, Picture.find(' ')), fill = Picture.substr(Picture.find(' ') + 1);
    if (std::system(("convert -size " + size + " " + fill + " '" + f.string() + "'").c_str()) != 0) return "";
    return testsupport::ReadAll(f);
  }
  testsupport::TempDir dir;
};
