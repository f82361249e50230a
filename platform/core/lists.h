// The platform's general containers: TList (a list of untyped pointers) and
// TStrings / TStringList (a list of strings, each with an optional object).
//
// Indexes are 0-based ints. A bad index raises EListError (TList) or
// EStringListError (string lists) with "List index out of bounds (<index>)".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/object.h"

namespace plat {

class TStream;

// --- TList -------------------------------------------------------------------

// Returns < 0, 0 or > 0 as Item1 sorts before, with or after Item2.
using TListSortCompare = std::function<int(void* Item1, void* Item2)>;

class TList : public TObject {
 public:
  TList() = default;

  int Add(void* Item);
  void Insert(int Index, void* Item);
  void Delete(int Index);
  // Removes the first occurrence of Item; returns its former index or -1.
  int Remove(void* Item);
  // Removes the first occurrence of Item and returns it, or nullptr when absent.
  void* Extract(void* Item);
  int IndexOf(void* Item) const;
  void Clear();
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  // Stable merge sort; an inconsistent Compare gives some order, never harm.
  void Sort(const TListSortCompare& Compare);

  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  void* Items(int Index) const;
  void SetItems(int Index, void* Item);
  int Count() const { return static_cast<int>(fItems.size()); }
  // Growing fills with nullptr; shrinking drops the last items.
  void SetCount(int NewCount);
  int Capacity() const { return fCapacity; }
  // Raises EListError "List capacity out of bounds (<n>)" below Count or
  // above MaxListSize.
  void SetCapacity(int NewCapacity);

  static constexpr int MaxListSize = 0x7FFFFFFF / 16;

 private:
  void CheckIndex(int Index) const;
  void Grow();
  std::vector<void*> fItems;
  int fCapacity = 0;
};

// --- TStrings ------------------------------------------------------------------

// The abstract list of strings. A subclass supplies storage (Get, GetCount,
// Insert, Delete, Clear and, when it keeps objects, GetObject/PutObject); the
// text forms, name=value access, streaming and Assign are built on those.
class TStrings : public TPersistent {
 public:
  // Adds S at the end (a sorted list puts it in order); returns its index.
  virtual int Add(const std::string& S);
  virtual int AddObject(const std::string& S, TObject* AObject);
  void AddStrings(TStrings* Strings);
  virtual void Insert(int Index, const std::string& S) = 0;
  virtual void InsertObject(int Index, const std::string& S, TObject* AObject);
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int Index1, int Index2);
  virtual void Move(int CurIndex, int NewIndex);

  // Index of the first string equal to S under CompareStrings, or -1.
  virtual int IndexOf(const std::string& S) const;
  // Index of the first "name=value" line whose name equals Name, or -1.
  virtual int IndexOfName(const std::string& Name) const;
  int IndexOfObject(TObject* AObject) const;

