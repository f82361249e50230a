// Edit boxes and memos: typing through the platform's key route.
#include <gtest/gtest.h>

#include <QClipboard>

#include "platform/services/stdctrls.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::Flush;
using test::KeyTo;
using test::LineOf;
using test::PlainOf;
using test::TypeInto;

// Types into edit boxes and memos as a user would and checks the text, selection and messages that
// result. Tests of the plain edit start from an EditForm, which shows a form, parents an edit on
// it and focuses it; Form stands before Edit because members are initialised in that order and
// Edit needs the form. Keys go to the Qt field inside the control, found with LineOf or PlainOf,
// and the outcome is read back through the control.
struct EditForm {
  std::unique_ptr<TForm> Form = test::ShownForm();
  TEdit* Edit = new TEdit(Form.get());
  EditForm() {
    Edit->SetParent(Form.get());
    Edit->SetBounds(10, 10, 150, 21);
    Flush();
    Edit->SetFocus();
  }
};

TEST(Edit, TypingUpdatesTextAndKeyHandlersComeFirst) {
  EditForm f;
  std::string seen;
  f.Edit->OnChange = [&](TObject*) { seen = f.Edit->Text(); };
  TypeInto(LineOf(f.Edit), "ab");
  EXPECT_EQ(f.Edit->Text(), "ab");
  EXPECT_EQ(seen, "ab");
  EXPECT_TRUE(f.Edit->Modified());
  // OnKeyPress may replace or swallow the character.
  f.Edit->OnKeyPress = [](TObject*, char32_t& k) {
    // Handlers change the key through the reference: typing "xq" after "ab" gives y for x and
    // nothing for q, hence "aby".
    if (k == U'x') k = U'y';
    if (k == U'q') k = 0;
  };
  TypeInto(LineOf(f.Edit), "xq");
  EXPECT_EQ(f.Edit->Text(), "aby");
  // OnKeyDown setting the key to 0 stops it too.
  f.Edit->OnKeyDown = [](TObject*, uint16_t& k, TShiftState) {
    if (k == VK_BACK) k = 0;
  };
  KeyTo(LineOf(f.Edit), Qt::Key_Backspace, "\b");
  EXPECT_EQ(f.Edit->Text(), "aby");
  // With the handler gone the same key deletes the y, which shows that the handler alone had held
  // it back.
  f.Edit->OnKeyDown = nullptr;
  KeyTo(LineOf(f.Edit), Qt::Key_Backspace, "\b");
  EXPECT_EQ(f.Edit->Text(), "ab");
}

TEST(Edit, MaxLengthStopsTypingButKeepsTextFromCode) {
  EditForm f;
  f.Edit->SetMaxLength(3);
  TypeInto(LineOf(f.Edit), "abcde");
  EXPECT_EQ(f.Edit->Text(), "abc");
  f.Edit->SetText("longer text");
  EXPECT_EQ(f.Edit->Text(), "longer text");
  // The Qt field is read as well, because a QLineEdit with its own maximum length would cut text
  // set from code.
  EXPECT_EQ(LineOf(f.Edit)->text().toStdString(), "longer text");
}

TEST(Edit, SelectionInCharacters) {
  EditForm f;
  f.Edit->SetText("héllo wörld");
  // Positions count characters, not UTF-8 bytes: "héllo " is 6 characters but 7 bytes, so 6 is the
  // w.
  f.Edit->SetSelStart(6);
  f.Edit->SetSelLength(5);
  EXPECT_EQ(f.Edit->SelText(), "wörld");
  f.Edit->SetSelText("there");
  EXPECT_EQ(f.Edit->Text(), "héllo there");
  // The caret ends up behind the inserted text, 6 + 5 = 11, with nothing selected.
  EXPECT_EQ(f.Edit->SelStart(), 11);
  EXPECT_EQ(f.Edit->SelLength(), 0);
  f.Edit->SelectAll();
  EXPECT_EQ(f.Edit->SelLength(), 11);
  f.Edit->SetSelStart(100);  // clamped to the end
  EXPECT_EQ(f.Edit->SelStart(), 11);
  // Without a window the selection is kept by the control.
  TEdit loose(nullptr);
  loose.SetText("abc");
  loose.SetSelStart(1);
  // A length past the end is cut: from 1, two of the three characters are left.
  loose.SetSelLength(9);
  EXPECT_EQ(loose.SelText(), "bc");
}

