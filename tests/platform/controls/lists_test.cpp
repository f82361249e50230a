// List boxes, combo boxes (owner drawing, selection, the drop-down list).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/stdctrls.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::ClickAt;
using test::Flush;
using test::KeyTo;

// Exercises list boxes and combo boxes: what an owner-draw handler receives, and how clicks and
// keys move the selection. The drawing tests record each handler call as a DrawCall, clear the
// record just before PaintTo and then compare it with the expected rows and states. The other
// tests send mouse and key events to the control's window and check index, text, scroll position
// and event counts. Adding items and flushing come before the input, so that layout is settled
// when it arrives.
struct DrawCall {
  int32_t Index;
  TRect Rect;
  TOwnerDrawState State;
  // The brush colour on entry to the handler, before the handler sets its own.
  TColor Brush;
};

TEST(OwnerDraw, ListBoxItemsGetTheirRectAndState) {
  auto form = test::ShownForm();
  auto* lb = new TListBox(form.get());
  lb->SetParent(form.get());
  lb->SetBounds(10, 10, 150, 100);
  lb->SetStyle(lbOwnerDrawFixed);
  lb->SetItemHeight(18);
  for (const char* s : {"scanner", "camera", "drive"}) lb->Items()->Add(s);
  std::vector<DrawCall> calls;
  lb->OnDrawItem = [&](TWinControl* c, int32_t i, const TRect& r, TOwnerDrawState st) {
    EXPECT_EQ(c, lb);
    // Must come before the brush is changed below, or the record would hold the handler's colour,
    // not the one prepared for it.
    calls.push_back({i, r, st, lb->Canvas()->Brush()->Color()});
    // What the handler draws lands in the item's rectangle.
    lb->Canvas()->Brush()->SetColor(i == 1 ? clRed : clLime);
    lb->Canvas()->FillRect(r);
  };
  lb->SetItemIndex(1);
  lb->SetFocus();
  // Selecting and focusing may already have painted; the count of three below needs a fresh
  // record.
  calls.clear();
  TBitmap out;
  lb->PaintTo(out);
  ASSERT_EQ(calls.size(), 3u);
  const int32_t w = lb->ClientWidth();
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[static_cast<size_t>(i)].Index, i);
    // Rows follow one another at the item height over the full client width: item 1 spans 18 to
    // 36.
    EXPECT_EQ(calls[static_cast<size_t>(i)].Rect, Rect(0, i * 18, w, i * 18 + 18));
    EXPECT_EQ(lb->ItemRect(i), calls[static_cast<size_t>(i)].Rect);
  }
  EXPECT_TRUE(calls[1].State.Contains(odSelected));
  EXPECT_TRUE(calls[1].State.Contains(odFocused));
  EXPECT_FALSE(calls[0].State.Contains(odSelected));
  EXPECT_FALSE(calls[0].State.Contains(odFocused));
  // The brush is prepared for the state.
  EXPECT_EQ(calls[1].Brush, clHighlight);
  EXPECT_EQ(calls[0].Brush, lb->Color());
  // The picture includes the border, so b is added to client coordinates. 9 is the middle of row 0
  // and 18 + 9 the middle of row 1.
  const int32_t b = lb->BorderWidthNC();
  EXPECT_EQ(test::PixelOf(out, b + 20, b + 18 + 9) & 0xFFFFFF, ColorToRGB(clRed) & 0xFFFFFF);
  EXPECT_EQ(test::PixelOf(out, b + 20, b + 9) & 0xFFFFFF, ColorToRGB(clLime) & 0xFFFFFF);

  lb->SetEnabled(false);
  calls.clear();
  lb->PaintTo(out);
  ASSERT_FALSE(calls.empty());
  // The disabled state has to reach the handler, which does the drawing and must be able to grey
  // the item.
  EXPECT_TRUE(calls[0].State.Contains(odDisabled));
}

