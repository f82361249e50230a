// The caption measurement of the library's dialogs: every text of a window's
// controls, measured in the control's font, fits its control and stays
// inside its parent, no text runs into another control, no two controls
// overlap, and nothing covers a group box's caption. The dialog tests run it
// over every window of a dialog in every language of the word table.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/model/messages.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/buttons.h"
#include "platform/services/checklst.h"
#include "platform/services/comctrls.h"
#include "platform/services/extctrls.h"
#include "platform/services/stdctrls.h"

namespace ie::test {

inline bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// "parent/child" names of a control up to its window.
inline std::string ControlPath(TControl* c) {
  std::string s = c->Name().empty() ? std::string("(") + c->Caption() + ")" : c->Name();
  for (TWinControl* p = c->Parent(); p != nullptr && p->Parent() != nullptr; p = p->Parent())
    s = (p->Name().empty() ? std::string("?") : p->Name()) + "/" + s;
  return s;
}

// The room a combo box's arrow button takes beside its text.
inline constexpr int32_t kComboButton = 22;
// A check box's or radio button's box and the gap before its text.
inline constexpr int32_t kCheckBox = 19;

class CaptionMeasure {
 public:
  CaptionMeasure() : fScratch(1, 1) {}

  // The faults of Root's controls at any depth, one line each.
  std::vector<std::string> Faults(TWinControl* Root) {
    std::vector<std::string> out;
    Check(Root, out);
    return out;
  }

  // The width of a text (without its "&" marks) in Font.
  int32_t TextWidth(TFont* Font, const std::string& Text) {
    fScratch.Canvas()->SetFont(Font);
    return fScratch.Canvas()->TextWidth(StripHotkey(Text));
  }
  int32_t TextHeight(TFont* Font) {
    fScratch.Canvas()->SetFont(Font);
    return fScratch.Canvas()->TextHeight("Xg");
  }

 private:
  static bool Counts(TControl* c) { return c->Visible() && c->Align() != alClient; }

  // The rectangle a control's own text takes in its parent's client
  // coordinates (empty when the text lies inside the control's bounds
  // anyway), and the width it needs inside the control.
  struct TextPlace {
    TRect rect{0, 0, 0, 0};
    int32_t need = 0;
  };

  TextPlace TextOf(TControl* c) {
    TextPlace t;
    const TRect b = c->BoundsRect();
    if (auto* l = dynamic_cast<TLabel*>(c)) {
      if (l->Caption().empty() || l->WordWrap()) return t;
      const int32_t w = TextWidth(l->Font(), l->Caption());
      t.rect = TRect{b.Left, b.Top, b.Left + w, b.Top + TextHeight(l->Font())};
      if (l->Alignment() == taRightJustify) t.rect = TRect{b.Right - w, b.Top, b.Right, t.rect.Bottom};
      t.need = l->AutoSize() ? 0 : w;  // an autosized label is its text
    } else if (dynamic_cast<TCheckBox*>(c) != nullptr || dynamic_cast<TRadioButton*>(c) != nullptr) {
      if (c->Caption().empty()) return t;
      t.need = kCheckBox + TextWidth(c->Font(), c->Caption());
      t.rect = TRect{b.Left, b.Top, b.Left + t.need, b.Bottom};
    } else if (dynamic_cast<TButton*>(c) != nullptr || dynamic_cast<TSpeedButton*>(c) != nullptr) {
      if (!c->Caption().empty()) t.need = TextWidth(c->Font(), c->Caption()) + 8;
    } else if (auto* g = dynamic_cast<TCustomGroupBox*>(c)) {
      // A radio group's buttons are its children, measured as check boxes.
      if (!g->Caption().empty()) t.need = TextWidth(g->Font(), g->Caption()) + 16;
    } else if (auto* list = dynamic_cast<TCustomListBox*>(c)) {
      const int32_t box = dynamic_cast<TCheckListBox*>(c) != nullptr ? 16 : 0;
      for (int32_t i = 0; i < list->Items()->Count(); ++i)
        t.need = std::max(t.need, box + TextWidth(list->Font(), list->Items()->Strings(i)) + 6);
    } else if (auto* combo = dynamic_cast<TComboBox*>(c)) {
      // Owner-drawn entries may carry pictures; the text still fits.
      const int32_t picture = combo->Style() == csOwnerDrawFixed ? 20 : 0;
      for (int32_t i = 0; i < combo->Items()->Count(); ++i)
        t.need = std::max(t.need, picture + TextWidth(combo->Font(), combo->Items()->Strings(i)) + 6 + kComboButton);
    } else if (auto* p = dynamic_cast<TPanel*>(c)) {
      if (!p->Caption().empty()) t.need = TextWidth(p->Font(), p->Caption()) + 4;
    }
    return t;
  }