TEST(Edit, ReadOnlyAndPasswordAndCharCase) {
  EditForm f;
  f.Edit->SetReadOnly(true);
  TypeInto(LineOf(f.Edit), "ab");
  EXPECT_EQ(f.Edit->Text(), "");
  f.Edit->SetReadOnly(false);
  f.Edit->SetPasswordChar(U'*');
  EXPECT_EQ(LineOf(f.Edit)->echoMode(), QLineEdit::Password);
  f.Edit->SetCharCase(ecUpperCase);
  TypeInto(LineOf(f.Edit), "ab");
  // Text gives the real characters, in the forced case, although the field shows a mask.
  EXPECT_EQ(f.Edit->Text(), "AB");
}

// An edit that checks what is pasted, as a numeric spin edit does.
class TDigitsEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Counts refused pastes too, since it goes up before the clipboard is checked.
  int Pastes = 0;

 protected:
  void WndProc(TMessage& M) override {
    if (M.Msg == WM_PASTE) {
      ++Pastes;
      const std::string clip = QApplication::clipboard()->text().toStdString();
      // Returning without the inherited WndProc is what refuses the paste. An empty clipboard
      // passes the check.
      if (clip.find_first_not_of("0123456789") != std::string::npos) return;  // refused
    }
    TEdit::WndProc(M);
  }
};

TEST(Edit, PasteGoesThroughTheControlAndKeepsTheLimit) {
  auto form = test::ShownForm();
  auto* e = new TDigitsEdit(form.get());
  e->SetParent(form.get());
  e->SetBounds(10, 10, 150, 21);
  e->SetMaxLength(4);
  Flush();
  e->SetFocus();
  QApplication::clipboard()->setText("12ab");
  // Ctrl+V has to arrive as WM_PASTE; if the Qt field pasted by itself, Pastes would stay 0 and
  // "12ab" would get in.
  KeyTo(LineOf(e), Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(e->Pastes, 1);
  EXPECT_EQ(e->Text(), "");
  QApplication::clipboard()->setText("123");
  KeyTo(LineOf(e), Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(e->Text(), "123");
  KeyTo(LineOf(e), Qt::Key_V, "\x16", Qt::ControlModifier);  // would pass the limit
  // 3 + 3 characters exceed the limit of 4, and the paste is dropped whole, not cut to "1231".
  EXPECT_EQ(e->Text(), "123");
  EXPECT_EQ(e->Pastes, 3);
  // The text area set by message.
  TRect r = Rect(2, 0, e->ClientWidth() - 10, e->ClientHeight());
  e->Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
  // Margins are the distances from the client edges, so a right side at ClientWidth - 10 becomes
  // 10.
  EXPECT_EQ(LineOf(e)->textMargins().right(), 10);
  EXPECT_EQ(LineOf(e)->textMargins().left(), 2);
}

TEST(Memo, LinesAreAViewOfTheText) {
  auto form = test::ShownForm();
  auto* m = new TMemo(form.get());
  m->SetParent(form.get());
  m->SetBounds(10, 10, 200, 100);
  m->Lines()->Add("first");
  m->Lines()->Add("second");
  EXPECT_EQ(m->Text(), "first\nsecond");
  EXPECT_EQ(m->Lines()->Count(), 2);
  m->Lines()->Insert(1, "middle");
  m->Lines()->Delete(0);
  EXPECT_EQ(m->Lines()->Strings(0), "middle");
  EXPECT_EQ(m->Text(), "middle\nsecond");
  m->Lines()->SetText("a\r\nb\r\n");
  // The last line break ends "b" and does not start a third line.
  EXPECT_EQ(m->Lines()->Count(), 2);
  EXPECT_THROW(m->Lines()->Delete(5), EStringListError);
  Flush();
  // Return types a line break instead of pressing a default button.
  auto* ok = new TButton(form.get());
  ok->SetParent(form.get());
  ok->SetBounds(10, 120, 75, 25);
  ok->SetDefault(true);
  // The modal result tells who took Return: mrNone means the memo, mrOk the default button.
  ok->SetModalResult(mrOk);
  m->SetFocus();
  QPlainTextEdit* p = PlainOf(m);
  ASSERT_NE(p, nullptr);
  p->moveCursor(QTextCursor::End);
  KeyTo(p, Qt::Key_Return, "\r");
  EXPECT_EQ(form->ModalResult(), mrNone);
  EXPECT_EQ(m->Lines()->Count(), 3);
  m->SetWantReturns(false);
  KeyTo(p, Qt::Key_Return, "\r");
  EXPECT_EQ(form->ModalResult(), mrOk);
}

}  // namespace
}  // namespace plat
