/*
 * Implements a pointer list and a two-layer string list. The base string class writes its text
 * forms, name lookup, streaming and copying in terms of a few virtual calls, which the concrete
 * list answers from a vector of string/object pairs. Both lists sort through one helper that
 * orders positions, not items, and rearrange their storage only once the order is complete. Edits
 * of the concrete list announce themselves before and after the change; edits made of several
 * steps run inside an update bracket, which folds those notices into one pair. A sorted list finds
 * its places by binary search, so its items must stay in the order of the current comparison.
 */
#include "platform/core/lists.h"

#include <algorithm>

#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"
#include "platform/core/sysutils.h"

namespace plat {

namespace {

constexpr const char* kListCapacityError = "List capacity out of bounds (%d)";
constexpr const char* kListCountError = "List count out of bounds (%d)";
// This text and the next hold no %d; their callers pass 0 to Error to fill its number argument.
constexpr const char* kDuplicateString = "String list does not allow duplicates";
constexpr const char* kSortedListError = "Operation not allowed on sorted list";

// Text files larger than this are refused rather than read into memory.
constexpr int64_t kMaxTextBytes = int64_t{1} << 30;

// A stable bottom-up merge sort of the positions 0..n-1. Every loop is bounded
// by the positions, so a comparison that is not a consistent order yields
// some permutation and nothing worse.
std::vector<int> MergeOrder(int n, const std::function<int(int, int)>& compare) {
  // Only positions move between these two arrays, so compare can go on reading the caller's items
  // by their starting index throughout the sort.
  std::vector<int> a(static_cast<size_t>(n)), tmp(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) a[static_cast<size_t>(i)] = i;
  // The width is 64-bit because doubling it, or adding 2 * width to lo, could pass the int range
  // for a large n. With n = 5 the widths are 1, 2 and 4; the last pass merges positions 0..3 with
  // the single position 4.
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      const int64_t mid = std::min<int64_t>(lo + width, n);
      const int64_t hi = std::min<int64_t>(lo + 2 * width, n);
      int64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        const int left = a[static_cast<size_t>(i)], right = a[static_cast<size_t>(j)];
        // Taking the left item on a tie is what makes the sort stable.
        if (compare(left, right) <= 0) {
          tmp[static_cast<size_t>(k++)] = left;
          ++i;
        } else {
          tmp[static_cast<size_t>(k++)] = right;
          ++j;
        }
      }
      while (i < mid) tmp[static_cast<size_t>(k++)] = a[static_cast<size_t>(i++)];
      while (j < hi) tmp[static_cast<size_t>(k++)] = a[static_cast<size_t>(j++)];
    }
    // Each pass has written all n places of tmp, including a leftover run with no partner, so the
    // swap hands a complete array to the next pass.
    a.swap(tmp);
  }
  return a;
}

// Runs Edit inside an update bracket that closes even when Edit throws.
template <typename Edit>
void InUpdate(TStrings& list, Edit edit) {
  // Stands outside the try: if a handler throws while the bracket opens, the count has not been
  // raised yet and there is nothing to close.
  list.BeginUpdate();
  try {
    edit();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

}  // namespace

// --- TList -------------------------------------------------------------------

void TList::CheckIndex(int Index) const {
  // On an empty list First asks for index 0 and Last for index -1, and both are refused here.
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, {Index}));
}

// From empty the capacity goes 4, 8, 12, 28, 44, 60, 76, 95: steps of 4 up to 8, of 16 up to 64,
// then a quarter.
void TList::Grow() {
  int delta = fCapacity > 64 ? fCapacity / 4 : (fCapacity > 8 ? 16 : 4);
  int64_t wanted = int64_t{fCapacity} + delta;
  if (wanted > MaxListSize && fCapacity < MaxListSize) wanted = MaxListSize;
  // A list already at MaxListSize asks for one more than the limit, so that SetCapacity raises the
  // error; below the limit the last step is cut to fit exactly.
  SetCapacity(static_cast<int>(std::min<int64_t>(wanted, int64_t{MaxListSize} + 1)));
}

