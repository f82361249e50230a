/*
 * Exercises the pointer list, the string list and the abstract string list base through their
 * public calls, comparing whole contents, exact messages and counters. Each test builds its own
 * lists, so the order of the tests does not matter, but the steps within a test build on each
 * other and many expected indexes depend on the edits before them. Contents are copied into a
 * plain vector for comparison, and failing calls run inside a lambda whose exception text is
 * compared. Freed objects are followed by a counter that outlives them. The last part runs the
 * base class over a minimal subclass, so that its defaults are tested apart from the full string
 * list.
 */
#include "platform/core/lists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace plat;

namespace {

// Reads only through Count and Strings of the base class, so it serves TStringList and
// VectorStrings alike.
std::vector<std::string> Items(const TStrings& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
  return v;
}

using Strs = std::vector<std::string>;

// Returns a marker text when nothing is raised, so a call that wrongly succeeds fails the
// comparison. Exceptions not derived from Exception pass through to the test framework.
std::string ListMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

// Counts how many instances are alive, to see what an owning list frees.
struct Tracked : TObject {
  // The counter is held by pointer, so it must outlive every instance, as the destructor still
  // writes to it.
  explicit Tracked(int* alive) : fAlive(alive) { ++*fAlive; }
  ~Tracked() override { --*fAlive; }
  int* fAlive;
};

// Makes a recognizable pointer from a number. It points to no object, so it may be compared and
// cast back but not dereferenced; P(0) is the null pointer.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

// --- TList -------------------------------------------------------------------

TEST(TListTest, EditingAndIndexErrors) {
  TList l;
  EXPECT_EQ(l.Add(P(1)), 0);
  l.Add(P(2));
  l.Add(P(3));
  l.Insert(0, P(0));
  l.Insert(4, P(4));  // at the end is allowed
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.First(), P(0));
  EXPECT_EQ(l.Last(), P(4));
  EXPECT_EQ(l.IndexOf(P(3)), 3);
  EXPECT_EQ(l.IndexOf(P(9)), -1);
  EXPECT_EQ(l.Remove(P(3)), 3);
  EXPECT_EQ(l.Remove(P(3)), -1);
  EXPECT_EQ(l.Extract(P(0)), P(0));
  EXPECT_EQ(l.Extract(P(0)), nullptr);
  // The removals above leave 1 2 4.
  l.Exchange(0, 2);  // 4 2 1
  l.Move(0, 2);      // 2 1 4
  EXPECT_EQ(l.Items(0), P(2));
  EXPECT_EQ(l.Items(1), P(1));
  EXPECT_EQ(l.Items(2), P(4));
  l.SetItems(1, P(7));
  EXPECT_EQ(l.Items(1), P(7));

