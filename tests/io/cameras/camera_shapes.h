// Small camera-like files of the shapes real cameras and editors write that
// the camera corpus's photos lack, made byte by byte for the corpus test
// (tests/io/cameras/camera_corpus_test.cpp), which takes them through every
// path beside the photos:
// - a Pentax-style note whose signature names big-endian ("AOC\0MM") while
//   its entries are little-endian, its print settings and preview after it;
// - a Minolta-style note whose preview lies after the JPEG's end, small,
//   or of 70 KB (more than an EXIF segment holds beside the rest);
// - two XMP packets in one JPEG;
// - a DNG page that keeps the camera's note only in its private data, with
//   an XMP packet in its first directory (tag 700);
// - a resolution of 1/1 in unit "none", in a TIFF page and a JPEG;
// - a JFIF header of unit 0 (an aspect ratio) beside a Photoshop
//   resolution of 72 dpi;
// - a thumbnail directory whose bytes are no JPEG (a camera's placeholder);
// - a TIFF page without EXIF data that has a description and a document
//   name.
// Each is small (a picture of at most 32 x 24) and made from a plain JPEG
// ImageMagick makes; nothing is copied from elsewhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"

namespace camera_shapes {

namespace fs = std::filesystem;
using testsupport::TExifBytes;

inline std::string WithSegmentsAfterStart(const std::string& Jpeg, const std::string& Segments) {
  return Jpeg.substr(0, 2) + Segments + Jpeg.substr(2);
}

inline std::string ExifSegment(const std::string& Block) { return JpegSegment(0xE1, std::string("Exif\0\0", 6) + Block); }

// IFD0 of a camera's JPEG (Make, Model, 72 dpi, the EXIF pointer) and its
// EXIF directory holding Note (a maker note's bytes, placed by Note for its
// offset in the block) with the version fields and the picture's size.
inline std::string CameraBlock(const std::string& Make, const std::string& Model,
                               const std::function<std::string(uint32_t At)>& Note, uint32_t NoteLength) {
  TExifBytes t(true);
  const uint32_t at = t.Next();
  t.Add(Note(at));
  const uint32_t exif = t.Dir({t.E(36864, 7, 4, "0230"), t.E(37121, 7, 4, std::string("\x01\x02\x03\0", 4)),
                               TExifBytes::TEntry{37500, 7, NoteLength, t.N(at, 4)}, t.E(40960, 7, 4, "0100"),
                               t.Short(40961, 1), t.Short(40962, 32), t.Short(40963, 24)});
  t.First(t.Dir({t.Ascii(271, Make), t.Ascii(272, Model), t.Rational(282, 72, 1), t.Rational(283, 72, 1),
                 t.Short(296, 2), t.Short(531, 1), t.Long(34665, exif)}));
  return t.B;
}

// An XMP segment whose packet holds a title.
inline std::string XmpSegment(const std::string& Title) {
  return JpegSegment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                               "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                               "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>"
                               "<rdf:Alt><rdf:li xml:lang='x-default'>" +
                               Title + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>"
                               "<?xpacket end='w'?>");
}