// fCapacity is the capacity asked for, which may be less than what the vector allocated. Add and
// Insert grow by fCapacity, so Count() never exceeds it. A negative value fails the first test,
// since Count() is at least 0.
void TList::SetCapacity(int NewCapacity) {
  if (NewCapacity < Count() || NewCapacity > MaxListSize) throw EListError(Format(kListCapacityError, {NewCapacity}));
  if (NewCapacity > static_cast<int>(fItems.capacity())) {
    fItems.reserve(static_cast<size_t>(NewCapacity));
  } else if (NewCapacity < static_cast<int>(fItems.capacity())) {
    // reserve never shrinks a vector, so the items are copied into a smaller one and swapped in.
    std::vector<void*> smaller;
    smaller.reserve(static_cast<size_t>(NewCapacity));
    smaller.assign(fItems.begin(), fItems.end());
    fItems.swap(smaller);
  }
  fCapacity = NewCapacity;
}

int TList::Add(void* Item) {
  if (Count() == fCapacity) Grow();
  fItems.push_back(Item);
  return Count() - 1;
}

void TList::Insert(int Index, void* Item) {
  // Index may equal Count(), which appends.
  if (Index < 0 || Index > Count()) throw EListError(Format(msg::ListIndexError, {Index}));
  if (Count() == fCapacity) Grow();
  fItems.insert(fItems.begin() + Index, Item);
}

void TList::Delete(int Index) {
  CheckIndex(Index);
  fItems.erase(fItems.begin() + Index);
}

int TList::IndexOf(void* Item) const {
  auto it = std::find(fItems.begin(), fItems.end(), Item);
  return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

int TList::Remove(void* Item) {
  int i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

// Extract(nullptr) returns nullptr whether or not a null item was found and removed.
void* TList::Extract(void* Item) {
  int i = IndexOf(Item);
  if (i < 0) return nullptr;
  Delete(i);
  return Item;
}

void TList::Clear() {
  // The items must go first: SetCapacity refuses a capacity below Count().
  fItems.clear();
  SetCapacity(0);
}

void TList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(fItems[static_cast<size_t>(Index1)], fItems[static_cast<size_t>(Index2)]);
}

// NewIndex is the item's final position, counted after its removal: in a, b, c, d, Move(0, 2)
// takes out a, then inserts it at 2, giving b, c, a, d. Both indexes are checked before the erase,
// so a bad one loses nothing.
void TList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  void* item = fItems[static_cast<size_t>(CurIndex)];
  fItems.erase(fItems.begin() + CurIndex);
  fItems.insert(fItems.begin() + NewIndex, item);
}

void TList::Sort(const TListSortCompare& Compare) {
  if (Count() < 2 || !Compare) return;
  std::vector<int> order = MergeOrder(
      Count(), [&](int a, int b) { return Compare(fItems[static_cast<size_t>(a)], fItems[static_cast<size_t>(b)]); });
  std::vector<void*> sorted;
  // Reserving the old capacity keeps the storage at least as large as fCapacity says. fItems is
  // untouched until the swap, so an exception from Compare leaves the old order.
  sorted.reserve(fItems.capacity());
  for (int i : order) sorted.push_back(fItems[static_cast<size_t>(i)]);
  fItems.swap(sorted);
}

void* TList::Items(int Index) const {
  CheckIndex(Index);
  return fItems[static_cast<size_t>(Index)];
}

void TList::SetItems(int Index, void* Item) {
  CheckIndex(Index);
  fItems[static_cast<size_t>(Index)] = Item;
}

void TList::SetCount(int NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) throw EListError(Format(kListCountError, {NewCount}));
  // Grows to exactly NewCount, without the spare room Grow would add; shrinking leaves the
  // capacity alone.
  if (NewCount > fCapacity) SetCapacity(NewCount);
  fItems.resize(static_cast<size_t>(NewCount), nullptr);
}

// --- TStrings ------------------------------------------------------------------

void TStrings::Error(const char* Msg, int Data) const { throw EStringListError(Format(Msg, {Data})); }

int TStrings::Add(const std::string& S) {
  const int i = GetCount();
  Insert(i, S);
  return i;
}

// The object goes to the index Add returned, not to the end, because an overriding Add may place
// the string elsewhere.
int TStrings::AddObject(const std::string& S, TObject* AObject) {
  const int i = Add(S);
  PutObject(i, AObject);
  return i;
}

void TStrings::AddStrings(TStrings* Strings) {
  if (!Strings) return;
  InUpdate(*this, [&] {
    const int n = Strings->GetCount();  // fixed first: adding a list to itself
    for (int i = 0; i < n; ++i) AddObject(Strings->Get(i), Strings->GetObject(i));
  });
}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

// A subclass that keeps no objects can leave these two defaults: objects read as null and those
// given are dropped.
TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}

