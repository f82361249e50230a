// Feeds arbitrary bytes to the resource extractor as a module file and walks
// everything it lists: every type and name, every resource's data, every
// frame of every group, and the group of every single image. Each data
// pointer handed out must lie inside the module's bytes with its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/model/resextract.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Touches every byte of a buffer, so that a pointer outside the module is
// caught by the address sanitizer.
void Touch(const uint8_t* p, int64_t n) {
  Check(n >= 0);
  if (!p) return;
  volatile uint8_t sink = 0;
  for (int64_t i = 0; i < n; ++i) sink = static_cast<uint8_t>(sink ^ p[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEResourceExtractor ex(std::vector<uint8_t>(data, data + size));
  if (!ex.IsValid()) {
    Check(ex.TypesCount() == 0);
    return 0;
  }
  for (int32_t t = 0; t < ex.TypesCount(); ++t) {
    ex.GetFriendlyTypes(t);
    if (t < 8) Check(ex.IndexOfType(ex.GetTypes(t)) >= 0);
    for (int32_t n = 0; n < ex.GetNamesCount(t); ++n) {
      int64_t len = 0;
      Touch(ex.GetBuffer(t, n, len), len);
      // Text lookups search the lists linearly: a few per type suffice.
      if (n < 8) {
        len = 0;
        Touch(ex.GetBuffer(ex.GetTypes(t), ex.GetNames(t, n), len), len);
      }
      // Frames, one past the count included (absent frames read as nothing).
      const int32_t frames = ex.GetGroupCountFrames(t, n);
      for (int32_t f = 0; f <= frames && f < 64; ++f) {
        ex.GetGroupFrameWidth(t, n, f);
        ex.GetGroupFrameHeight(t, n, f);
        ex.GetGroupFrameDepth(t, n, f);
        ex.GetGroupFrameName(t, n, f);
        Touch(ex.GetFrameBuffer(t, n, f, len), len);
        Touch(ex.GetBuffer(ex.GetResourceBookmark(t, n, f), len), len);
      }
      if (ex.GetIsGrouped(t) && n < 16) {
        int32_t gt = -1, g = -1, gf = -1;
        ex.GetGroupAndFrame(t, n, gt, g, gf);
      }
    }
  }
  return 0;
}
