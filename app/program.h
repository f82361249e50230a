// The program's start-up: the libraries' registration list, the data root,
// and the windows created in their fixed order (main window first, then the
// about, preferences and side-view windows).
#pragma once

#include <string>

namespace hair {

class TF_HAIR;
class TF_SOBRE;
class TF_OPCOES;
class TF_SIDE;

struct TProgramWindows {
  TF_HAIR* Main = nullptr;
  TF_SOBRE* About = nullptr;
  TF_OPCOES* Preferences = nullptr;
  TF_SIDE* Side = nullptr;
};

// Registers the start-up steps of the libraries the program uses (each
// library's one registration function: input/output, the formats, the
// views, processing), then counts one use of the library
// (IELibraryInitialize), then installs the program's codec hooks. Calling it
// again registers again and counts again.
void StartImagingLibrary();

// The program's LZW coders: the GIF decoder, the run-length GIF encoder (in
// place of the library's string-table encoder) and the TIFF LZW pair.
void InstallCodecHooks();

// Finds the data root (HAIR_DATA_ROOT, else the program's folder when it
// holds the data, else the per-user folder), creates the folders that are
// missing and, when there is none, a settings file with the default values
// (one that cannot be written is reported; the start goes on). Makes it the
// program's data root and returns it.
std::string PrepareDataRoot(const std::string& ExeDir);

// Sets the application's title and creates the four windows in their order
// (the first becomes the main window and runs its set-up at once).
TProgramWindows CreateProgramWindows();

// The process's settings, before anything else: a write past the file-size
// limit (ulimit -f) fails with EFBIG, which the program reports as a failed
// save, instead of ending it (SIGXFSZ ignored).
void PrepareProcess();

// The whole program: start-up (PrepareProcess first), the message loop,
// shut-down. The exit code.
int RunProgram(int argc, char** argv);

}  // namespace hair