  EXPECT_EQ(ListMessage([&] { l.Items(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ListMessage([&] { l.Delete(-1); }), "List index out of bounds (-1)");
  // The list holds three items, so 3 would still append and 4 is the first refused index. Exchange
  // and Move need an existing item and already refuse 3.
  EXPECT_THROW(l.Insert(4, nullptr), EListError);
  EXPECT_THROW(l.Exchange(0, 3), EListError);
  EXPECT_THROW(l.Move(0, 3), EListError);
  l.Clear();
  EXPECT_EQ(ListMessage([&] { l.First(); }), "List index out of bounds (0)");
  // On an empty list the last index is Count - 1, hence -1 in the message where First reports 0.
  EXPECT_EQ(ListMessage([&] { l.Last(); }), "List index out of bounds (-1)");
}

TEST(TListTest, CountAndCapacity) {
  TList l;
  l.Add(P(5));
  // Growing the count fills the new places with null; shrinking it drops items from the end.
  l.SetCount(3);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Items(2), nullptr);
  EXPECT_GE(l.Capacity(), 3);
  l.SetCount(1);
  EXPECT_EQ(l.Items(0), P(5));
  EXPECT_THROW(l.SetCount(-1), EListError);
  // One item is still held, so a capacity of 0 would not have room for it.
  EXPECT_EQ(ListMessage([&] { l.SetCapacity(0); }), "List capacity out of bounds (0)");
  EXPECT_THROW(l.SetCapacity(TList::MaxListSize + 1), EListError);
  l.SetCapacity(10);
  EXPECT_EQ(l.Capacity(), 10);
  for (int i = 0; i < 100; ++i) l.Add(P(i));
  EXPECT_GE(l.Capacity(), l.Count());
}

TEST(TListTest, SortIsStableAndSurvivesABadCompare) {
  TList l;
  // Sort on the tens only; the units show the original order.
  for (intptr_t v : {31, 12, 33, 11, 32, 13}) l.Add(P(v));
  // 31, 33 and 32 all compare as 3 and must stay in that order behind 12, 11 and 13, which compare
  // as 1.
  l.Sort([](void* a, void* b) {
    return static_cast<int>(reinterpret_cast<intptr_t>(a) / 10 - reinterpret_cast<intptr_t>(b) / 10);
  });
  std::vector<intptr_t> got;
  for (int i = 0; i < l.Count(); ++i) got.push_back(reinterpret_cast<intptr_t>(l.Items(i)));
  EXPECT_EQ(got, (std::vector<intptr_t>{12, 11, 13, 31, 33, 32}));

  // A compare that is no order at all still leaves a permutation.
  TList m;
  // The stored values 0 to 256 double as indexes into the flags below, so an item lost or
  // overwritten by a duplicate leaves a flag unset.
  for (int i = 0; i < 257; ++i) m.Add(P(i));
  // Answers -1, 0 or 1 at random. An algorithm that trusts the order, such as std::sort, has
  // undefined behavior with a compare like this.
  m.Sort([](void*, void*) { return (std::rand() % 3) - 1; });
  std::vector<bool> seen(257, false);
  for (int i = 0; i < m.Count(); ++i) seen[static_cast<size_t>(reinterpret_cast<intptr_t>(m.Items(i)))] = true;
  for (bool s : seen) EXPECT_TRUE(s);
}

// --- TStringList -------------------------------------------------------------------

TEST(TStringListTest, IndexOfIsCaseInsensitiveByDefault) {
  TStringList l;
  l.SetText("Alpha\nbeta\nÉcole\nGamma\n");
  struct Case {
    const char* find;
    int insensitive, sensitive;
  };
  // "école" must find "École", so case folding goes beyond ASCII, while "gamma " is missed because
  // a trailing blank counts.
  const Case cases[] = {
      {"alpha", 0, -1}, {"Alpha", 0, 0},    {"BETA", 1, -1}, {"école", 2, -1},
      {"École", 2, 2},  {"gamma ", -1, -1}, {"", -1, -1},    {"delta", -1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(l.IndexOf(c.find), c.insensitive) << c.find;
  l.SetCaseSensitive(true);
  for (const auto& c : cases) EXPECT_EQ(l.IndexOf(c.find), c.sensitive) << c.find;
  // Sorted lists search by bisection with the same rule.
  l.SetCaseSensitive(false);
  l.SetSorted(true);
  // Sorting has moved the lines, so the indexes in the table no longer apply and only found or not
  // found is compared.
  for (const auto& c : cases) EXPECT_EQ(l.IndexOf(c.find) >= 0, c.insensitive >= 0) << c.find;
}

TEST(TStringListTest, SortedAddAndDuplicates) {
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"pear", "Apple", "fig", "apple"}) l.Add(s);  // dupIgnore
  EXPECT_EQ(Items(l), (Strs{"Apple", "fig", "pear"}));
  EXPECT_EQ(l.Add("APPLE"), 0);  // ignored: the index of the one present
  EXPECT_EQ(l.Count(), 3);

  int index = -1;
  EXPECT_TRUE(l.Find("FIG", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(l.Find("grape", index));
  EXPECT_EQ(index, 2);  // where it would go

  l.SetDuplicates(dupAccept);
  // Equal strings enter in front of those present: "Fig", added last, ends up before both "fig".
  l.Add("fig");
  l.Add("Fig");
  EXPECT_EQ(Items(l), (Strs{"Apple", "Fig", "fig", "fig", "pear"}));
  EXPECT_TRUE(l.Find("fig", index));
  EXPECT_EQ(index, 1);  // the first of equal strings

  // Applies to later additions only; the equal strings already in the list stay, as the count of 5
  // below shows.
  l.SetDuplicates(dupError);
  EXPECT_EQ(ListMessage([&] { l.Add("PEAR"); }), "String list does not allow duplicates");
  EXPECT_EQ(ListMessage([&] { l.Insert(0, "x"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ListMessage([&] { l.SetStrings(0, "x"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ListMessage([&] { l.Move(0, 1); }), "Operation not allowed on sorted list");
  EXPECT_EQ(l.Count(), 5);  // a refused Move loses nothing
  EXPECT_EQ(ListMessage([&] { l.Strings(5); }), "List index out of bounds (5)");
  EXPECT_THROW(l.Delete(5), EStringListError);
}

TEST(TStringListTest, SortAndCustomSort) {
  TStringList l;
  l.SetText("b\nA\nc\na\n");
  l.Sort();
  EXPECT_EQ(Items(l), (Strs{"A", "a", "b", "c"}));  // stable among equals
  l.SetText("ccc\na\nbb\n");
  // The compare receives two indexes, not strings, and looks the lines up in the list itself.
  // "ccc" against "a" gives 3 - 1 = 2, so "ccc" goes later.
  l.CustomSort([](TStringList* list, int a, int b) {
    return static_cast<int>(list->Strings(a).size()) - static_cast<int>(list->Strings(b).size());
  });
  EXPECT_EQ(Items(l), (Strs{"a", "bb", "ccc"}));

  // Changing case sensitivity re-sorts a sorted list.
  l.SetText("b\nB\na\n");
  l.SetSorted(true);
  l.SetCaseSensitive(true);
  EXPECT_EQ(Items(l), (Strs{"B", "a", "b"}));
}

TEST(TStringListTest, CommaTextWriting) {
  struct Case {
    Strs items;
    std::string text;
  };
  // A blank, tab, comma or quote makes an item quoted, and inner quotes are doubled. An empty item
  // stays bare among others, but alone it is written as a quoted pair, since an empty text means
  // no items.
  const std::vector<Case> cases = {
      {{"a", "b c", "d\"e", ""}, "a,\"b c\",\"d\"\"e\","},
      {{""}, "\"\""},
      {{}, ""},
      {{"x,y", "tab\there", "é"}, "\"x,y\",\"tab\there\",é"},
  };
  for (const auto& c : cases) {
    TStringList l;
    for (const auto& s : c.items) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(l.CommaText());
    EXPECT_EQ(Items(back), c.items) << c.text;
  }
}

TEST(TStringListTest, CommaTextReading) {
  struct Case {
    std::string text;
    Strs items;
  };
  // A comma at the end opens one more empty item, so "," gives two. A closing quote ends its item
  // even without a separator, and a missing one lets the item run to the end. The explicit length
  // 7 keeps the NUL and what follows it in the input.
  const std::vector<Case> cases = {
      {"a, b ,\"c \"\"q\"\" d\",,e,", {"a", "b", "c \"q\" d", "", "e", ""}},
      {"a b", {"a", "b"}},  // blanks separate too
      {"\"unterminated", {"unterminated"}},
      {"  ", {}},
      {"\"ab\"cd", {"ab", "cd"}},
      {std::string("a,b\0c,d", 7), {"a", "b"}},  // the text ends at NUL
      {",", {"", ""}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCommaText(c.text);
    EXPECT_EQ(Items(l), c.items) << c.text;
  }

  TStringList l;
  l.SetDelimiter(';');
  l.SetQuoteChar('\'');
  l.SetDelimitedText("'x;y';z;'it''s'");
  EXPECT_EQ(Items(l), (Strs{"x;y", "z", "it's"}));
  EXPECT_EQ(l.DelimitedText(), "'x;y';z;'it''s'");
  // Neither ';' nor the single quote is special here, so nothing needs quoting.
  EXPECT_EQ(l.CommaText(), "x;y,z,it's");  // CommaText keeps ',' and '"'
}

TEST(TStringListTest, NamesAndValues) {
  TStringList l;
  // The first separator splits a line, so the value of "url" keeps its second '='. A line without
  // a separator has neither name nor value, while "=empty" has a value under an empty name.
  l.SetText("Name=Bob\nAGE=42\nnoequals\n=empty\nurl=a=b\n");
  EXPECT_EQ(l.Values("name"), "Bob");
  EXPECT_EQ(l.Values("age"), "42");
  EXPECT_EQ(l.Values("url"), "a=b");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.Values("noequals"), "");
  EXPECT_EQ(l.Names(0), "Name");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.ValueFromIndex(3), "empty");
  // Unlike Strings, an index out of range gives an empty value instead of raising.
  EXPECT_EQ(l.ValueFromIndex(-1), "");
  EXPECT_EQ(l.IndexOfName("NAME"), 0);
  EXPECT_EQ(l.IndexOfName("noequals"), -1);

  // Found without regard to case, but the line is rewritten with the name as given here: "AGE=42"
  // becomes "Age=43".
  l.SetValues("Age", "43");
  EXPECT_EQ(l.Strings(1), "Age=43");
  l.SetValues("new", "v");
  EXPECT_EQ(l.Strings(l.Count() - 1), "new=v");
  // An empty value deletes the line, so "Age=43" moves up to index 0 for the step below.
  l.SetValues("name", "");
  EXPECT_EQ(l.IndexOfName("name"), -1);
  l.SetValueFromIndex(0, "44");
  EXPECT_EQ(l.Strings(0), "Age=44");

  l.SetNameValueSeparator(':');
  l.Add("key:val");
  EXPECT_EQ(l.Values("KEY"), "val");
}

TEST(TStringListTest, TextLineBreaks) {
  TStringList l;
  // CR LF, a lone CR and LF each end one line. Writing uses LF and ends the last line too, so "d"
  // gains a break.
  l.SetText("a\r\nb\rc\n\nd");
  EXPECT_EQ(Items(l), (Strs{"a", "b", "c", "", "d"}));
  EXPECT_EQ(l.Text(), "a\nb\nc\n\nd\n");
  l.SetText("x\n");
  EXPECT_EQ(Items(l), (Strs{"x"}));
  l.SetText("\n");
  EXPECT_EQ(Items(l), (Strs{""}));
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Text(), "");
}

TEST(TStringListTest, StreamsAndFiles) {
  TStringList l;
  {
    TMemoryStream m;
    // Starts with the UTF-8 byte order mark, which must not end up in the first item.
    const std::string bytes = "\xEF\xBB\xBFz\xC3\xA9ro\r\nline2";
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m.SetPosition(0);
    l.LoadFromStream(&m);
    EXPECT_EQ(Items(l), (Strs{"zéro", "line2"}));
  }
  {
    // Not UTF-8: read as Windows-1252.
    TMemoryStream m;
    // The literal is split because a hex escape takes every hex digit that follows, so the '5'
    // would become part of \x80.
    const std::string bytes =
        "caf\xE9\r\n\x80"
        "5";
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m.SetPosition(0);
    l.LoadFromStream(&m);
    EXPECT_EQ(Items(l), (Strs{"café", "€5"}));
  }
  {
    // Reading starts at the stream's position.
    TMemoryStream m;
    l.SaveToStream(&m);
    // 5 + 1 bytes for "café" and its break, 3 + 1 + 1 for "€5" and its break; no byte order mark
    // is written.
    EXPECT_EQ(m.Size(), 11);  // "café\n€5\n" in UTF-8
    m.SetPosition(5);         // past "café" -> "\n€5\n"
    TStringList tail;
    tail.LoadFromStream(&m);
    EXPECT_EQ(Items(tail), (Strs{"", "€5"}));
  }
  // The process id keeps runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("core_text_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "list.txt").string();
  l.SaveToFile(file);
  TStringList back;
  back.LoadFromFile(file);
  EXPECT_EQ(Items(back), Items(l));
  // Replacing with a shorter text leaves nothing of the longer one behind.
  back.SetText("x");
  back.SaveToFile(file);
  l.LoadFromFile(file);
  EXPECT_EQ(Items(l), (Strs{"x"}));
  EXPECT_EQ(std::filesystem::file_size(file), 2u);
  EXPECT_THROW(back.SaveToFile((dir / "missing" / "list.txt").string()), EFCreateError);
  std::filesystem::remove_all(dir);
  // The folder was removed just above, so the file can no longer be opened.
  EXPECT_THROW(back.LoadFromFile(file), EFOpenError);
}

TEST(TStringListTest, OwnedObjectsAreFreedExactlyOnce) {
  int alive = 0;
  {
    TStringList l(true);
    for (int i = 0; i < 4; ++i) l.AddObject("s" + std::to_string(i), new Tracked(&alive));
    EXPECT_EQ(alive, 4);
    TObject* moved = l.Objects(0);
    // s0 s1 s2 s3 becomes s1 s2 s3 s0, the exchange gives s2 s1 s3 s0, and deleting s2 leaves the
    // moved object at index 2.
    l.Move(0, 3);  // moving keeps the object alive
    EXPECT_EQ(alive, 4);
    EXPECT_EQ(l.Objects(3), moved);
    l.Exchange(0, 1);
    l.Delete(0);
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(l.IndexOfObject(moved), 2);
    l.Clear();
    EXPECT_EQ(alive, 0);
    l.AddObject("x", new Tracked(&alive));
  }
  EXPECT_EQ(alive, 0);  // the destructor frees the rest

  // A list that does not own its objects leaves them alone.
  Tracked kept(&alive);
  {
    TStringList l;
    // This object lives on the stack, so a list that deleted it would corrupt memory; the count of
    // 1 below is this object.
    l.AddObject("k", &kept);
    l.Delete(0);
  }
  EXPECT_EQ(alive, 1);
}

TEST(TStringListTest, AssignCopiesAndSelfAssignKeeps) {
  TStringList a;
  a.SetText("x\ny\n");
  a.SetDelimiter(';');
  TStringList b;
  b.Add("old");
  b.Assign(&a);
  EXPECT_EQ(Items(b), (Strs{"x", "y"}));
  EXPECT_EQ(b.Delimiter(), ';');
  b.Assign(&b);  // clearing first would lose everything
  EXPECT_EQ(Items(b), (Strs{"x", "y"}));
  // The source grows while it is read, so a loop that asked for its current count each time would
  // never end.
  b.AddStrings(&b);
  EXPECT_EQ(Items(b), (Strs{"x", "y", "x", "y"}));

  TPersistent other;
  EXPECT_THROW(b.Assign(&other), EConvertError);
}

TEST(TStringListTest, ChangeEventsAndUpdateBrackets) {
  TStringList l;
  int changing = 0, changed = 0;
  l.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    ++changing;
  };
  l.OnChange = [&](TObject*) { ++changed; };
  l.Add("a");
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.EndUpdate();
  // The inner bracket has closed, but the outer one still holds the report back.
  EXPECT_EQ(changed, 1);
  l.EndUpdate();  // the outermost bracket reports once
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  l.EndUpdate();  // unbalanced: ignored
  // The count must not drop below zero, or the next BeginUpdate would not open a bracket.
  EXPECT_EQ(l.UpdateCount(), 0);
  l.SetText("p\nq\n");  // one change for the whole text
  EXPECT_EQ(changed, 3);
  l.Clear();
  l.Clear();  // clearing an empty list changes nothing
  EXPECT_EQ(changed, 4);
}

// --- TStrings over storage of a subclass ---------------------------------------------

namespace {

// The least a subclass supplies: strings only, no objects (as a list box's
// items might). Everything else comes from TStrings.
class VectorStrings : public TStrings {
 public:
  // The only way items enter the storage, so whatever the base class adds has to arrive here. An
  // index equal to the count appends.
  void Insert(int Index, const std::string& S) override {
    if (Index < 0 || Index > GetCount()) Error("List index out of bounds (%d)", Index);
    fItems.insert(fItems.begin() + Index, S);
  }
  void Delete(int Index) override {
    Check(Index);
    fItems.erase(fItems.begin() + Index);
  }
  void Clear() override { fItems.clear(); }
  // Counts the times updating was switched on; switching it off adds nothing.
  int updates = 0;

 protected:
  std::string Get(int Index) const override {
    Check(Index);
    return fItems[static_cast<size_t>(Index)];
  }
  int GetCount() const override { return static_cast<int>(fItems.size()); }
  void SetUpdateState(bool Updating) override { updates += Updating ? 1 : 0; }

 private:
  // Stricter than the test in Insert: an index equal to the count names no item. The callers go on
  // to use the index, so they rely on Error raising.
  void Check(int Index) const {
    if (Index < 0 || Index >= GetCount()) Error("List index out of bounds (%d)", Index);
  }
  std::vector<std::string> fItems;
};

}  // namespace

TEST(TStringsBase, DefaultsWorkOverMinimalStorage) {
  VectorStrings v;
  v.SetCommaText("a=1,b=2,c");
  v.SetValues("B", "20");  // replaces the line (name as given) through the default Put
  // From a=1, B=20, c the exchange gives c, B=20, a=1, and the move then puts "c" second.
  v.Exchange(0, 2);
  v.Move(0, 1);
  EXPECT_EQ(Items(v), (Strs{"B=20", "c", "a=1"}));
  EXPECT_EQ(v.IndexOf("C"), 1);
  EXPECT_EQ(v.Objects(0), nullptr);
  EXPECT_EQ(v.Text(), "B=20\nc\na=1\n");
  EXPECT_THROW(v.Move(0, 3), EStringListError);
  EXPECT_GE(v.updates, 1);

  TStringList copy;
  // Copies in both directions between the two classes, so neither side can depend on the other's
  // storage.
  copy.Assign(&v);
  EXPECT_EQ(Items(copy), Items(v));
  VectorStrings back;
  back.Assign(&copy);
  EXPECT_EQ(Items(back), Items(v));
}