// The files, written into Folder; Plain is a 32 x 24 JPEG, Preview a
// smaller one.
inline std::vector<fs::path> ShapeFiles(const fs::path& Folder, const std::string& Plain, const std::string& Preview) {
  std::vector<fs::path> out;
  const auto write = [&](const char* Name, const std::string& Bytes) {
    out.push_back(Folder / Name);
    testsupport::WriteBytes(out.back(), Bytes);
  };
  const std::string printIM("PrintIM\0" "0300\0\0\0\0", 16);
  const auto previewLength = static_cast<uint32_t>(Preview.size());

  // A Pentax note ("AOC\0", then "MM" while its entries are little-endian;
  // offsets from the block's header): the preview's length and start,
  // the quality, PrintIM; the print settings and the preview after its
  // declared end.
  {
    const uint32_t noteLength = 6 + 2 + 4 * 12 + 4;
    const std::string block = CameraBlock("PENTAX Corporation", "PENTAX *ist D",
                                          [&](uint32_t At) {
                                            TExifBytes n(true);
                                            const uint32_t printAt = At + noteLength, previewAt = printAt + 16;
                                            std::string d = std::string("AOC\0MM", 6) + n.N(4, 2);
                                            d += n.N(3, 2) + n.N(4, 2) + n.N(1, 4) + n.N(previewLength, 4);
                                            d += n.N(4, 2) + n.N(4, 2) + n.N(1, 4) + n.N(previewAt, 4);
                                            d += n.N(8, 2) + n.N(3, 2) + n.N(1, 4) + n.N(1, 4);
                                            d += n.N(0xE00, 2) + n.N(7, 2) + n.N(16, 4) + n.N(printAt, 4);
                                            return d + n.N(0, 4) + printIM + Preview;
                                          },
                                          noteLength);
    write("shape_note_order_not_its_signatures.jpg", WithSegmentsAfterStart(Plain, ExifSegment(block)));
  }

  // A Minolta note ("MLT0", then the preview's start and length) whose
  // preview is stored after the JPEG's end: the small one, and one padded
  // with comments to 70 KB.
  std::string large = Preview;
  while (large.size() < 70000) {
    const int64_t payload = std::clamp<int64_t>(70000 - std::ssize(large) - 4, 1, 65533);
    large.insert(2, JpegSegment(0xFE, std::string(static_cast<size_t>(payload), 'p')));
  }
  using TShape = std::pair<const char*, const std::string*>;
  for (const TShape& shape :
       {TShape{"shape_preview_after_the_end.jpg", &Preview}, TShape{"shape_large_preview_after_the_end.jpg", &large}}) {
    const std::string& preview = *shape.second;
    const auto length = static_cast<uint32_t>(preview.size());
    const auto block = [&](uint32_t PreviewAt) {
      const uint32_t noteLength = 2 + 3 * 12 + 4;
      return CameraBlock("Minolta Co., Ltd.", "DiMAGE",
                         [&](uint32_t) {
                           TExifBytes n(true);
                           return n.N(3, 2) + n.N(0, 2) + n.N(7, 2) + n.N(4, 4) + "MLT0" + n.N(0x88, 2) + n.N(4, 2) +
                                  n.N(1, 4) + n.N(PreviewAt, 4) + n.N(0x89, 2) + n.N(4, 2) + n.N(1, 4) +
                                  n.N(length, 4) + n.N(0, 4);
                         },
                         noteLength);
    };
    // The block's header stands 12 bytes into the file (start of image,
    // the segment's marker and length, "Exif\0\0").
    const auto previewAt = static_cast<uint32_t>(block(0).size() + Plain.size() - 2);
    write(shape.first, WithSegmentsAfterStart(Plain, ExifSegment(block(previewAt))) + preview);
  }

  write("shape_two_xmp_packets.jpg", WithSegmentsAfterStart(Plain, XmpSegment("First") + XmpSegment("Second")));

  // A DNG page (named .tif, as a camera file is often renamed) with a
  // Canon note only in its private data ("Adobe", a "MakN" chunk: the
  // note's byte order and its offset in the camera's file, the note) and an
  // XMP packet in tag 700.
  {
    TExifBytes t(true);
    const uint32_t origin = 1000;
    std::string note = t.N(2, 2) + t.N(6, 2) + t.N(2, 2) + t.N(14, 4) + t.N(origin + 2 + 2 * 12 + 4, 4);
    note += t.N(9, 2) + t.N(2, 2) + t.N(4, 4) + std::string("Ann\0", 4) + t.N(0, 4) +
            std::string("Canon EOS 20D\0", 14);
    const std::string makn = "II" + BigEndianBytes(origin, 4) + note;
    const std::string priv = std::string("Adobe\0MakN", 10) + BigEndianBytes(static_cast<uint32_t>(makn.size()), 4) + makn;
    std::string xmp = XmpSegment("Salon");
    xmp.erase(0, 4 + 29);
    const uint32_t exif = t.Dir({t.Rational(33434, 1, 100), t.E(36864, 7, 4, "0230")});
    std::vector<TExifBytes::TEntry> page = t.Grey(16, 8);
    page.insert(page.end(), {t.Ascii(271, "Canon"), t.Ascii(272, "Canon EOS 20D"),
                             t.E(700, 1, static_cast<uint32_t>(xmp.size()), xmp), t.Long(34665, exif),
                             t.E(50706, 1, 4, std::string("\x01\x04\0\0", 4)),
                             t.E(50740, 1, static_cast<uint32_t>(priv.size()), priv)});
    t.First(t.Dir(page));
    write("shape_dng_note_in_private_data.tif", t.B);
  }

  // 1/1 in unit "none", in a TIFF page and in a JPEG's EXIF block.
  {
    write("shape_resolution_unit_none.tif", testsupport::TiffOfResolutionUnitNone());
    TExifBytes j(true);
    const uint32_t jexif = j.Dir({j.Rational(33434, 1, 250), j.E(36864, 7, 4, "0230")});
    j.First(j.Dir({j.Ascii(271, "Camera"), j.Rational(282, 1, 1), j.Rational(283, 1, 1), j.Short(296, 1),
                   j.Long(34665, jexif)}));
    write("shape_resolution_unit_none.jpg", testsupport::JpegWithExif(Plain, j.B));
  }

  // A JFIF header of unit 0 (100:100) and a Photoshop resolution of 72 dpi.
  {
    std::string jpeg = Plain;
    if (jpeg.compare(2, 2, "\xFF\xE0") == 0 && jpeg.compare(6, 5, std::string("JFIF\0", 5)) == 0) {
      jpeg.replace(13, 5, std::string("\0\0\x64\0\x64", 5));
      const std::string res = BigEndianBytes(72u << 16, 4) + BigEndianBytes(1, 2) + BigEndianBytes(1, 2) +
                              BigEndianBytes(72u << 16, 4) + BigEndianBytes(1, 2) + BigEndianBytes(1, 2);
      const size_t app0End = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
      write("shape_jfif_aspect_ratio.jpg",
            jpeg.substr(0, app0End) +
                JpegSegment(0xED, std::string("Photoshop 3.0\0", 14) + PhotoshopResource(0x03ED, res)) +
                jpeg.substr(app0End));
    }
  }

  // A thumbnail directory holding 28 bytes that are no JPEG.
  {
    std::string placeholder(28, '\0');
    for (size_t k = 0; k < placeholder.size(); ++k) placeholder[k] = static_cast<char>(k * 7 + 1);
    TExifBytes t(true);
    const uint32_t at = t.Add(placeholder);
    const uint32_t ifd1 = t.Dir({t.Short(259, 6), t.Short(296, 2), t.Long(513, at), t.Long(514, 28)});
    const uint32_t exif = t.Dir({t.Ascii(36867, "2024:01:02 03:04:05")});
    t.First(t.Dir({t.Ascii(271, "Maker"), t.Long(34665, exif)}, ifd1));
    write("shape_thumbnail_placeholder.jpg", WithSegmentsAfterStart(Plain, ExifSegment(t.B)));
  }

  // A TIFF page without EXIF data: a description and a document name.
  {
    TExifBytes t(true);
    std::vector<TExifBytes::TEntry> page = t.Grey(16, 12);
    page.insert(page.end(), {t.Ascii(269, "Doc"), t.Ascii(270, "Desc")});
    t.First(t.Dir(page));
    write("shape_texts_without_exif.tif", t.B);
  }
  return out;
}

}  // namespace camera_shapes
