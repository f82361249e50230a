#include "imaging/formats/hdp/hdp_isolate_p.h"

namespace ie {

bool HDPDecodeIsolated(const std::vector<uint8_t>& Container, const THDPDecodeSpec& Spec, std::vector<uint8_t>& Out) {
  return HDPDecodePixels(Container, Spec, Out);
}

}  // namespace ie
