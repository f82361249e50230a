/*
 * Fills the vector unit's global clipboard format and memo shortcuts at start-up and clears the
 * extended object classes at shutdown. IERegisterVectorUnits hands both routines to the library's
 * unit registration, then registers the related services.
 */
#include "imaging/vector/vectorunit.h"

#include "imaging/model/libinit.h"
#include "imaging/vector/extobject.h"
#include "imaging/vector/vectunit_p.h"

namespace ie {

// Holds 0, which is not a valid format id, until IEInitVectorUnit has run.
TClipboardFormat IEVectClipboardFormat = 0;
TIEMemoShortCuts IEMemoShortCuts;

void IEInitVectorUnit() {
  // Registering the same name again yields the same id, so other processes using this name share
  // the format.
  IEVectClipboardFormat = RegisterClipboardFormat("REDARAZ VECT");
  const TShiftState ctrl{ssCtrl};
  IEMemoShortCuts.AlignLeft = ShortCut('L', ctrl);
  IEMemoShortCuts.AlignCenter = ShortCut('E', ctrl);
  IEMemoShortCuts.AlignRight = ShortCut('R', ctrl);
  IEMemoShortCuts.Justify = ShortCut('J', ctrl);
  IEMemoShortCuts.Copy = ShortCut('C', ctrl);
  IEMemoShortCuts.Cut = ShortCut('X', ctrl);
  IEMemoShortCuts.Paste = ShortCut('V', ctrl);
  IEMemoShortCuts.Font = ShortCut('F', ctrl);
  IEMemoShortCuts.Bold = ShortCut('B', ctrl);
  IEMemoShortCuts.Italic = ShortCut('I', ctrl);
  IEMemoShortCuts.Underline = ShortCut('U', ctrl);
  IEMemoShortCuts.BackColor = ShortCut('G', ctrl);
  // The class registry exists from here on; classes registered before the
  // start-up stay in it.
}

// Empties just the class registry; the clipboard format and shortcuts keep their values.
void IEDoneVectorUnit() { IEClearExtendedObjectClasses(); }

void IERegisterVectorUnits() {
  IERegisterLibraryUnit(ieuVectorObjects, IEInitVectorUnit, IEDoneVectorUnit);
  IERegisterVectorStreamServices();
  IERegisterTextMemoServices();
  IERegisterMorphingService();
  IERegisterAnnotationServices();
}

}  // namespace ie
