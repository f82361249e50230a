// The C library's locale set to German (decimal comma) for one scope, as
// Qt's application object sets the user's locale at start-up: what writes or
// reads numbers in files must give the same bytes as in the C locale.
// tools/setup.sh generates de_DE.UTF-8; without it Ok() is false and the
// test skips.
#pragma once

#include <clocale>
#include <cstdio>
#include <string>

namespace testsupport {

class TGermanLocale {
 public:
  TGermanLocale() {
    if (const char* now = std::setlocale(LC_ALL, nullptr)) fSaved = now;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        // Really a decimal comma (a locale of that name could be anything).
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        fOk = std::string(buf) == "1,5";
        if (fOk) return;
      }
    }
    Restore();
  }
  ~TGermanLocale() { Restore(); }
  TGermanLocale(const TGermanLocale&) = delete;
  TGermanLocale& operator=(const TGermanLocale&) = delete;

  bool Ok() const { return fOk; }
  void Restore() { std::setlocale(LC_ALL, fSaved.empty() ? "C" : fSaved.c_str()); }

 private:
  std::string fSaved;
  bool fOk = false;
};

inline constexpr const char* kNoGermanLocale = "the de_DE.UTF-8 locale is missing (tools/setup.sh generates it)";

}  // namespace testsupport