void TStrings::Put(int Index, const std::string& S) {
  // Fetched before Delete removes the item that holds it.
  TObject* obj = GetObject(Index);
  InUpdate(*this, [&] {
    Delete(Index);
    InsertObject(Index, S, obj);
  });
}

// The first item is copied out before Put overwrites it. Put keeps the object already at that
// index, so each object has to be set separately.
void TStrings::Exchange(int Index1, int Index2) {
  InUpdate(*this, [&] {
    std::string s = Get(Index1);
    TObject* o = GetObject(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, s);
    PutObject(Index2, o);
  });
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  InUpdate(*this, [&] {
    std::string s = Get(CurIndex);
    TObject* o = GetObject(CurIndex);
    Delete(CurIndex);
    InsertObject(NewIndex, s, o);
  });
}

int TStrings::IndexOf(const std::string& S) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

// Names compare through CompareStrings, so a case-sensitive list matches them by case too. A line
// without the separator never matches, while "=x" matches the empty name.
int TStrings::IndexOfName(const std::string& Name) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    const std::string s = Get(i);
    const size_t p = s.find(fNameValueSeparator);
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(TObject* AObject) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const { return AnsiCompareText(S1, S2); }

void TStrings::SetUpdateState(bool) {}

void TStrings::BeginUpdate() {
  // Called while the count is still 0, and in EndUpdate once it is 0 again, because
  // TStringList::Changing and Changed stay silent at any other count.
  if (fUpdateCount == 0) SetUpdateState(true);
  ++fUpdateCount;
}

void TStrings::EndUpdate() {
  if (fUpdateCount == 0) return;  // unbalanced: nothing to close
  --fUpdateCount;
  if (fUpdateCount == 0) SetUpdateState(false);
}

std::string TStrings::GetTextStr() const {
  std::string out;
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    out += Get(i);
    out.push_back('\n');
  }
  return out;
}

// "\r\n" is one break because the '\r' test comes before the '\n' test. "a\r\n\nb" gives "a", ""
// and "b"; "a\n\rb" gives the same three, as there the two characters are separate breaks.
void TStrings::SetTextStr(const std::string& Value) {
  InUpdate(*this, [&] {
    Clear();
    size_t p = 0;
    const size_t n = Value.size();
    while (p < n) {
      size_t e = p;
      while (e < n && Value[e] != '\r' && Value[e] != '\n') ++e;
      Add(Value.substr(p, e - p));
      if (e < n && Value[e] == '\r') ++e;
      if (e < n && Value[e] == '\n') ++e;
      p = e;
    }
  });
}

std::string TStrings::DelimitedTextWith(char delimiter, char quote) const {
  const int n = GetCount();
  // Without this a list of one empty string would give "", the same text as an empty list. Two
  // empty strings need no quotes: they give a lone delimiter, which reads back as two items.
  if (n == 1 && Get(0).empty()) return std::string(2, quote);
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string s = Get(i);
    const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](char c) {
      // The cast keeps bytes from 0x80 up, as in UTF-8 letters, from counting as negative and so
      // as control characters.
      return static_cast<unsigned char>(c) <= ' ' || c == quote || c == delimiter;
    });
    if (i > 0) out.push_back(delimiter);
    out += needsQuotes ? AnsiQuotedStr(s, quote) : s;
  }
  return out;
}