TEST(OwnerDraw, ComboFaceAndDropDownList) {
  auto form = test::ShownForm(300, 300);
  auto* cb = new TComboBox(form.get());
  cb->SetParent(form.get());
  cb->SetBounds(10, 10, 150, 23);
  cb->SetStyle(csOwnerDrawFixed);
  cb->SetItemHeight(17);
  // The item height applies to the list rows and leaves the closed box at the height given by
  // SetBounds.
  EXPECT_EQ(cb->Height(), 23);
  for (const char* s : {"1", "2", "3", "4"}) cb->Items()->Add(s);
  std::vector<DrawCall> calls;
  cb->OnDrawItem = [&](TWinControl* c, int32_t i, const TRect& r, TOwnerDrawState st) {
    EXPECT_EQ(c, cb);
    calls.push_back({i, r, st, cb->Canvas()->Brush()->Color()});
    cb->Canvas()->FillRect(r);
  };
  cb->SetItemIndex(2);
  Flush();
  calls.clear();
  TBitmap face;
  cb->PaintTo(face);
  // Closed, the combo box draws one item, the current one, marked odComboBoxEdit so that a handler
  // can tell the face from the list.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Index, 2);
  EXPECT_TRUE(calls[0].State.Contains(odComboBoxEdit));

  int changes = 0;
  cb->OnChange = [&](TObject*) { ++changes; };
  cb->SetFocus();
  cb->SetDroppedDown(true);
  ASSERT_TRUE(cb->DroppedDown());
  calls.clear();
  // The list draws each item at the item height, the current one selected.
  // The drop-down list is the pop-up window the combo box owns.
  TCustomControl* list = nullptr;
  // The list has no accessor here, so it is found among the components owned by the combo box; the
  // loop stops at the first custom control.
  for (int i = 0; i < cb->ComponentCount(); ++i)
    if ((list = dynamic_cast<TCustomControl*>(cb->Components(i))) != nullptr) break;
  ASSERT_NE(list, nullptr);
  list->Repaint();
  TBitmap drop;
  list->PaintTo(drop);
  ASSERT_GE(calls.size(), 4u);
  // Repaint may have drawn the rows too, so the last four calls are taken as those of PaintTo.
  for (size_t k = calls.size() - 4; k < calls.size(); ++k) {
    const DrawCall& c = calls[k];
    EXPECT_EQ(c.Rect.Height(), 17);
    EXPECT_EQ(c.Rect.Top, c.Index * 17);
    EXPECT_FALSE(c.State.Contains(odComboBoxEdit));
    EXPECT_EQ(c.State.Contains(odSelected), c.Index == 2);
  }
  // Picking an item with the mouse is a user change.
  ClickAt(list, 10, 3 * 17 + 5);
  // The click at y = 3 * 17 + 5 = 56 falls in row 3, whose text is "4". It closes the list and
  // counts as one change; opening the list from code added none.
  EXPECT_FALSE(cb->DroppedDown());
  EXPECT_EQ(cb->ItemIndex(), 3);
  EXPECT_EQ(cb->Text(), "4");
  EXPECT_EQ(changes, 1);
}

