// Every caption of the processing preview dialog, measured in the dialog's
// font, fits its control and covers no other control, on every page and in
// every language of the word table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/buttons.h"
#include "platform/services/checklst.h"
#include "platform/services/comctrls.h"
#include "platform/services/extctrls.h"
#include "platform/services/stdctrls.h"
#include "tests/dialogs/procpreviews/previews_fixture.h"

namespace ie::test {
namespace {

using Captions = PreviewsForm;

bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

std::string Where(TControl* c) {
  std::string s = c->Name();
  for (TWinControl* p = c->Parent(); p != nullptr && p->Parent() != nullptr; p = p->Parent()) s = p->Name() + "/" + s;
  return s;
}

// The rectangle a control's text takes in its parent's client coordinates
// (empty when it shows none) and the width it needs inside the control.
struct TextPlace {
  TRect rect{0, 0, 0, 0};
  int32_t need = 0;
};

TextPlace TextOf(TControl* c, TCanvas* m) {
  TextPlace t;
  m->SetFont(c->Font());
  const auto width = [m](const std::string& s) { return m->TextWidth(StripHotkey(s)); };
  const TRect b = c->BoundsRect();
  if (auto* l = dynamic_cast<TLabel*>(c)) {
    if (l->Caption().empty()) return t;
    const int32_t w = width(l->Caption());
    t.rect = TRect{b.Left, b.Top, b.Left + w, b.Top + m->TextHeight("Xg")};
    t.need = l->AutoSize() ? 0 : w;  // an autosized label is its text
  } else if (auto* k = dynamic_cast<TCheckBox*>(c)) {
    // The box and a gap, then the text.
    t.need = 13 + 6 + width(k->Caption());
    t.rect = TRect{b.Left, b.Top, b.Left + t.need, b.Bottom};
  } else if (dynamic_cast<TButton*>(c) != nullptr || dynamic_cast<TSpeedButton*>(c) != nullptr) {
    t.need = width(c->Caption()) + 8;  // the frame and a little room
  } else if (auto* g = dynamic_cast<TGroupBox*>(c)) {
    if (!g->Caption().empty()) t.need = width(g->Caption()) + 16;
  } else if (auto* list = dynamic_cast<TCustomListBox*>(c)) {
    const int32_t box = dynamic_cast<TCheckListBox*>(c) != nullptr ? 16 : 0;
    for (int32_t i = 0; i < list->Items()->Count(); ++i)
      t.need = std::max(t.need, box + width(list->Items()->Strings(i)) + 6);
  }
  return t;
}

// The faults of one window's controls, each line naming the control.
void Check(TWinControl* parent, TCanvas* m, std::vector<std::string>& faults) {
  for (int32_t i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (!c->Visible() || c->Align() == alClient) continue;
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && dynamic_cast<TCustomListBox*>(c) == nullptr)
      Check(w, m, faults);
    const TextPlace t = TextOf(c, m);
    if (t.need > c->Width())
      faults.push_back(Where(c) + " \"" + c->Caption() + "\" needs " + std::to_string(t.need) + " of " +
                       std::to_string(c->Width()));
    if (t.rect.Right <= t.rect.Left) continue;
    if (t.rect.Right > parent->ClientWidth())
      faults.push_back(Where(c) + " \"" + c->Caption() + "\" runs out of " + parent->Name());
    for (int32_t j = 0; j < parent->ControlCount(); ++j) {
      TControl* o = parent->Controls(j);
      if (o == c || !o->Visible() || o->Align() == alClient) continue;
      if (Overlap(t.rect, o->BoundsRect()))
        faults.push_back(Where(c) + " \"" + c->Caption() + "\" covers " + o->Name());
    }
  }
}

TEST_F(Captions, FitTheirControlsOnEveryPageInEveryLanguage) {
  // The translated words, as the library's start-up registers them (put
  // back to English only at the end: other cases read English).
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  // The font the dialog gets from the processing component.
  form->Font()->Assign(IEGetDialogFont());
  Open();
  TBitmap scratch(1, 1);
  std::ostringstream all;
  int faults = 0;
  for (int l = msEnglish; l < msUser; ++l) {
    const auto lang = static_cast<TMsgLanguage>(l);
    form->SetLanguage(lang);
    std::vector<std::string> found;
    // Every page shows in turn, so its controls count as visible.
    for (int32_t p = 0; p < form->PageControl1->PageCount(); ++p) {
      TTabSheet* page = form->PageControl1->Pages(p);
      form->PageControl1->SetActivePage(page);
      Check(page, scratch.Canvas(), found);
    }
    // The frame: the buttons, the labels over the views, Lock Preview.
    for (int32_t i = 0; i < form->ControlCount(); ++i) {
      TControl* c = form->Controls(i);
      if (c == form->PageControl1 || !c->Visible() || c->Align() == alClient) continue;
      const TextPlace t = TextOf(c, scratch.Canvas());
      if (t.need > c->Width()) found.push_back(Where(c) + " \"" + c->Caption() + "\" needs " + std::to_string(t.need));
      for (int32_t j = 0; j < form->ControlCount(); ++j) {
        TControl* o = form->Controls(j);
        if (o != c && o->Visible() && o->Align() != alClient && t.rect.Right > t.rect.Left &&
            Overlap(t.rect, o->BoundsRect()))
          found.push_back(Where(c) + " \"" + c->Caption() + "\" covers " + o->Name());
      }
    }
    for (const std::string& f : found) all << "  language " << l << ": " << f << "\n";
    faults += static_cast<int>(found.size());
  }
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
  EXPECT_EQ(faults, 0) << all.str();
}

}  // namespace
}  // namespace ie::test