  void Fault(std::vector<std::string>& out, TControl* c, const std::string& what) {
    out.push_back(ControlPath(c) + " \"" + c->Caption() + "\" " + what);
  }

  void Check(TWinControl* parent, std::vector<std::string>& out) {
    std::vector<TControl*> shown;
    for (int32_t i = 0; i < parent->ControlCount(); ++i)
      if (Counts(parent->Controls(i))) shown.push_back(parent->Controls(i));
    const int32_t cw = parent->ClientWidth(), ch = parent->ClientHeight();
    // A group box's caption line, which no control inside may cover.
    TRect captionLine{0, 0, 0, 0};
    if (auto* g = dynamic_cast<TCustomGroupBox*>(parent); g != nullptr && !g->Caption().empty())
      captionLine = TRect{6, 0, 8 + TextWidth(g->Font(), g->Caption()), TextHeight(g->Font()) - 2};
    for (TControl* c : shown) {
      if (auto* w = dynamic_cast<TWinControl*>(c);
          w != nullptr && dynamic_cast<TCustomListBox*>(c) == nullptr && dynamic_cast<TComboBox*>(c) == nullptr)
        Check(w, out);
      const TRect b = c->BoundsRect();
      if (c->Align() == alNone && (b.Left < 0 || b.Top < 0 || b.Right > cw || b.Bottom > ch))
        Fault(out, c, "sticks out of " + ControlPath(parent) + " (" + std::to_string(b.Left) + "," +
                          std::to_string(b.Top) + "," + std::to_string(b.Right) + "," + std::to_string(b.Bottom) +
                          " in " + std::to_string(cw) + "x" + std::to_string(ch) + ")");
      const TextPlace t = TextOf(c);
      if (t.need > c->Width())
        Fault(out, c, "needs " + std::to_string(t.need) + " of " + std::to_string(c->Width()));
      if (!captionLine.IsEmpty() && Overlap(b, captionLine)) Fault(out, c, "covers the group's caption");
      const bool text = t.rect.Right > t.rect.Left;
      if (text && (t.rect.Right > cw || t.rect.Left < 0 || t.rect.Bottom > ch))
        Fault(out, c, "runs out of " + ControlPath(parent));
      for (TControl* o : shown) {
        if (o == c) continue;
        if (text && Overlap(t.rect, o->BoundsRect()) && !Overlap(b, o->BoundsRect()))
          Fault(out, c, "runs into " + ControlPath(o));
        // Each pair once.
        if (c < o && c->Align() == alNone && o->Align() == alNone && Overlap(b, o->BoundsRect()))
          Fault(out, c, "overlaps " + ControlPath(o));
      }
    }
  }

  TBitmap fScratch;
};

// Runs Measure(language) for the word table's every language, the
// translated words installed; returns the faults of all of them, each line
// naming its language.
template <typename F>
std::string FaultsInEveryLanguage(F Measure) {
  std::ostringstream all;
  for (int l = msEnglish; l < msUser; ++l)
    for (const std::string& f : Measure(static_cast<TMsgLanguage>(l))) all << "  language " << l << ": " << f << "\n";
  return all.str();
}

}  // namespace ie::test
