// The built-in CMYK press profile, built on first use from a model of four
// process inks printed on coated paper:
//
// - each ink is a filter with its own transmittance in the red, green and
//   blue (linear light) bands, and black absorbs nearly everything;
// - a dot of area a spreads on press (dot gain), covering a + 0.6 a (1 - a),
//   about 15 percent more at mid-tones;
// - the inks multiply: reflectance = paper x product over the inks of
//   (1 - a + a x transmittance).
//
// The device-to-Lab table samples the model; the Lab-to-device table inverts
// it with grey component replacement (black takes over the shared part of
// cyan, magenta and yellow above a threshold) and a limit on the total ink.
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/io/iccengine_p.h"

namespace ie {

namespace {

// Transmittance of a solid ink in the red, green and blue bands.
constexpr double kInk[4][3] = {
    {0.04, 0.40, 0.82},  // cyan
    {0.78, 0.06, 0.38},  // magenta
    {0.96, 0.86, 0.06},  // yellow
    {0.03, 0.03, 0.035}  // black
};
constexpr double kTotalInkLimit = 3.2;
constexpr int kForwardGrid = 11;
constexpr int kInverseGrid = 17;

// Linear RGB (sRGB primaries) to XYZ relative to D50.
constexpr double kRGBToXYZ[3][3] = {
    {0.4360747, 0.3850649, 0.1430804}, {0.2225045, 0.7168786, 0.0606169}, {0.0139322, 0.0971045, 0.7141733}};

using Vec3 = std::array<double, 3>;

double DotGain(double a) { return a + 0.6 * a * (1 - a); }

// Reflectance of a CMYK dot (ink amounts 0..1) in the three bands.
Vec3 Reflectance(const double* cmyk) {
  Vec3 r{1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const double a = DotGain(std::clamp(cmyk[i], 0.0, 1.0));
    for (int j = 0; j < 3; ++j) r[j] *= 1 - a + a * kInk[i][j];
  }
  return r;
}

cmsCIELab LabOf(const Vec3& rgb) {
  cmsCIEXYZ xyz{};
  xyz.X = kRGBToXYZ[0][0] * rgb[0] + kRGBToXYZ[0][1] * rgb[1] + kRGBToXYZ[0][2] * rgb[2];
  xyz.Y = kRGBToXYZ[1][0] * rgb[0] + kRGBToXYZ[1][1] * rgb[1] + kRGBToXYZ[1][2] * rgb[2];
  xyz.Z = kRGBToXYZ[2][0] * rgb[0] + kRGBToXYZ[2][1] * rgb[1] + kRGBToXYZ[2][2] * rgb[2];
  cmsCIELab lab{};
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
  return lab;
}

Vec3 LinearRGBOf(const cmsCIELab& lab) {
  cmsCIEXYZ xyz{};
  cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
  // Inverse of kRGBToXYZ.
  static const double inv[3][3] = {
      {3.1338561, -1.6168667, -0.4906146}, {-0.9787684, 1.9161415, 0.0334540}, {0.0719453, -0.2289914, 1.4052427}};
  Vec3 rgb;
  for (int j = 0; j < 3; ++j) rgb[j] = inv[j][0] * xyz.X + inv[j][1] * xyz.Y + inv[j][2] * xyz.Z;
  return rgb;
}

// Cyan, magenta and yellow that, with black k, come closest to the target
// reflectance (Gauss-Newton on the logarithms, kept within 0..1).
void SolveCMY(const Vec3& target, double k, double* cmyk) {
  cmyk[3] = k;
  Vec3 goal;
  for (int j = 0; j < 3; ++j) goal[j] = std::log(std::max(target[j], 1e-4));
  for (int iter = 0; iter < 30; ++iter) {
    const Vec3 r = Reflectance(cmyk);
    Vec3 f;
    for (int j = 0; j < 3; ++j) f[j] = std::log(std::max(r[j], 1e-6)) - goal[j];
    double jac[3][3];
    for (int i = 0; i < 3; ++i) {
      double probe[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
      const double h = probe[i] > 0.5 ? -1e-4 : 1e-4;
      probe[i] += h;
      const Vec3 rp = Reflectance(probe);
      for (int j = 0; j < 3; ++j) jac[j][i] = (std::log(std::max(rp[j], 1e-6)) - std::log(std::max(r[j], 1e-6))) / h;
    }
    // Solve jac x d = -f by Cramer's rule.
    auto det3 = [](double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det3(jac);
    if (std::fabs(d) < 1e-12) break;
    double step[3];
    for (int c = 0; c < 3; ++c) {
      double m[3][3];
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) m[j][i] = i == c ? -f[j] : jac[j][i];
      step[c] = det3(m) / d;
    }
    double moved = 0;
    for (int i = 0; i < 3; ++i) {
      const double next = std::clamp(cmyk[i] + 0.8 * step[i], 0.0, 1.0);
      moved += std::fabs(next - cmyk[i]);
      cmyk[i] = next;
    }
    if (moved < 1e-7) break;
  }
}

// The ink amounts the press prints for a Lab colour.
void InkFor(const cmsCIELab& lab, double* cmyk) {
  Vec3 target = LinearRGBOf(lab);
  for (double& t : target) t = std::clamp(t, 0.0, 1.0);
  cmyk[0] = cmyk[1] = cmyk[2] = 0.5;
  SolveCMY(target, 0, cmyk);
  // Grey component replacement: black takes the shared part above 25 percent.
  const double grey = std::min({cmyk[0], cmyk[1], cmyk[2]});
  const double k = std::clamp((grey - 0.25) / 0.75, 0.0, 1.0);
  if (k > 0) SolveCMY(target, k, cmyk);
  const double total = cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3];
  if (total > kTotalInkLimit) {
    const double scale = (kTotalInkLimit - cmyk[3]) / (total - cmyk[3]);
    for (int i = 0; i < 3; ++i) cmyk[i] *= scale;
  }
}

// Table values are 16-bit words standing for 0..1.
constexpr double kWord = 65535.0;
cmsUInt16Number Word(double v) { return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * kWord)); }

