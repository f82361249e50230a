// Imaging annotation marks for tests, made with the library's own types and
// written into a TIFF page by the library's own writer: one mark of each
// kind the vector conversion knows, at places the tests look for them.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/annotations.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"

namespace annottest {

using namespace ie;

// Blue, green, red as the block stores a colour.
inline TIEAnnotColor Color(uint8_t r, uint8_t g, uint8_t b) {
  TIEAnnotColor c;
  c.rgbRed = r;
  c.rgbGreen = g;
  c.rgbBlue = b;
  return c;
}

inline std::unique_ptr<TIEImagingObject> Mark(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b) {
  auto m = std::make_unique<TIEImagingObject>();
  m->attrib.uType = type;
  m->attrib.lrBounds[0] = l;
  m->attrib.lrBounds[1] = t;
  m->attrib.lrBounds[2] = r;
  m->attrib.lrBounds[3] = b;
  m->attrib.bVisible = -1;
  return m;
}

// The page the marks are placed on.
inline constexpr int32_t kPageWidth = 100, kPageHeight = 80;

// On a 100 x 80 page, in this order:
//  0 a red hollow rectangle (10,10)-(40,30), lines 2 wide
//  1 a blue filled rectangle (50,10)-(70,30)
//  2 a red straight line from (35,60) to (5,40), 1 wide (points relative to
//    the bounds (5,40)-(35,60), written from the bottom-right corner)
//  3 a blue freehand line (10,70) (40,70) (40,75), 1 wide, highlighted
//  4 a typed text "Hi" in black, 75 units high (10 pixels), bold
//  5 a yellow note with red text "A\r\nB"
//  6 an embedded 4 x 4 green image over (70,50)-(89,69)
//  7 an image reference (no vector object)
inline void FillMarks(TIEImagingAnnot& a) {
  auto box = Mark(ieamHollowRect, 10, 10, 40, 30);
  box->attrib.rgbColor1 = Color(255, 0, 0);
  box->attrib.uLineSize = 2;
  a.AddObject(std::move(box));

  auto filled = Mark(ieamFilledRect, 50, 10, 70, 30);
  filled->attrib.rgbColor1 = Color(0, 0, 255);
  a.AddObject(std::move(filled));

  auto line = Mark(ieamStraightLine, 5, 40, 35, 60);
  line->attrib.rgbColor1 = Color(255, 0, 0);
  line->attrib.uLineSize = 1;
  line->points = {TPoint{30, 20}, TPoint{0, 0}};
  a.AddObject(std::move(line));

  auto free = Mark(ieamFreehandLine, 10, 70, 40, 75);
  free->attrib.rgbColor1 = Color(0, 0, 255);
  free->attrib.uLineSize = 1;
  free->attrib.bHighlighting = 1;
  free->points = {TPoint{0, 0}, TPoint{30, 0}, TPoint{30, 5}};
  a.AddObject(std::move(free));

  auto text = Mark(ieamTypedText, 45, 35, 65, 48);
  text->attrib.rgbColor1 = Color(0, 0, 0);
  text->attrib.lfFont.lfHeight = 75;
  text->attrib.lfFont.lfWeight = 700;
  std::strcpy(text->attrib.lfFont.lfFaceName, "DejaVu Sans");
  text->hasText = true;
  text->text = "Hi";
  a.AddObject(std::move(text));

  auto note = Mark(ieamAttachANote, 2, 2, 8, 8);
  note->attrib.rgbColor1 = Color(255, 255, 0);
  note->attrib.rgbColor2 = Color(255, 0, 0);
  note->attrib.lfFont.lfHeight = 75;
  note->hasText = true;
  note->text = "A\r\nB";
  a.AddObject(std::move(note));

  auto image = Mark(ieamImageEmbedded, 70, 50, 89, 69);
  image->image = std::make_unique<TIEBitmap>(4, 4, ie24RGB);
  image->image->Fill(0x00FF00);
  a.AddObject(std::move(image));

  a.AddObject(Mark(ieamImageReference, 0, 0, 10, 10));
}

// The number of vector objects FillMarks' marks become.
inline constexpr int32_t kObjectsMade = 7;

// Writes a white page with FillMarks' marks to a TIFF file.
inline void WriteAnnotatedTIFF(const std::string& Path) {
  TIEBitmap page(kPageWidth, kPageHeight, ie24RGB);
  page.Fill(0xFFFFFF);
  auto io = TRedarAzIO::CreateFromBitmap(&page);
  FillMarks(*io->Params().ImagingAnnot());
  io->SaveToFile(Path);
}

}  // namespace annottest
