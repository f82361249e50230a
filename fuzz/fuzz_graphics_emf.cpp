// The EMF record player (platform/graphics/metafile.h) over any bytes.
#include <QGuiApplication>
#include <cstdlib>

#include "fuzz/metafileinput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Set before the application is constructed, because Qt picks its platform plugin then;
  // offscreen needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps using argc and argv after construction, so they are static to outlive
  // this call.
  static int argc = 1;
  static char name[] = "fuzz_graphics_emf";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) { return MetafileFuzzOne(Data, Size); }
