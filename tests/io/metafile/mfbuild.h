// Tiny writers of Windows metafiles (WMF, with the placeable header) and
// enhanced metafiles (EMF) record by record, and a picture played at 1:1,
// for the player's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"

namespace mftest {

// The colours both player tests check pixels against.
inline constexpr plat::TColor kWhite = 0xFFFFFF, kBlue = 0xFF0000;

// A white bitmap with the picture played over all of it at 1:1.
struct Played {
  plat::TBitmap bmp;
  plat::TMetafilePlayResult result;
  Played(const std::vector<uint8_t>& bytes, int w, int h) : bmp(w, h, plat::pf24bit) {
    bmp.Canvas()->Brush()->SetColor(static_cast<plat::TColor>(0xFFFFFF));
    bmp.Canvas()->FillRect(plat::TRect{0, 0, w, h});
    result = plat::PlayMetafileBytes(bmp.Canvas(), plat::TRect{0, 0, w, h}, bytes.data(), int64_t(bytes.size()));
  }
  plat::TColor At(int x, int y) { return bmp.Canvas()->Pixels(x, y); }
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

class Wmf {
 public:
  // Parameters are 16-bit words in the order they are stored.
  Wmf& Rec(uint16_t func, std::initializer_list<int32_t> words) {
    Put32(recs_, static_cast<uint32_t>(3 + words.size()));
    maxRec_ = std::max<uint32_t>(maxRec_, static_cast<uint32_t>(3 + words.size()));
    Put16(recs_, func);
    for (int32_t w : words) Put16(recs_, static_cast<uint32_t>(w));
    return *this;
  }
  // A record whose parameters are bytes (padded to whole words).
  Wmf& RecBytes(uint16_t func, std::vector<uint8_t> params) {
    if (params.size() % 2) params.push_back(0);
    const auto words = static_cast<uint32_t>(3 + params.size() / 2);
    Put32(recs_, words);
    maxRec_ = std::max(maxRec_, words);
    Put16(recs_, func);
    recs_.insert(recs_.end(), params.begin(), params.end());
    return *this;
  }
  Wmf& Raw(const std::vector<uint8_t>& bytes) {
    recs_.insert(recs_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Common records.
  Wmf& Window(int x, int y, int w, int h) { return Rec(0x020B, {y, x}).Rec(0x020C, {h, w}); }
  Wmf& Pen(int style, int width, uint32_t color) {
    return Rec(0x02FA, {style, width, 0, int32_t(color & 0xFFFF), int32_t(color >> 16)});
  }
  Wmf& Brush(int style, uint32_t color, int hatch = 0) {
    return Rec(0x02FC, {style, int32_t(color & 0xFFFF), int32_t(color >> 16), hatch});
  }
  Wmf& Select(int i) { return Rec(0x012D, {i}); }
  Wmf& Delete(int i) { return Rec(0x01F0, {i}); }
  Wmf& Rectangle(int l, int t, int r, int b) { return Rec(0x041B, {b, r, t, l}); }
  Wmf& Ellipse(int l, int t, int r, int b) { return Rec(0x0418, {b, r, t, l}); }
  Wmf& Polygon(std::initializer_list<std::pair<int, int>> pts) {
    std::vector<int32_t> w{int32_t(pts.size())};
    for (auto& p : pts) {
      w.push_back(p.first);
      w.push_back(p.second);
    }
    Put32(recs_, static_cast<uint32_t>(3 + w.size()));
    maxRec_ = std::max<uint32_t>(maxRec_, static_cast<uint32_t>(3 + w.size()));
    Put16(recs_, 0x0324);
    for (int32_t x : w) Put16(recs_, static_cast<uint32_t>(x));
    return *this;
  }
  Wmf& MoveTo(int x, int y) { return Rec(0x0214, {y, x}); }
  Wmf& LineTo(int x, int y) { return Rec(0x0213, {y, x}); }

  // The file: placeable header with the bounding box (units per inch Inch),
  // the standard header, the records and the end record.
  std::vector<uint8_t> Bytes(int l, int t, int r, int b, int inch, int objects = 8) const {
    std::vector<uint8_t> v;
    Put32(v, 0x9AC6CDD7u);
    Put16(v, 0);
    for (int x : {l, t, r, b}) Put16(v, static_cast<uint32_t>(x));
    Put16(v, static_cast<uint32_t>(inch));
    Put32(v, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(v[i] | (v[i + 1] << 8));
    Put16(v, sum);
    const size_t total = (18 + recs_.size() + 6) / 2;
    Put16(v, 1);
    Put16(v, 9);
    Put16(v, 0x0300);
    Put32(v, static_cast<uint32_t>(total));
    Put16(v, static_cast<uint32_t>(objects));
    Put32(v, std::max<uint32_t>(maxRec_, 3));
    Put16(v, 0);
    v.insert(v.end(), recs_.begin(), recs_.end());
    Put32(v, 3);
    Put16(v, 0);
    return v;
  }

 private:
  std::vector<uint8_t> recs_;
  uint32_t maxRec_ = 0;
};

// A packed bottom-up DIB (header, colour table, rows) of w x h pixels given
// top row first: 24-bit from RGB values, or 1-bit from 0/1 values with a
// two-entry table of RGB values.
inline std::vector<uint8_t> PackedDIB(int w, int h, const std::vector<uint32_t>& topDown, int bits = 24,
                                      std::vector<uint32_t> table = {}) {
  std::vector<uint8_t> v;
  Put32(v, 40);
  Put32(v, static_cast<uint32_t>(w));
  Put32(v, static_cast<uint32_t>(h));
  Put16(v, 1);
  Put16(v, static_cast<uint32_t>(bits));
  for (int i = 0; i < 6; ++i) Put32(v, i == 4 ? static_cast<uint32_t>(table.size()) : 0);
  for (uint32_t c : table) Put32(v, c);
  const int row = (w * bits + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> r(static_cast<size_t>(row), 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = topDown[static_cast<size_t>(y * w + x)];
      if (bits == 1) {
        if (c) r[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        r[static_cast<size_t>(x * 3)] = static_cast<uint8_t>(c);
        r[static_cast<size_t>(x * 3 + 1)] = static_cast<uint8_t>(c >> 8);
        r[static_cast<size_t>(x * 3 + 2)] = static_cast<uint8_t>(c >> 16);
      }
    }
    v.insert(v.end(), r.begin(), r.end());
  }
  return v;
}

class Emf {
 public:
  Emf& Rec(uint32_t type, std::initializer_list<uint32_t> params) {
    return RecBytes(type, [&] {
      std::vector<uint8_t> b;
      for (uint32_t p : params) Put32(b, p);
      return b;
    }());
  }
  Emf& RecBytes(uint32_t type, std::vector<uint8_t> body) {
    while (body.size() % 4) body.push_back(0);
    Put32(recs_, type);
    Put32(recs_, static_cast<uint32_t>(8 + body.size()));
    recs_.insert(recs_.end(), body.begin(), body.end());
    ++count_;
    return *this;
  }
  static uint32_t F(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
  Emf& Brush(uint32_t ih, uint32_t style, uint32_t color) { return Rec(39, {ih, style, color, 0}); }
  Emf& Pen(uint32_t ih, uint32_t style, uint32_t width, uint32_t color) { return Rec(38, {ih, style, width, 0, color}); }
  Emf& Select(uint32_t ih) { return Rec(37, {ih}); }
  Emf& Rectangle(int l, int t, int r, int b) { return Rec(43, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)}); }
  Emf& Ellipse(int l, int t, int r, int b) { return Rec(42, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)}); }
  Emf& Polygon(std::initializer_list<std::pair<int, int>> pts, uint32_t type = 3) {
    std::vector<uint8_t> b;
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // bounds
    Put32(b, static_cast<uint32_t>(pts.size()));
    for (auto& p : pts) {
      Put32(b, static_cast<uint32_t>(p.first));
      Put32(b, static_cast<uint32_t>(p.second));
    }
    return RecBytes(type, b);
  }
  Emf& WorldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    return Rec(35, {F(m11), F(m12), F(m21), F(m22), F(dx), F(dy)});
  }
  // STRETCHDIBITS of a 24-bit bottom-up DIB of w x h pixels (rgb rows given
  // top row first) into (x, y, dw, dh).
  Emf& StretchDIBits(int x, int y, int dw, int dh, int w, int h, const std::vector<uint32_t>& rgbTopDown) {
    std::vector<uint8_t> bmi;
    Put32(bmi, 40);
    Put32(bmi, static_cast<uint32_t>(w));
    Put32(bmi, static_cast<uint32_t>(h));
    Put16(bmi, 1);
    Put16(bmi, 24);
    for (int i = 0; i < 6; ++i) Put32(bmi, 0);
    std::vector<uint8_t> bits;
    const int row = (w * 3 + 3) / 4 * 4;
    for (int yy = h - 1; yy >= 0; --yy) {
      size_t start = bits.size();
      for (int xx = 0; xx < w; ++xx) {
        const uint32_t c = rgbTopDown[size_t(yy * w + xx)];
        bits.push_back(uint8_t(c));        // blue
        bits.push_back(uint8_t(c >> 8));   // green
        bits.push_back(uint8_t(c >> 16));  // red
      }
      while (bits.size() - start < size_t(row)) bits.push_back(0);
    }
    std::vector<uint8_t> b;
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    for (int v : {x, y, 0, 0, w, h}) Put32(b, static_cast<uint32_t>(v));
    const uint32_t offBmi = 8 + 72, offBits = offBmi + static_cast<uint32_t>(bmi.size());
    Put32(b, offBmi);
    Put32(b, static_cast<uint32_t>(bmi.size()));
    Put32(b, offBits);
    Put32(b, static_cast<uint32_t>(bits.size()));
    Put32(b, 0);           // DIB_RGB_COLORS
    Put32(b, 0x00CC0020);  // SRCCOPY
    Put32(b, static_cast<uint32_t>(dw));
    Put32(b, static_cast<uint32_t>(dh));
    b.insert(b.end(), bmi.begin(), bmi.end());
    b.insert(b.end(), bits.begin(), bits.end());
    return RecBytes(81, b);
  }

