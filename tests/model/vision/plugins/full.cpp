// A stand-in vision plug-in for the loader's tests: exports the create
// function, counts the releases of its library object and records the last
// image it was asked to create.
#include <cstdint>

namespace {

struct Object;
using Fn = void*;
struct Ops {
  Fn QueryInterface;
  uint32_t (*AddRef)(Object*);
  uint32_t (*Release)(Object*);
  Fn Other[11];
  int32_t (*CreateImage)(Object*, int32_t, int32_t, uint32_t, int32_t, int64_t, void*, int32_t, void**);
};
struct Object {
  const Ops* ops;
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t vision_test_refs = 0;
__attribute__((visibility("default"))) int32_t vision_test_last[4] = {0, 0, 0, 0};  // width, height, channels, row
}

namespace {

uint32_t AddRef(Object*) { return static_cast<uint32_t>(++vision_test_refs); }
uint32_t Release(Object*) { return static_cast<uint32_t>(--vision_test_refs); }
int32_t CreateImage(Object*, int32_t w, int32_t h, uint32_t, int32_t ch, int64_t row, void*, int32_t, void** out) {
  vision_test_last[0] = w;
  vision_test_last[1] = h;
  vision_test_last[2] = ch;
  vision_test_last[3] = static_cast<int32_t>(row);
  static int image;
  *out = &image;
  return 0;
}
const Ops kOps = {nullptr, AddRef, Release, {}, CreateImage};
Object gObject{&kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) void iev_Library_create(Object** result) {
  ++vision_test_refs;
  *result = &gObject;
}
