// The PDF object model the PDF writer assembles a document from: the object
// classes (reference, number, Boolean, string, name, array, dictionary,
// stream), the object list of a document (an object's Index is its position
// in the list plus 1, so the first object, the catalog, is object 1) and the
// routines that add the catalog, the page tree and pages, and write the file
// header, the numbered objects, the cross-reference table and the trailer.
//
// Writing is deterministic: the same objects give the same bytes. Every
// line ends with a single line feed; cross-reference entries are exactly 20
// bytes and hold the offset of their object's "n 0 obj" line.
//
// Ownership: an array or dictionary owns its items (each freed with it
// unless its DontFree is set, for an item that also belongs elsewhere); a
// stream owns its dictionary, its data and its cache file; the object list
// owns the document's numbered objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/streams.h"

namespace ie {
using namespace plat;

class TIEPDFObject {
 public:
  TIEPDFObject() = default;
  virtual ~TIEPDFObject() = default;
  TIEPDFObject(const TIEPDFObject&) = delete;
  TIEPDFObject& operator=(const TIEPDFObject&) = delete;
  // Writes the object's text at the stream's position, which it first keeps
  // in Position.
  virtual void Write(TStream* Stream) = 0;

  int32_t Index = 0;      // the object number once added to a document
  int64_t Position = 0;   // the offset of the last write
  bool DontFree = false;  // a container holding it does not free it
};

// Frees an item of a container unless its DontFree is set.
struct TIEPDFItemFree {
  void operator()(TIEPDFObject* Object) const {
    if (Object && !Object->DontFree) delete Object;
  }
};
using TIEPDFItem = std::unique_ptr<TIEPDFObject, TIEPDFItemFree>;

// "5 0 R"
class TIEPDFRefObject : public TIEPDFObject {
 public:
  TIEPDFRefObject(int32_t ObjNumber, int32_t GenNumber) : ObjectNumber(ObjNumber), GenerationNumber(GenNumber) {}
  void Write(TStream* Stream) override;
  int32_t ObjectNumber;
  int32_t GenerationNumber;
};

// Up to 15 significant digits, "." as the separator, no trailing zeros:
// 612 as "612", 0.5 as "0.5".
class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double vv) : Value(vv) {}
  void Write(TStream* Stream) override;
  double Value;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool vv) : Value(vv) {}
  void Write(TStream* Stream) override;
  bool Value;
};

// "(" text ")" with backspace, tab, line feed, form feed, carriage return,
// parentheses and backslash escaped by a backslash.
class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string vv) : Value(std::move(vv)) {}
  void Write(TStream* Stream) override;
  std::string Value;  // 8-bit text
};

// "/" and the name: bytes 33..126 as they are, except "#" and the
// delimiters ( ) < > [ ] { } / %, which like every other byte are written
// as "#" and two upper-case hexadecimal digits (so any value gives a valid
// name).
class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string vv) : Value(std::move(vv)) {}
  void Write(TStream* Stream) override;
  std::string Value;  // without the slash
};

// "[" then each item followed by one blank, then "]".
class TIEPDFArrayObject : public TIEPDFObject {
 public:
  TIEPDFArrayObject() = default;
  void Write(TStream* Stream) override;
  // Takes ownership (subject to the item's DontFree); returns the item.
  TIEPDFObject* Add(TIEPDFObject* Item);
  std::vector<TIEPDFItem> Items;
};

// "<< " then per entry "/" key " " value and a line feed, then ">>"; the
// entries in the order they were added.
class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  TIEPDFDictionaryObject() = default;
  void Write(TStream* Stream) override;
  // Appends an entry (keys are written as they are); takes ownership of
  // Value (subject to its DontFree). Returns Value.
  TIEPDFObject* Add(const std::string& Key, TIEPDFObject* Value);
  // Inserts an entry at Position (0 first).
  TIEPDFObject* Insert(size_t Position, const std::string& Key, TIEPDFObject* Value);
  // Replaces the value of Key (the old value is freed) or appends the entry.
  TIEPDFObject* Put(const std::string& Key, TIEPDFObject* Value);
  // The value of Key, or nullptr.
  TIEPDFObject* Find(const std::string& Key) const;
  std::vector<std::pair<std::string, TIEPDFItem>> items;
};

// Its dictionary (holding "Length" from creation), a line feed, "stream", a
// line feed, the bytes, a line feed, "endstream". The Length entry is
// replaced by the data's length when the stream is written.
class TIEPDFStreamObject : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  // A copy of CopyLength bytes at CopyData.
  TIEPDFStreamObject(const void* CopyData, int64_t CopyLength);
  ~TIEPDFStreamObject() override;
  static std::unique_ptr<TIEPDFStreamObject> CreateCopy(const void* CopyData, int64_t CopyLength) {
    return std::make_unique<TIEPDFStreamObject>(CopyData, CopyLength);
  }
  void Write(TStream* Stream) override;
  // Moves the data to a delete-on-close temporary file (prefix "ietemp", in
  // the library's temporary folder) and frees the memory; length stays.
  void FlushToCache();

  std::vector<uint8_t> data;  // empty once flushed
  int64_t length = 0;
  std::unique_ptr<TIEPDFDictionaryObject> dict;
  std::unique_ptr<TStream> cache;
};

// The numbered objects of one document, in number order; owns them.
class TIEPDFObjectList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TIEPDFObject* operator[](int32_t i) const { return fItems[static_cast<size_t>(i)].get(); }
  // Appends Object and sets its Index to the new count. Returns it.
  TIEPDFObject* Add(std::unique_ptr<TIEPDFObject> Object);

 private:
  std::vector<std::unique_ptr<TIEPDFObject>> fItems;
};

// The page dictionaries of a document (owned by its object list).
using TIEPDFPageList = std::vector<TIEPDFDictionaryObject*>;

// Appends Object to ObjectList with Index = the new count; returns it.
template <class T>
T* IEPDFAddObject(TIEPDFObjectList& ObjectList, std::unique_ptr<T> Object) {
  T* p = Object.get();
  ObjectList.Add(std::move(Object));
  return p;
}

// "%PDF-1.4" and a comment line of "%" and the bytes C8 D2 F0 FE.
void IEPDFWriteHeader(TStream* Stream);
// Every object in list order as "n 0 obj", its text, "endobj"; each
// object's Position ends as the offset of its first line.
void IEPDFWriteObjects(TStream* Stream, const TIEPDFObjectList& ObjectList);
// The cross-reference table (the free entry, then one 20-byte entry per
// object), the trailer naming object 1 as the root and InfoDictionary as the
// information dictionary, "startxref" and "%%EOF". Raises EWriteError when
// an offset needs more than the entry's 10 digits.
void IEPDFWriteXRefAndTrailer(TStream* Stream, const TIEPDFObjectList& ObjectList,
                              const TIEPDFDictionaryObject* InfoDictionary);
// The catalog {Type: Catalog}, added to the list.
TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& ObjectList);
// The page tree over PageList: added to the list first, with Type, Kids (a
// reference to each page, which gets Parent) and Count; the catalog (object
// 1) gets Pages.
TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& ObjectList, TIEPDFPageList& PageList);
// A page {Type: Page, Resources (a reference, when given), MediaBox (taken
// over), Contents: a reference to ContentsObjectNumber}, added to the list
// and to PageList.
TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& ObjectList, TIEPDFPageList& PageList,
                                        const TIEPDFObject* Resources, std::unique_ptr<TIEPDFArrayObject> MediaBox,
                                        int32_t ContentsObjectNumber);

}  // namespace ie