// Lab in the version 4 encoding of table values: L / 100, (a + 128) / 255.
void EncodeLab(const cmsCIELab& lab, cmsUInt16Number* out) {
  out[0] = Word(lab.L / 100.0);
  out[1] = Word((lab.a + 128.0) / 255.0);
  out[2] = Word((lab.b + 128.0) / 255.0);
}

cmsInt32Number SampleForward(const cmsUInt16Number In[], cmsUInt16Number Out[], void*) {
  const double cmyk[4] = {In[0] / kWord, In[1] / kWord, In[2] / kWord, In[3] / kWord};
  EncodeLab(LabOf(Reflectance(cmyk)), Out);
  return TRUE;
}

cmsInt32Number SampleInverse(const cmsUInt16Number In[], cmsUInt16Number Out[], void*) {
  const cmsCIELab lab{In[0] / kWord * 100.0, In[1] / kWord * 255.0 - 128.0, In[2] / kWord * 255.0 - 128.0};
  double cmyk[4];
  InkFor(lab, cmyk);
  for (int i = 0; i < 4; ++i) Out[i] = Word(cmyk[i]);
  return TRUE;
}

// Identity curves, the table, identity curves: the shape of a version 4
// device table.
cmsPipeline* BuildTable(int Grid, cmsUInt32Number In, cmsUInt32Number Out, cmsSAMPLER16 Sampler) {
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, In, Out);
  if (!lut) return nullptr;
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(Grid), In, Out, nullptr);
  const bool ok = clut && cmsStageSampleCLut16bit(clut, Sampler, nullptr, 0) &&
                  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, In, nullptr)) &&
                  cmsPipelineInsertStage(lut, cmsAT_END, clut) &&
                  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, Out, nullptr));
  if (!ok) {
    if (clut && cmsPipelineStageCount(lut) < 2) cmsStageFree(clut);
    cmsPipelineFree(lut);
    return nullptr;
  }
  return lut;
}

bool WriteText(cmsHPROFILE h, cmsTagSignature Tag, const char* Text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", Text) && cmsWriteTag(h, Tag, mlu);
  if (mlu) cmsMLUfree(mlu);
  return ok;
}

}  // namespace

std::vector<uint8_t> IEBuildPressCMYKProfile() {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  if (!h) return {};
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
  cmsPipeline* forward = BuildTable(kForwardGrid, 4, 3, SampleForward);
  cmsPipeline* inverse = BuildTable(kInverseGrid, 3, 4, SampleInverse);
  bool ok = forward && inverse && WriteText(h, cmsSigProfileDescriptionTag, "Coated press CMYK (built-in)") &&
            WriteText(h, cmsSigCopyrightTag, "No copyright, use freely") &&
            cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ()) && cmsWriteTag(h, cmsSigAToB0Tag, forward) &&
            cmsWriteTag(h, cmsSigBToA0Tag, inverse);
  if (forward) cmsPipelineFree(forward);
  if (inverse) cmsPipelineFree(inverse);
  std::vector<uint8_t> bytes;
  if (ok) bytes = IEICCSaveEngineProfile(h);
  cmsCloseProfile(h);
  return bytes;
}

}  // namespace ie
