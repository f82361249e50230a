// The bytes the video capture component reads from outside: a DVD's video
// manager and title set tables (chapters, cells and angle blocks), a DVD
// menu's blocks with their sub-picture drawn highlighted, and frame buffers
// whose claimed size differs from their length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/dvdinfo.h"
#include "platform/media/dvdnav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t mode = Data[0] % 4;
  const uint8_t* d = Data + 1;
  const size_t n = Size - 1;
  if (mode == 0 || mode == 1) {
    // Mode 0: a manager. Mode 1: a manager of the length the next two bytes
    // give (big-endian), then title set 1 in the rest.
    size_t managerSize = n;
    const uint8_t* vts = d;
    size_t vtsSize = n;
    if (mode == 1) {
      if (n < 2) return 0;
      managerSize = std::min<size_t>((size_t{d[0]} << 8 | d[1]), n - 2);
      d += 2;
      vts = d + managerSize;
      vtsSize = n - 2 - managerSize;
    }
    ie::TIEDvdInfo info;
    if (info.ParseManager(d, managerSize)) {
      info.ParseTitleSet(1, vts, vtsSize);
      for (int32_t t = 0; t <= info.NumberOfTitles() + 1; ++t) {
        (void)info.NumberOfChapters(t);
        (void)info.TitleLength(t);
        (void)info.ChapterAt(t, 1 << 24);
        (void)info.NumberOfAngles(t);
        for (int32_t a = 0; a <= 3; ++a) (void)info.TitleSectors(t, a);
        for (int32_t c = 0; c <= 3; ++c) (void)info.ChapterStart(t, c);
      }
    }
    return 0;
  }
  if (mode == 3) {
    // A menu: the sub-picture stream, the highlight (area in units of four
    // pixels, colour entries and contrasts as nibbles), then the blocks of
    // the menu's video (2048 bytes each, the last one may be short).
    if (n < 9) return 0;
    plat::TDvdSubpicture spu;
    spu.Reset(d[0]);
    plat::TDvdHighlight h;
    h.Left = d[1] * 4;
    h.Top = d[2] * 4;
    h.Right = h.Left + d[3] * 4;
    h.Bottom = h.Top + d[4] * 4;
    for (int i = 0; i < 4; ++i) {
      h.Colour[i] = static_cast<uint8_t>(d[5 + i / 2] >> (i % 2 * 4) & 0xF);
      h.Contrast[i] = static_cast<uint8_t>(d[7 + i / 2] >> (i % 2 * 4) & 0xF);
    }
    for (size_t at = 9; at < n; at += 2048) spu.AddBlock(d + at, std::min<size_t>(2048, n - at));
    if (spu.Decode()) {
      uint32_t palette[16];
      for (uint32_t i = 0; i < 16; ++i) palette[i] = i * 0x100F0Fu;
      (void)spu.Draw(palette, &h);
      (void)spu.Draw(palette, nullptr);
    }
    return 0;
  }
  // A frame: width and height (signed) from the first bytes, the rest as
  // the buffer.
  if (n < 4) return 0;
  int16_t w = 0, h = 0;
  std::memcpy(&w, d, 2);
  std::memcpy(&h, d + 2, 2);
  if (w > 512 || h > 512 || h < -512) return 0;  // keeps the bitmaps small
  ie::TIEBitmap b;
  ie::IEFrameBufferToBitmap(d + 4, static_cast<int64_t>(n - 4), w, h, &b);
  return 0;
}
