// TRedarAzPaletteDialog: a small modal window, built in code, that shows a
// palette as a grid of 16 x 16 colour cells (32 to a row) and returns the
// colour the user clicks. The save-parameters dialog uses it to pick a
// transparent or background colour of a palette image.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/model/pixelformats.h"
#include "platform/graphics/canvas.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"

namespace ie {

using namespace plat;

class TRedarAzPaletteDialog : public TForm {
 public:
  // A dialog-bordered window "Palette", 520 x 199, centred on the screen,
  // with a cancel button at (4, 136).
  explicit TRedarAzPaletteDialog(TComponent* AOwner);

  // The entries to show (referenced, not copied: they must outlive the
  // dialog's use) and how many; the count is limited to the entries given.
  void SetPalette(std::span<const TRGB> Palette, int32_t NumCol);

  // Shows the dialog modally; true when a colour was clicked (read SelCol).
  bool Execute();

  // The index of the cell last under the mouse, -1 before any.
  int32_t NumCol() const { return MouseCol; }

  // Paints the cells on Canvas: entry i at column i mod 32, row i div 32,
  // filled with its colour and outlined in black when it is the cell under
  // the mouse, in white otherwise.
  void PaintCells(TCanvas* Canvas);

  // The form's handlers (public so that the owner or a test can drive them).
  void FormPaint(TObject* Sender);
  void FormMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void FormClick(TObject* Sender);

  // The cancel button (its caption may be translated before Execute).
  TButton* ButtonCancel = nullptr;
  // The colour picked.
  TColor SelCol = clBlack;

 private:
  int32_t MouseCol = -1;
  const TRGB* fPalette = nullptr;
  int32_t fNumCol = 0;
};

}  // namespace ie
