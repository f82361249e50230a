// Feeds arbitrary bytes to the ICC profile holder: as a whole profile (read to
// the stream's end) and in the counted stream form, from a stream that knows
// its size and from one that does not. Damaged lengths are refused before
// allocating; whatever opens is walked for its texts and, when it opens,
// transformed into sRGB and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/piecestream.h"
#include "imaging/io/iccprofile.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TIEICC* srgb = [] {
    auto* p = new TIEICC();
    p->Assign_sRGBProfile();
    return p;
  }();
  // The whole input is the profile.
  TMemoryStream mem;
  if (size) mem.WriteBuffer(data, static_cast<int64_t>(size));
  mem.SetPosition(0);
  TIEICC whole;
  whole.LoadFromStream(&mem, true);
  Check(whole.RawLength() == static_cast<int32_t>(size));
  PieceStream piece(data, size);
  TIEICC fromPipe;
  fromPipe.LoadFromStream(&piece, true);
  Check(fromPipe.RawLength() == whole.RawLength() && fromPipe.IsValid() == whole.IsValid());
  Check(fromPipe.Description() == whole.Description() && fromPipe.Copyright() == whole.Copyright());
  if (whole.IsValid()) {
    std::vector<uint8_t> in(64 * 8), out(64 * 8);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37);
    for (int32_t format = 0; format <= 8; ++format) {
      whole.Transform(srgb, format, iesfBGR, 0, 0, in.data(), out.data(), 64);
      srgb->Transform(&whole, iesfBGR, format, 0, 0, in.data(), out.data(), 64);
    }
    srgb->FreeTransform();
  }

  // The counted form.
  PieceStream counted(data, size);
  TIEICC c;
  try {
    c.LoadFromStream(&counted, false);
    Check(c.RawLength() >= 0);
  } catch (const plat::EReadError&) {
    Check(c.RawLength() == 0);
  }
  return 0;
}
