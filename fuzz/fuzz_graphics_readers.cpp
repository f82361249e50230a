// Feeds arbitrary bytes to the drawing layer's readers of outside data: the
// BMP file reader, the packed-DIB reader (clipboard, stored layers), the icon
// file reader and the region-data reader. Each must refuse bad input with an
// exception and never read or write out of bounds.
#include <cstddef>
#include <cstdint>

#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/region.h"

using namespace plat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0] % 4;
  const uint8_t* body = data + 1;
  const int64_t bodySize = static_cast<int64_t>(size - 1);
  try {
    switch (selector) {
      case 0: {
        TBitmap bmp;
        bmp.LoadFromDIB(body, bodySize);
        break;
      }
      case 1: {
        TMemoryStream s;
        s.WriteBuffer(body, bodySize);
        s.SetPosition(0);
        TBitmap bmp;
        bmp.LoadFromStream(s);
        break;
      }
      case 2: {
        TMemoryStream s;
        s.WriteBuffer(body, bodySize);
        s.SetPosition(0);
        TIcon icon;
        icon.LoadFromStream(s);
        break;
      }
      default: {
        bool ok = false;
        TRegion r = ExtCreateRegion(body, bodySize, &ok);
        (void)r;
        break;
      }
    }
  } catch (const Exception&) {
    // Refusing bad input is the expected outcome.
  }
  return 0;
}
