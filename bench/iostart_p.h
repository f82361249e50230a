// The start of a benchmark that loads or saves through the I/O component:
// the offscreen Qt application, the input/output unit and the codecs, once
// per process.
#pragma once

#include <QApplication>
#include <cstdlib>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"

namespace benchio {

// Name: the program name Qt is given.
inline void StartIO(const char* Name) {
  static bool started = [Name] {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(Name), nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
    ie::IEInitializeRedarAzIO();
    ie::IERegisterFormatCodecs();
    return true;
  }();
  (void)started;
}

}  // namespace benchio
