// Helpers of the selection tests: an independent rasterisation of polygons
// (Qt's own polygon filler, even-odd rule, sampled at pixel centres) and
// comparisons of a selection mask with it.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

#include "imaging/model/iemask.h"
#include "imaging/views/ieanimpoly.h"

namespace viewtest {

using ie::TIEMask;
using Poly = std::vector<plat::TPoint>;

// The union of the polygons, each filled by the even-odd rule, W x H.
inline QImage QtFill(const std::vector<Poly>& Polys, int W, int H) {
  QImage img(W, H, QImage::Format_Grayscale8);
  img.fill(0);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const Poly& poly : Polys) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    QPolygonF q;
    for (const auto& pt : poly) q << QPointF(pt.X, pt.Y);
    path.addPolygon(q);
    path.closeSubpath();
    p.fillPath(path, Qt::white);
  }
  return img;
}

// Distance of the pixel centre (x + 0.5, y + 0.5) to the nearest edge.
inline double EdgeDistance(const std::vector<Poly>& Polys, int x, int y) {
  const double px = x + 0.5, py = y + 0.5;
  double best = 1e30;
  for (const Poly& poly : Polys)
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto& a = poly[i];
      const auto& b = poly[(i + 1) % poly.size()];
      const double dx = b.X - a.X, dy = b.Y - a.Y;
      const double len2 = dx * dx + dy * dy;
      double t = len2 > 0 ? ((px - a.X) * dx + (py - a.Y) * dy) / len2 : 0;
      t = std::fmax(0, std::fmin(1, t));
      best = std::fmin(best, std::hypot(px - (a.X + t * dx), py - (a.Y + t * dy)));
    }
  return best;
}

struct MaskDiff {
  int Selected = 0;   // pixels the mask selects
  int Expected = 0;   // pixels the reference fills
  int Mismatch = 0;   // pixels where they disagree
  int FarMismatch = 0;  // disagreements more than Tolerance from every edge
};

// Compares Mask with the reference fill of Polys.
inline MaskDiff CompareMask(TIEMask* Mask, const std::vector<Poly>& Polys, double Tolerance) {
  const QImage ref = QtFill(Polys, Mask->Width(), Mask->Height());
  MaskDiff d;
  for (int y = 0; y < Mask->Height(); ++y)
    for (int x = 0; x < Mask->Width(); ++x) {
      const bool m = Mask->GetPixel(x, y) != 0;
      const bool e = qGray(ref.pixel(x, y)) > 127;
      d.Selected += m;
      d.Expected += e;
      if (m != e) {
        ++d.Mismatch;
        if (EdgeDistance(Polys, x, y) > Tolerance) ++d.FarMismatch;
      }
    }
  return d;
}

inline int CountSelected(TIEMask* Mask) {
  int n = 0;
  for (int y = 0; y < Mask->Height(); ++y)
    for (int x = 0; x < Mask->Width(); ++x) n += Mask->GetPixel(x, y) != 0;
  return n;
}

}  // namespace viewtest