  std::string Strings(int Index) const { return Get(Index); }
  void SetStrings(int Index, const std::string& S) { Put(Index, S); }
  TObject* Objects(int Index) const { return GetObject(Index); }
  void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }
  int Count() const { return GetCount(); }

  // Every string followed by "\n". Setting splits at "\r\n", "\n" or "\r"; a
  // last line without a break counts, a final break adds no empty line.
  std::string Text() const { return GetTextStr(); }
  void SetText(const std::string& Value) { SetTextStr(Value); }

  // The strings joined by Delimiter; a string holding a blank, a control
  // character, QuoteChar or Delimiter is quoted (quotes doubled). A list of one
  // empty string gives two quote characters. Setting clears the list, then
  // takes items separated by Delimiter or by blanks, a quoted item running to
  // its closing quote; a delimiter at the very end adds an empty item, and a
  // NUL character ends the text.
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& Value);
  // DelimitedText with ',' and '"' whatever Delimiter and QuoteChar are.
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);
  char Delimiter() const { return fDelimiter; }
  void SetDelimiter(char C) { fDelimiter = C; }
  char QuoteChar() const { return fQuoteChar; }
  void SetQuoteChar(char C) { fQuoteChar = C; }

  // Name=value lines. Names(i) is the text before the first separator ("" when
  // there is none); Values(Name) is the text after it for the first line with
  // that name ("" when absent). Setting a value of "" deletes the line;
  // setting one for a new name adds a line.
  std::string Names(int Index) const;
  std::string Values(const std::string& Name) const;
  void SetValues(const std::string& Name, const std::string& Value);
  std::string ValueFromIndex(int Index) const;
  void SetValueFromIndex(int Index, const std::string& Value);
  char NameValueSeparator() const { return fNameValueSeparator; }
  void SetNameValueSeparator(char C) { fNameValueSeparator = C; }

  // UTF-8 text; reading skips a UTF-8 byte-order mark, and text that is not
  // valid UTF-8 is read as the default 8-bit code page (Windows-1252).
  // Writing gives UTF-8 without a mark, every line ended by "\n"; SaveToFile
  // writes a temporary file beside the target and renames it over the target.
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  // Copies the strings and objects of another TStrings (objects are shared,
  // not copied: an owning list must not be given another list's objects).
  void Assign(TPersistent* Source) override;

  // Nesting update brackets: the list tells its subclass (and TStringList
  // its OnChanging/OnChange handlers) once, at the outermost pair.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return fUpdateCount; }

 protected:
  virtual std::string Get(int Index) const = 0;
  virtual int GetCount() const = 0;
  virtual TObject* GetObject(int Index) const;
  // The default replaces by Delete and InsertObject, keeping the object.
  virtual void Put(int Index, const std::string& S);
  virtual void PutObject(int Index, TObject* AObject);
  virtual std::string GetTextStr() const;
  virtual void SetTextStr(const std::string& Value);
  virtual void SetUpdateState(bool Updating);
  // Case-insensitive by default (AnsiCompareText).
  virtual int CompareStrings(const std::string& S1, const std::string& S2) const;
  [[noreturn]] void Error(const char* Msg, int Data) const;

 private:
  std::string DelimitedTextWith(char delimiter, char quote) const;
  void SetDelimitedTextWith(const std::string& value, char delimiter, char quote);

  char fDelimiter = ',';
  char fQuoteChar = '"';
  char fNameValueSeparator = '=';
  int fUpdateCount = 0;
};

// --- TStringList -------------------------------------------------------------------

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList;
// Returns < 0, 0 or > 0 as the string at Index1 sorts before, with or after
// the one at Index2.
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

class TStringList : public TStrings {
 public:
  explicit TStringList(bool OwnsObjects = false) : fOwnsObjects(OwnsObjects) {}
  ~TStringList() override;

  // On a sorted list Add finds the place; a duplicate is ignored (returning
  // the index of the one present), accepted, or refused with EStringListError
  // "String list does not allow duplicates", as Duplicates says.
  int Add(const std::string& S) override;
  int AddObject(const std::string& S, TObject* AObject) override;
  // Insert and replacing a string raise EStringListError "Operation not
  // allowed on sorted list" when Sorted.
  void Insert(int Index, const std::string& S) override;
  void InsertObject(int Index, const std::string& S, TObject* AObject) override;
  void Delete(int Index) override;
  void Clear() override;
  void Exchange(int Index1, int Index2) override;
  // Moves the item with its object (an owned object is not freed on the way).
  void Move(int CurIndex, int NewIndex) override;
  int IndexOf(const std::string& S) const override;

  // Binary search of a sorted list: true and the index of the first match, or
  // false and the index where S would go.
  virtual bool Find(const std::string& S, int& Index) const;
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const { return fSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(TDuplicates Value) { fDuplicates = Value; }
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // An owning list frees an item's object when the item is deleted or the
  // list is cleared or freed. Replacing an object (SetObjects) does not free
  // the old one.
  bool OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(bool Value) { fOwnsObjects = Value; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  std::string Get(int Index) const override;
  int GetCount() const override { return static_cast<int>(fList.size()); }
  TObject* GetObject(int Index) const override;
  void Put(int Index, const std::string& S) override;
  void PutObject(int Index, TObject* AObject) override;
  void SetUpdateState(bool Updating) override;
  int CompareStrings(const std::string& S1, const std::string& S2) const override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct TStringItem {
    std::string FString;
    TObject* FObject = nullptr;
  };
  void CheckIndex(int Index) const;
  void InsertItem(int Index, const std::string& S, TObject* AObject);
  void SortBy(const std::function<int(int, int)>& compare);

  std::vector<TStringItem> fList;
  bool fSorted = false;
  TDuplicates fDuplicates = dupIgnore;
  bool fCaseSensitive = false;
  bool fOwnsObjects = false;
};

}  // namespace plat
