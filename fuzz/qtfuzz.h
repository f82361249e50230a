// Included once by every fuzz target that starts a Qt GUI application (for
// text, windows or the clipboard). Qt's font database loads fontconfig, which
// keeps its font cache for the life of the process: LeakSanitizer would take
// that one-time allocation for a leak and stop the target, so it is
// suppressed here and a real leak is the only thing that stops one.
#pragma once

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