  // The file: a header whose frame is w x h pixels of a 96-dpi reference
  // device (1 pixel = 2540/96 hundredths of a millimetre).
  std::vector<uint8_t> Bytes(int w, int h, uint16_t handles = 8) const {
    std::vector<uint8_t> v;
    std::vector<uint8_t> eof;
    Put32(eof, 14);
    Put32(eof, 20);
    Put32(eof, 0);
    Put32(eof, 16);
    Put32(eof, 20);
    Put32(v, 1);
    Put32(v, 88);
    for (int x : {0, 0, w - 1, h - 1}) Put32(v, static_cast<uint32_t>(x));
    // Frame in 0.01 mm, inclusive.
    for (int x : {0, 0, w * 2540 / 96, h * 2540 / 96}) Put32(v, static_cast<uint32_t>(x));
    Put32(v, 0x464D4520u);
    Put32(v, 0x10000);
    Put32(v, static_cast<uint32_t>(88 + recs_.size() + eof.size()));
    Put32(v, static_cast<uint32_t>(count_ + 2));
    Put16(v, handles);
    Put16(v, 0);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, 0);
    // A 96-dpi reference device: 960 x 960 pixels on 254 x 254 mm.
    Put32(v, 960);
    Put32(v, 960);
    Put32(v, 254);
    Put32(v, 254);
    v.insert(v.end(), recs_.begin(), recs_.end());
    v.insert(v.end(), eof.begin(), eof.end());
    return v;
  }

 private:
  std::vector<uint8_t> recs_;
  uint32_t count_ = 0;
};

}  // namespace mftest