TEST(ComboBox, KeysInTheDropDownListStayWithTheList) {
  auto form = test::ShownForm(300, 300);
  auto* cb = new TComboBox(form.get());
  cb->SetParent(form.get());
  cb->SetBounds(10, 10, 150, 21);
  cb->SetStyle(csDropDownList);
  for (const char* s : {"a", "b", "c"}) cb->Items()->Add(s);
  auto* cancel = new TButton(form.get());
  cancel->SetParent(form.get());
  cancel->SetBounds(10, 100, 75, 25);
  cancel->SetCancel(true);
  // Makes a leaked Escape visible: if the key reached this button, the form's result would be
  // mrCancel.
  cancel->SetModalResult(mrCancel);
  int changes = 0, closeUps = 0;
  cb->OnChange = [&](TObject*) { ++changes; };
  cb->OnCloseUp = [&](TObject*) { ++closeUps; };
  Flush();
  cb->SetFocus();
  KeyTo(WidgetOf(cb), Qt::Key_F4);
  ASSERT_TRUE(cb->DroppedDown());
  // Escape closes the list; the cancel button does not hear it.
  KeyTo(WidgetOf(cb), Qt::Key_Escape, "\x1b");
  EXPECT_FALSE(cb->DroppedDown());
  // Escape still reports the close, but picks nothing, so OnChange stays silent.
  EXPECT_EQ(closeUps, 1);
  EXPECT_EQ(form->ModalResult(), mrNone);
  EXPECT_EQ(changes, 0);
  // Down moves the hot item, Return picks it.
  KeyTo(WidgetOf(cb), Qt::Key_Down, QString(), Qt::AltModifier);
  ASSERT_TRUE(cb->DroppedDown());
  KeyTo(WidgetOf(cb), Qt::Key_Down);
  KeyTo(WidgetOf(cb), Qt::Key_Down);
  KeyTo(WidgetOf(cb), Qt::Key_Return, "\r");
  EXPECT_FALSE(cb->DroppedDown());
  // Nothing was chosen before, so the first Down goes to item 0 and the second to item 1. Moving
  // the hot item fires no change; Return fires the single one.
  EXPECT_EQ(cb->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  // Closed again, Escape reaches the cancel button.
  KeyTo(WidgetOf(cb), Qt::Key_Escape, "\x1b");
  EXPECT_EQ(form->ModalResult(), mrCancel);
}

TEST(ListBox, MultiSelectWithShiftAndCtrl) {
  auto form = test::ShownForm();
  auto* lb = new TListBox(form.get());
  lb->SetParent(form.get());
  lb->SetBounds(10, 10, 150, 150);
  for (int i = 0; i < 6; ++i) lb->Items()->Add("item " + std::to_string(i));
  lb->SetMultiSelect(true);
  Flush();
  // ClickAt sends no modifier keys, so press and release are sent here with mods on both.
  auto click = [&](int32_t i, Qt::KeyboardModifiers mods) {
    const TRect r = lb->ItemRect(i);
    const TPoint s = lb->ClientToScreen(Point(5, (r.Top + r.Bottom) / 2));
    test::SendMouse(lb, QEvent::MouseButtonPress, s, Qt::LeftButton, Qt::LeftButton, mods);
    test::SendMouse(lb, QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton, mods);
    Flush();
  };
  // One digit per item, 1 for selected, so that a failure shows the whole pattern.
  auto selected = [&] {
    std::string r;
    for (int i = 0; i < lb->Count(); ++i) r += lb->Selected(i) ? '1' : '0';
    return r;
  };
  click(1, Qt::NoModifier);
  EXPECT_EQ(selected(), "010000");
  click(3, Qt::ShiftModifier);
  // Shift selects from the last plain click, item 1, through item 3.
  EXPECT_EQ(selected(), "011100");
  click(5, Qt::ControlModifier);
  // Ctrl adds item 5 and keeps the earlier range.
  EXPECT_EQ(selected(), "011101");
  click(2, Qt::ControlModifier);
  // Ctrl on a selected item takes it out again.
  EXPECT_EQ(selected(), "010101");
  EXPECT_EQ(lb->SelCount(), 3);
  // The focused item follows the click even though that click deselected it.
  EXPECT_EQ(lb->ItemIndex(), 2);
  // Six items make 0 to 5 valid; an index past them throws.
  EXPECT_THROW(lb->Selected(6), EListError);
  // Deleting items keeps the selection list in step.
  lb->Items()->Delete(5);
  // Item 5 was one of the three selected, so two remain.
  EXPECT_EQ(lb->SelCount(), 2);
}

TEST(ListBox, KeysMoveAndScroll) {
  auto form = test::ShownForm();
  auto* lb = new TListBox(form.get());
  lb->SetParent(form.get());
  lb->SetBounds(10, 10, 150, 60);
  lb->SetItemHeight(15);
  for (int i = 0; i < 20; ++i) lb->Items()->Add(std::to_string(i));
  int clicks = 0;
  lb->OnClick = [&](TObject*) { ++clicks; };
  Flush();
  lb->SetFocus();
  KeyTo(WidgetOf(lb), Qt::Key_End);
  EXPECT_EQ(lb->ItemIndex(), 19);
  // The last item must sit in the last full row: a client height of 60 would hold 4 rows and give
  // 20 - 4 = 16.
  EXPECT_EQ(lb->TopIndex(), 20 - lb->ClientHeight() / 15);
  EXPECT_EQ(clicks, 1);
  KeyTo(WidgetOf(lb), Qt::Key_End);  // no move, no event
  EXPECT_EQ(clicks, 1);
  KeyTo(WidgetOf(lb), Qt::Key_Home);
  EXPECT_EQ(lb->ItemIndex(), 0);
  EXPECT_EQ(lb->TopIndex(), 0);
  // With the list back at the top, y = 16 is in the second row, 15 to 30; a point beyond the rows
  // gives -1.
  EXPECT_EQ(lb->ItemAtPos(Point(5, 16), true), 1);
  EXPECT_EQ(lb->ItemAtPos(Point(5, 500), true), -1);
  // Clearing the items drops the selection.
  lb->Clear();
  EXPECT_EQ(lb->ItemIndex(), -1);
}

TEST(ComboBox, SortedItemsTextAndIndex) {
  auto form = test::ShownForm();
  auto* cb = new TComboBox(form.get());
  cb->SetParent(form.get());
  cb->SetBounds(10, 10, 150, 21);
  cb->SetSorted(true);
  for (const char* s : {"pears", "apples", "figs"}) cb->Items()->Add(s);
  // Sorting gives apples, figs, pears; the indexes below refer to that order.
  EXPECT_EQ(cb->Items()->Strings(0), "apples");
  cb->SetText("figs");
  // Setting a text that equals an item selects that item.
  EXPECT_EQ(cb->ItemIndex(), 1);
  cb->SetText("plums");  // an edit box may hold any text
  EXPECT_EQ(cb->ItemIndex(), -1);
  EXPECT_EQ(cb->Text(), "plums");
  cb->SetItemIndex(2);
  EXPECT_EQ(cb->Text(), "pears");
  cb->Items()->Delete(2);
  // Deleting the selected item leaves no selection, and neither neighbour takes its place.
  EXPECT_EQ(cb->ItemIndex(), -1);
  cb->SetItemIndex(7);
  // An index beyond the items means no selection, without an exception.
  EXPECT_EQ(cb->ItemIndex(), -1);
  // A drop-down list only holds its items' texts.
  cb->SetStyle(csDropDownList);
  cb->SetText("plums");
  EXPECT_EQ(cb->ItemIndex(), -1);
  EXPECT_EQ(cb->Text(), "");
  // Typing a letter in a drop-down list jumps to the next item with it.
  int changes = 0;
  cb->OnChange = [&](TObject*) { ++changes; };
  cb->SetFocus();
  // Nothing is selected here, so the search finds "figs", and as a key press it fires OnChange.
  KeyTo(WidgetOf(cb), Qt::Key_F, "f");
  EXPECT_EQ(cb->Text(), "figs");
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace plat
