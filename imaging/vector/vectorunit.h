// The vector objects library's start-up.
//
// The program calls IERegisterVectorUnits once at start-up, in its one list
// of registration calls before IELibraryInitialize (docs/ARCHITECTURE.md,
// "Upward calls and start-up"). Nothing of this library registers itself.
#pragma once

#include "platform/services/clipboard.h"
#include "platform/windowing/keys.h"

namespace ie {
using namespace plat;

// Registers the vector unit (IEInitVectorUnit / IEDoneVectorUnit) with the
// library initializer, and the steps and hooks of the vector services that
// are built. Calling it again registers the same steps again.
void IERegisterVectorUnits();

// The vector unit's start-up: registers the clipboard format "REDARAZ VECT"
// (IEVectClipboardFormat), makes the memo editor's twelve shortcuts and
// creates the extension-class registry (extobject.h).
void IEInitVectorUnit();
// Its shut-down: empties the extension-class registry.
void IEDoneVectorUnit();

// The clipboard format of vector objects; 0 until the start-up.
extern TClipboardFormat IEVectClipboardFormat;

// The memo editor's shortcuts: Ctrl plus L, E, R, J, C, X, V, F, B, I, U, G;
// all 0 until the start-up.
struct TIEMemoShortCuts {
  TShortCut AlignLeft = 0;    // Ctrl+L
  TShortCut AlignCenter = 0;  // Ctrl+E
  TShortCut AlignRight = 0;   // Ctrl+R
  TShortCut Justify = 0;      // Ctrl+J
  TShortCut Copy = 0;         // Ctrl+C
  TShortCut Cut = 0;          // Ctrl+X
  TShortCut Paste = 0;        // Ctrl+V
  TShortCut Font = 0;         // Ctrl+F
  TShortCut Bold = 0;         // Ctrl+B
  TShortCut Italic = 0;       // Ctrl+I
  TShortCut Underline = 0;    // Ctrl+U
  TShortCut BackColor = 0;    // Ctrl+G
};
extern TIEMemoShortCuts IEMemoShortCuts;

}  // namespace ie
