// The generic property page: the replaceable dialog and the built-in form.
#include "imaging/acquisition/videopropertypage.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace ie {

namespace {

// Guards the slot that CurrentDialog returns. It is held just long enough to copy or exchange the
// callable, not while a dialog is on screen.
std::mutex gDialogLock;
// The slot is a function-local static, so it is constructed on first use and works even when
// called during another unit's static initialization. Callers hold gDialogLock while they touch
// the reference.
TIEPropertyPageDialog& CurrentDialog() {
  static TIEPropertyPageDialog dialog;
  return dialog;
}

// The form works on its own controls, and Page is written only by Collect after OK; any other
// modal result leaves it unchanged.
bool ShowBuiltInForm(TIEPropertyPage& Page, HWND /*Owner*/) {
  TIEPropertyPageForm form(nullptr, Page);
  if (form.ShowModal() != mrOk) return false;
  form.Collect(Page);
  return true;
}

constexpr int32_t kRowHeight = 32;

}  // namespace

// Returns the previous dialog so that the caller can put it back later. An empty Dialog brings the
// built-in form back.
TIEPropertyPageDialog IESetPropertyPageDialog(TIEPropertyPageDialog Dialog) {
  std::lock_guard<std::mutex> g(gDialogLock);
  TIEPropertyPageDialog old = std::move(CurrentDialog());
  CurrentDialog() = std::move(Dialog);
  return old;
}

// The callable is copied under the lock and run after its release. A modal dialog can stay open
// for long, and one that called IESetPropertyPageDialog with the lock held would deadlock, as
// std::mutex is not recursive.
bool IEShowPropertyPage(TIEPropertyPage& Page, HWND Owner) {
  TIEPropertyPageDialog dialog;
  {
    std::lock_guard<std::mutex> g(gDialogLock);
    dialog = CurrentDialog();
  }
  return dialog ? dialog(Page, Owner) : ShowBuiltInForm(Page, Owner);
}

TIEPropertyPageForm::TIEPropertyPageForm(TComponent* AOwner, const TIEPropertyPage& Page) : TForm(AOwner) {
  SetCaption(Page.Caption.empty() ? "Properties" : Page.Caption + " Properties");
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetPosition(poScreenCenter);
  const int32_t rows = static_cast<int32_t>(Page.Items.size());
  SetClientWidth(420);
  // Three items give 12 + 96 + 45 = 153; the buttons then start at 116 and end at 141, which
  // leaves a margin of 12.
  SetClientHeight(12 + rows * kRowHeight + 45);
  for (int32_t i = 0; i < rows; ++i) {
    const TIEPropertyItem& item = Page.Items[static_cast<size_t>(i)];
    const int32_t top = 12 + i * kRowHeight;
    TRow row;
    if (item.Kind != iepkButton) {
      auto* label = new TLabel(this);
      label->SetParent(this);
      label->SetLeft(12);
      label->SetTop(top + 6);
      label->SetCaption(item.Name);
    }
    switch (item.Kind) {
      case iepkInteger:
      {
        row.Track = new TTrackBar(this);
        row.Track->SetParent(this);
        row.Track->SetBounds(170, top, 190, 28);
        row.Track->SetMin(item.Minimum);
        row.Track->SetMax(item.Maximum);
        row.Track->SetLineSize(item.Step);
        // About ten ticks over the range: 0 to 255 gives 25. The subtraction is 64-bit because a
        // range across the whole int32_t span would overflow, and the lower bound of 1 covers
        // ranges narrower than ten.
        row.Track->SetFrequency(std::max<int32_t>(1, static_cast<int32_t>(
                                                         (static_cast<int64_t>(item.Maximum) - item.Minimum) / 10)));
        row.Track->SetPosition(item.Value);
        row.Track->SetEnabled(!item.ReadOnly);
        // The value beside it.
        auto* value = new TLabel(this);
        value->SetParent(this);
        value->SetLeft(366);
        value->SetTop(top + 6);
        value->SetCaption(std::to_string(row.Track->Position()));
        TTrackBar* track = row.Track;
        // Captures the two pointers by value, since row is a local of this loop pass.
        row.Track->OnChange = [value, track](TObject*) { value->SetCaption(std::to_string(track->Position())); };
        break;
      }
      case iepkBoolean:
        row.Check = new TCheckBox(this);
        row.Check->SetParent(this);
        row.Check->SetBounds(170, top + 4, 238, 20);
        row.Check->SetChecked(item.Value != 0);
        row.Check->SetEnabled(!item.ReadOnly);
        break;
      case iepkMenu:
        row.Combo = new TComboBox(this);
        row.Combo->SetParent(this);
        row.Combo->SetBounds(170, top + 2, 238, 24);
        row.Combo->SetStyle(csDropDownList);
        for (const auto& [value, name] : item.Choices) {
          row.Combo->Items()->Add(name);
          // Count() - 1 is the entry just added. If two choices share the value, the later one
          // ends up selected.
          if (value == item.Value) row.Combo->SetItemIndex(row.Combo->Items()->Count() - 1);
        }
        row.Combo->SetEnabled(!item.ReadOnly);
        break;
      case iepkButton:
        row.Button = new TButton(this);
        row.Button->SetParent(this);
        row.Button->SetBounds(170, top + 2, 238, 25);
        row.Button->SetCaption(item.Name);
        row.Button->SetEnabled(!item.ReadOnly);
        // Captures the index, not a reference: row is not in Rows yet, and later push_back calls
        // may move the elements. The press is only recorded here and reaches the item through
        // Collect.
        row.Button->OnClick = [this, i](TObject*) { Rows[static_cast<size_t>(i)].Pressed = true; };
        break;
    }
    // Pushed for every item, whatever its kind, so that Rows[i] stays paired with Page.Items[i].
    Rows.push_back(row);
  }
  const int32_t bottom = 12 + rows * kRowHeight + 8;
  btnOK = new TButton(this);
  btnOK->SetParent(this);
  btnOK->SetBounds(240, bottom, 80, 25);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = new TButton(this);
  btnCancel->SetParent(this);
  btnCancel->SetBounds(328, bottom, 80, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
}

void TIEPropertyPageForm::Collect(TIEPropertyPage& Page) const {
  for (size_t i = 0; i < Page.Items.size() && i < Rows.size(); ++i) {
    TIEPropertyItem& item = Page.Items[i];
    const TRow& row = Rows[i];
    if (item.ReadOnly) continue;
    if (row.Track) {
      // On the control's steps from its minimum.
      const int64_t step = std::max(item.Step, 1);
      // Rounds to the nearest step. With minimum 10 and step 5, position 18 gives 10 + (8 + 2) / 5
      // * 5 = 20. With range 0 to 10 and step 4, position 10 gives 12, which the clamp brings back
      // to 10.
      const int64_t v = item.Minimum + (static_cast<int64_t>(row.Track->Position()) - item.Minimum + step / 2) / step * step;
      item.Value = static_cast<int32_t>(std::clamp<int64_t>(v, item.Minimum, item.Maximum));
    } else if (row.Check) {
      item.Value = row.Check->Checked() ? 1 : 0;
    } else if (row.Combo) {
      const int32_t k = row.Combo->ItemIndex();
      // With nothing selected the index is negative and the item keeps its value.
      if (k >= 0 && static_cast<size_t>(k) < item.Choices.size()) item.Value = item.Choices[static_cast<size_t>(k)].first;
    } else if (row.Button) {
      item.Pressed = row.Pressed;
    }
  }
}

}  // namespace ie