// With ',' and '"', the text a "b""c" ,d, gives four items: a, then b"c, then d, then an empty one
// for the final comma. A quote inside an unquoted item is kept as an ordinary character.
void TStrings::SetDelimitedTextWith(const std::string& value, char delimiter, char quote) {
  // The text ends at the first NUL character, as the platform's does.
  const size_t end = std::min(value.find('\0'), value.size());
  auto isSpace = [&](size_t p) { return p < end && static_cast<unsigned char>(value[p]) <= ' '; };
  InUpdate(*this, [&] {
    Clear();
    size_t p = 0;
    while (isSpace(p)) ++p;
    while (p < end) {
      std::string item;
      if (value[p] == quote) {
        // A quoted item: doubled quotes stand for one; it runs to the
        // closing quote, or to the end when there is none.
        ++p;
        while (p < end) {
          if (value[p] == quote) {
            if (p + 1 < end && value[p + 1] == quote) {
              item.push_back(quote);
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          item.push_back(value[p++]);
        }
      } else {
        // Blanks were skipped before this point, so the item is empty only when p is at a
        // delimiter. The delimiter step below then moves past it, so every round advances.
        const size_t start = p;
        while (p<end&& static_cast<unsigned char>(value[p])> ' ' && value[p] != delimiter) ++p;
        item.assign(value, start, p - start);
      }
      Add(item);
      while (isSpace(p)) ++p;
      if (p < end && value[p] == delimiter) {
        // Tested before the blanks are skipped: "a," gives a and an empty item, but "a, " gives
        // only a.
        if (p + 1 == end) Add(std::string());
        do {
          ++p;
        } while (isSpace(p));
      }
    }
  });
}

std::string TStrings::DelimitedText() const { return DelimitedTextWith(fDelimiter, fQuoteChar); }
void TStrings::SetDelimitedText(const std::string& Value) { SetDelimitedTextWith(Value, fDelimiter, fQuoteChar); }
std::string TStrings::CommaText() const { return DelimitedTextWith(',', '"'); }
void TStrings::SetCommaText(const std::string& Value) { SetDelimitedTextWith(Value, ',', '"'); }

std::string TStrings::Names(int Index) const {
  const std::string s = Get(Index);
  const size_t p = s.find(fNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::Values(const std::string& Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// The whole line is replaced, name included: under the default comparison, setting KEY to 2 turns
// "Key=1" into "KEY=2". Put is refused on a sorted TStringList, so there only adding and deleting
// work.
void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  if (!Value.empty()) {
    const std::string line = Name + fNameValueSeparator + Value;
    if (i < 0)
      Add(line);
    else
      Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::ValueFromIndex(int Index) const {
  if (Index < 0) return std::string();
  const std::string s = Get(Index);
  // Splits at the first separator only, so "a=b=c" has the value "b=c".
  const size_t p = s.find(fNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int Index, const std::string& Value) {
  if (!Value.empty()) {
    // A negative index adds a new line with an empty name, which becomes "=value".
    if (Index < 0) Index = Add(std::string());
    Put(Index, Names(Index) + fNameValueSeparator + Value);
  } else if (Index >= 0) {
    Delete(Index);
  }
}

// Reads from the stream's current position to its end before touching the list, so a failed read
// or a text over the limit leaves the old strings in place.
void TStrings::LoadFromStream(TStream* Stream) {
  std::string bytes;
  char buf[65536];
  while (true) {
    const int64_t got = Stream->Read(buf, sizeof buf);
    if (got <= 0) break;
    if (static_cast<int64_t>(bytes.size()) + got > kMaxTextBytes)
      throw EReadError("Text is too large to load (more than 1 GiB)");
    bytes.append(buf, static_cast<size_t>(got));
  }
  std::string_view text = bytes;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The encoding is judged for the text as a whole: one invalid UTF-8 sequence sends all of it
  // through the code page conversion.
  InUpdate(*this, [&] { SetTextStr(IsValidUtf8(text) ? std::string(text) : AnsiToUtf8(text, CP_ACP)); });
}

void TStrings::SaveToStream(TStream* Stream) const {
  const std::string text = GetTextStr();
  Stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  // Written aside and renamed over the file, so a failure half-way leaves the
  // old contents whole.
  TAtomicFileStream stream(FileName);
  SaveToStream(&stream);
  stream.Commit();
}

// A null source, or one that is not a TStrings, goes to the inherited Assign. The three separator
// characters are copied, but not a TStringList's sorting, case, duplicate or ownership settings,
// so a sorted target orders and filters what it receives by its own.
void TStrings::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TStrings*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;  // clearing first would lose the very strings to copy
  InUpdate(*this, [&] {
    Clear();
    fDelimiter = src->fDelimiter;
    fQuoteChar = src->fQuoteChar;
    fNameValueSeparator = src->fNameValueSeparator;
    AddStrings(src);
  });
}

// --- TStringList -------------------------------------------------------------------

TStringList::~TStringList() {
  // Handlers are cleared first so that nothing run by the objects' destructors can call them.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (fOwnsObjects)
    for (auto& item : fList) delete item.FObject;
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) Error(msg::ListIndexError, Index);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return fCaseSensitive ? CompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

std::string TStringList::Get(int Index) const {
  CheckIndex(Index);
  return fList[static_cast<size_t>(Index)].FString;
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return fList[static_cast<size_t>(Index)].FObject;
}

// Callers must have checked Index. The count is held to the int range that indexes use, and that
// test comes before Changing, so a refused insert sends no notice.
void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
  if (GetCount() == 0x7FFFFFFF) Error(kListCapacityError, GetCount());
  Changing();
  fList.insert(fList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// Duplicates matters only when sorted; otherwise the item goes to the end. An ignored duplicate
// returns the existing index, and AObject is neither stored nor freed. An accepted one is inserted
// at the first match, ahead of its equals.
int TStringList::AddObject(const std::string& S, TObject* AObject) {
  int index = GetCount();
  if (fSorted && Find(S, index)) {
    if (fDuplicates == dupIgnore) return index;
    if (fDuplicates == dupError) Error(kDuplicateString, 0);
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
  if (fSorted) Error(kSortedListError, 0);
  if (Index < 0 || Index > GetCount()) Error(msg::ListIndexError, Index);
  InsertItem(Index, S, AObject);
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  // The pointer is saved before the erase, and the object is freed after it, so its destructor
  // finds the list without the item.
  TObject* obj = fList[static_cast<size_t>(Index)].FObject;
  fList.erase(fList.begin() + Index);
  if (fOwnsObjects) delete obj;
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list sends no notice.
  if (fList.empty()) return;
  Changing();
  std::vector<TStringItem> old;
  // The list is already empty while the owned objects are being freed.
  old.swap(fList);
  if (fOwnsObjects)
    for (auto& item : old) delete item.FObject;
  Changed();
}

// Changes the string in place. The inherited version goes through Delete, which in an owning list
// would free the object that must stay with the item.
void TStringList::Put(int Index, const std::string& S) {
  if (fSorted) Error(kSortedListError, 0);
  CheckIndex(Index);
  Changing();
  fList[static_cast<size_t>(Index)].FString = S;
  Changed();
}

// Allowed on a sorted list, since the order depends on the strings alone.
void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  fList[static_cast<size_t>(Index)].FObject = AObject;
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(fList[static_cast<size_t>(Index1)], fList[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  // Refused before anything moves, so the item is never lost half-way.
  if (fSorted) Error(kSortedListError, 0);
  Changing();
  TStringItem item = std::move(fList[static_cast<size_t>(CurIndex)]);
  fList.erase(fList.begin() + CurIndex);
  fList.insert(fList.begin() + NewIndex, std::move(item));
  Changed();
}

// Needs items in CompareStrings order and does not check for it. Everything before lo sorts below
// S, so when nothing matches lo is the insertion place; an empty list gives 0. With dupAccept a
// match keeps the search going left: for b in a, b, b, c it matches at 1, tries 0, and ends with
// Index 1.
bool TStringList::Find(const std::string& S, int& Index) const {
  int lo = 0, hi = GetCount() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(fList[static_cast<size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Makes lo greater than hi, which ends the loop with Index at this match.
        if (fDuplicates != dupAccept) lo = mid;  // any match will do
      }
    }
  }
  Index = lo;
  return found;
}

int TStringList::IndexOf(const std::string& S) const {
  if (!fSorted) return TStrings::IndexOf(S);
  int index;
  return Find(S, index) ? index : -1;
}

// Does nothing on a sorted list, which keeps CustomSort from breaking the order Find relies on.
// Items move, each string with its object, only after MergeOrder returns, so the indexes given to
// compare stay valid during the sort.
void TStringList::SortBy(const std::function<int(int, int)>& compare) {
  if (fSorted || GetCount() < 2) return;
  Changing();
  std::vector<int> order = MergeOrder(GetCount(), compare);
  std::vector<TStringItem> sorted;
  sorted.reserve(fList.size());
  for (int i : order) sorted.push_back(std::move(fList[static_cast<size_t>(i)]));
  fList.swap(sorted);
  Changed();
}

void TStringList::Sort() {
  SortBy([this](int a, int b) {
    return CompareStrings(fList[static_cast<size_t>(a)].FString, fList[static_cast<size_t>(b)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (!Compare) return;
  SortBy([&](int a, int b) { return Compare(this, a, b); });
}

void TStringList::SetSorted(bool Value) {
  if (Value == fSorted) return;
  // Must run before the flag is set, because SortBy skips a sorted list. Duplicates already
  // present are kept; turning sorting off leaves the items where they are.
  if (Value) Sort();
  fSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == fCaseSensitive) return;
  // Set before sorting so that Sort uses the new comparison. The sorted flag is lowered meanwhile,
  // or SortBy would return at once and leave the list in the old order.
  fCaseSensitive = Value;
  if (fSorted) {
    fSorted = false;
    Sort();
    fSorted = true;
  }
}

}  // namespace plat
