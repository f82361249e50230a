/*
 * Lets the user pick one palette colour from a grid in a modal form. SetPalette supplies the
 * entries before Execute; mouse movement records a cell in MouseCol and requests a repaint, which
 * highlights it, and a click copies its colour to SelCol and closes with mrOk. Painting and hit
 * testing share kCell and kColumns, so their arithmetic must change together.
 */
#include "imaging/model/palettedialog.h"

#include <algorithm>

#include "platform/graphics/colors.h"

namespace ie {

namespace {

constexpr int32_t kCell = 16;     // pixels per cell
constexpr int32_t kColumns = 32;  // cells per row

// Red goes in the lowest byte: red 1, green 2, blue 3 gives 0x030201.
TColor EntryColor(const TRGB& c) {
  return static_cast<TColor>(c.r) | (static_cast<TColor>(c.g) << 8) | (static_cast<TColor>(c.b) << 16);
}

}  // namespace

TRedarAzPaletteDialog::TRedarAzPaletteDialog(TComponent* AOwner) : TForm(AOwner) {
  SetBorderIcons({biSystemMenu});
  SetBorderStyle(bsDialog);
  SetCaption("Palette");
  SetHeight(199);
  SetWidth(520);
  SetPosition(poScreenCenter);
  ButtonCancel = new TButton(this);
  ButtonCancel->SetParent(this);
  ButtonCancel->SetLeft(4);
  ButtonCancel->SetTop(136);
  ButtonCancel->SetCaption("&Cancel");
  ButtonCancel->SetCancel(true);
  ButtonCancel->SetModalResult(mrCancel);
  OnPaint = [this](TObject* Sender) { FormPaint(Sender); };
  OnMouseMove = [this](TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
    FormMouseMove(Sender, Shift, X, Y);
  };
  OnClick = [this](TObject* Sender) { FormClick(Sender); };
}

void TRedarAzPaletteDialog::SetPalette(std::span<const TRGB> Palette, int32_t NumCol) {
  fPalette = Palette.data();
  const auto available = static_cast<int64_t>(Palette.size());
  fNumCol = static_cast<int32_t>(std::clamp<int64_t>(NumCol, 0, available));
  // A shorter palette can leave the old index past its end, so the highlight is dropped.
  if (MouseCol >= fNumCol) MouseCol = -1;
}

bool TRedarAzPaletteDialog::Execute() { return ShowModal() == mrOk; }

void TRedarAzPaletteDialog::PaintCells(TCanvas* Canvas) {
  if (Canvas == nullptr || fPalette == nullptr) return;
  for (int32_t i = 0; i < fNumCol; ++i) {
    const int32_t c = i % kColumns, r = i / kColumns;
    Canvas->Brush()->SetColor(EntryColor(fPalette[i]));
    Canvas->Pen()->SetColor(i == MouseCol ? clBlack : clWhite);
    Canvas->Rectangle(kCell * c + 1, kCell * r + 1, kCell * c + kCell, kCell * r + kCell);
  }
}

void TRedarAzPaletteDialog::FormPaint(TObject*) { PaintCells(Canvas()); }

void TRedarAzPaletteDialog::FormMouseMove(TObject*, TShiftState, int32_t X, int32_t Y) {
  // Outside the grid's columns (left of the window, right of the 32nd cell)
  // no cell is under the mouse: the row arithmetic alone would name a cell
  // of the next row.
  if (X < 0 || Y < 0) return;
  const int32_t column = (X - 1) / kCell;
  if (column >= kColumns) return;
  // At X 40, Y 20 the column is 39 / 16 = 2 and the row 19 / 16 = 1, giving index 2 + 32 = 34.
  const int64_t index = column + int64_t{kColumns} * ((Y - 1) / kCell);
  if (index >= fNumCol || index == MouseCol) return;
  MouseCol = static_cast<int32_t>(index);
  Invalidate();
}

void TRedarAzPaletteDialog::FormClick(TObject*) {
  if (MouseCol < 0 || MouseCol >= fNumCol || fPalette == nullptr) return;
  // The click event carries no position, so the colour comes from the cell FormMouseMove last
  // recorded.
  SelCol = EntryColor(fPalette[MouseCol]);
  SetModalResult(mrOk);
}

}  // namespace ie
