// The PDF object model: object text, the document-level writers and the
// catalog, page tree and page helpers.
#include "imaging/io/pdfobjects.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "imaging/model/filebuffer.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/strutils.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

void PutText(TStream* Stream, const std::string& Text) {
  Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

// A PDF number: the general text with "." when that has no exponent (PDF
// has no exponent syntax), else fixed notation with the same 15 significant
// digits, trailing zeros dropped.
std::string NumberText(double Value) {
  // PDF has no notation for infinity or NaN, so both become 0 and the file stays parseable.
  if (!std::isfinite(Value)) return "0";
  std::string s = IEFloatToStrA(Value);
  if (s.find_first_of("eE") == std::string::npos) return s;
  const int magnitude = Value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(Value))));
  // Places are counted so that 15 significant digits remain: 1.5e-7 has magnitude -7, giving 21
  // decimals, and after trimming reads 0.00000015. From magnitude 14 up no decimals are asked for.
  const int decimals = std::max(0, 14 - magnitude);
  // to_chars writes the C notation whatever the C library's locale (a
  // decimal comma would be no PDF number).
  char buf[400];
  // 400 characters hold any double here: the largest has 309 integer digits, and the smallest
  // about 340 characters with its decimals.
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "0";
  s.assign(buf, r.ptr);
  // Zeros are dropped only behind a decimal point; without this test 1e20, written as an integer,
  // would shrink to 1.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

// strchr also matches the string's terminating zero, so without the second test a zero byte would
// count as a delimiter.
bool NameDelimiter(uint8_t c) { return std::strchr("#()<>[]{}/%", c) != nullptr && c != 0; }

}  // namespace

void TIEPDFRefObject::Write(TStream* Stream) {
  Position = Stream->Position();
  PutText(Stream, std::to_string(ObjectNumber) + " " + std::to_string(GenerationNumber) + " R");
}

void TIEPDFNumericObject::Write(TStream* Stream) {
  Position = Stream->Position();
  PutText(Stream, NumberText(Value));
}

void TIEPDFBooleanObject::Write(TStream* Stream) {
  Position = Stream->Position();
  PutText(Stream, Value ? "true" : "false");
}

// Both parentheses are escaped even when balanced, so no nesting has to be tracked: a(b is written
// as (a\(b). A raw carriage return would be read back as a line feed, hence its escape; bytes not
// listed go out unchanged.
void TIEPDFStringObject::Write(TStream* Stream) {
  Position = Stream->Position();
  std::string s = "(";
  for (char c : Value) {
    switch (c) {
      case '\b': s += "\\b"; break;
      case '\t': s += "\\t"; break;
      case '\n': s += "\\n"; break;
      case '\f': s += "\\f"; break;
      case '\r': s += "\\r"; break;
      case '(': s += "\\("; break;
      case ')': s += "\\)"; break;
      case '\\': s += "\\\\"; break;
      default: s += c;
    }
  }
  s += ')';
  PutText(Stream, s);
}

void TIEPDFNameObject::Write(TStream* Stream) {
  Position = Stream->Position();
  std::string s = "/";
  for (char ch : Value) {
    // The unsigned cast keeps bytes above 127 from turning negative, both in the range test and in
    // the hex text. A space gives #20, and # itself is escaped because it starts such an escape.
    const auto c = static_cast<uint8_t>(ch);
    if (c >= 33 && c <= 126 && !NameDelimiter(c))
      s += ch;
    else
      s += "#" + IEIntToHexA(c, 2);
  }
  PutText(Stream, s);
}

TIEPDFObject* TIEPDFArrayObject::Add(TIEPDFObject* Item) {
  Items.emplace_back(Item);
  return Item;
}

void TIEPDFArrayObject::Write(TStream* Stream) {
  Position = Stream->Position();
  PutText(Stream, "[");
  for (const TIEPDFItem& item : Items) {
    item->Write(Stream);
    PutText(Stream, " ");
  }
  PutText(Stream, "]");
}

// Appends without looking for Key, so adding a key twice writes it twice while Find sees only the
// first. Use Put where the key may exist.
TIEPDFObject* TIEPDFDictionaryObject::Add(const std::string& Key, TIEPDFObject* Value) {
  items.emplace_back(Key, TIEPDFItem(Value));
  return Value;
}

// A Position past the end appends. The parameter hides the object's own Position, the stream
// offset set by Write.
TIEPDFObject* TIEPDFDictionaryObject::Insert(size_t Position, const std::string& Key, TIEPDFObject* Value) {
  if (Position > items.size()) Position = items.size();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(Position), {Key, TIEPDFItem(Value)});
  return Value;
}

// Replaces the value in place, so the key keeps its rank in the output; an absent key is appended.
TIEPDFObject* TIEPDFDictionaryObject::Put(const std::string& Key, TIEPDFObject* Value) {
  for (auto& [key, value] : items)
    if (key == Key) {
      value.reset(Value);
      return Value;
    }
  return Add(Key, Value);
}

TIEPDFObject* TIEPDFDictionaryObject::Find(const std::string& Key) const {
  for (const auto& [key, value] : items)
    if (key == Key) return value.get();
  return nullptr;
}

void TIEPDFDictionaryObject::Write(TStream* Stream) {
  Position = Stream->Position();
  PutText(Stream, "<< ");
  for (const auto& [key, value] : items) {
    // Keys go out as they are, without the escaping of TIEPDFNameObject, so they must hold regular
    // name characters only.
    PutText(Stream, "/" + key + " ");
    value->Write(Stream);
    PutText(Stream, "\n");
  }
  PutText(Stream, ">>");
}

TIEPDFStreamObject::TIEPDFStreamObject() : dict(std::make_unique<TIEPDFDictionaryObject>()) {
  // Holds Length's place at the head of the dictionary; Write puts the real value there.
  dict->Add("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* CopyData, int64_t CopyLength) : TIEPDFStreamObject() {
  // With a length of 0 or less CopyData is not touched, and the stream stays empty.
  if (CopyLength > 0) {
    const auto* p = static_cast<const uint8_t*>(CopyData);
    data.assign(p, p + CopyLength);
    length = CopyLength;
  }
}

TIEPDFStreamObject::~TIEPDFStreamObject() = default;

// Moves the payload to a temporary file to free memory. length is left alone, since Write still
// needs it for the dictionary and the copy.
void TIEPDFStreamObject::FlushToCache() {
  auto file = std::make_unique<TIETemporaryFileStream>(IETemporaryPath, "ietemp");
  if (!data.empty()) file->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  cache = std::move(file);
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<uint8_t>().swap(data);
}

void TIEPDFStreamObject::Write(TStream* Stream) {
  Position = Stream->Position();
  // Taken from length only now, so whatever changes the payload must keep length in step.
  dict->Put("Length", new TIEPDFNumericObject(static_cast<double>(length)));
  dict->Write(Stream);
  PutText(Stream, "\nstream\n");
  if (cache) {
    // The file is positioned at its end after being filled, so it is rewound before copying.
    cache->SetPosition(0);
    // Length is already written, so a shorter copy would leave a corrupt object; it raises
    // instead.
    if (IECopyStream(Stream, cache.get(), length) != length) throw EWriteError("Stream write error");
  } else if (length > 0) {
    Stream->WriteBuffer(data.data(), length);
  }
  PutText(Stream, "\nendstream");
}

TIEPDFObject* TIEPDFObjectList::Add(std::unique_ptr<TIEPDFObject> Object) {
  fItems.push_back(std::move(Object));
  // Numbers start at 1, as the count is taken after the push; number 0 belongs to the
  // cross-reference table's free entry.
  fItems.back()->Index = Count();
  return fItems.back().get();
}

void IEPDFWriteHeader(TStream* Stream) {
  PutText(Stream, "%PDF-1.4\n");
  // A comment with four bytes above 127 tells transfer tools that the file is binary.
  const uint8_t binary[] = {'%', 0xC8, 0xD2, 0xF0, 0xFE, '\n'};
  Stream->WriteBuffer(binary, sizeof binary);
}

void IEPDFWriteObjects(TStream* Stream, const TIEPDFObjectList& ObjectList) {
  for (int32_t i = 0; i < ObjectList.Count(); ++i) {
    TIEPDFObject* o = ObjectList[i];
    const int64_t p = Stream->Position();
    PutText(Stream, std::to_string(o->Index) + " 0 obj\n");
    o->Write(Stream);
    PutText(Stream, "\nendobj\n");
    // Set again after Write, which stored the offset behind the object header. With the header
    // written at stream position 0, the first object starts at 15, Write records 23, and the table
    // needs 15.
    o->Position = p;
  }
}

// Needs IEPDFWriteObjects to have run on the same stream, as it reads the positions stored there.
// They are plain stream positions, while readers count from the file's start, so the document
// should begin at position 0.
void IEPDFWriteXRefAndTrailer(TStream* Stream, const TIEPDFObjectList& ObjectList,
                              const TIEPDFDictionaryObject* InfoDictionary) {
  constexpr int64_t kMaxOffset = 9999999999;
  const int64_t x = Stream->Position();
  std::string s = "xref\n0 " + std::to_string(ObjectList.Count() + 1) + "\n0000000000 65535 f \n";
  for (int32_t i = 0; i < ObjectList.Count(); ++i) {
    const int64_t p = ObjectList[i]->Position;
    if (p < 0 || p > kMaxOffset) throw EWriteError("The PDF document is too large for its cross-reference table");
    char entry[32];
    // Each entry must be exactly 20 bytes, since readers seek by entry number; the space before
    // the line feed belongs to that. Ten digits is also why kMaxOffset is the limit.
    std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(p));
    s += entry;
  }
  // The root is fixed as object 1, so the catalog must be the first object added to the list.
  s += "trailer\n<< /Size " + std::to_string(ObjectList.Count() + 1) + "\n/Root 1 0 R\n";
  if (InfoDictionary) s += "/Info " + std::to_string(InfoDictionary->Index) + " 0 R\n";
  s += ">>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  PutText(Stream, s);
}

TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& ObjectList) {
  auto catalog = std::make_unique<TIEPDFDictionaryObject>();
  catalog->Add("Type", new TIEPDFNameObject("Catalog"));
  return IEPDFAddObject(ObjectList, std::move(catalog));
}

// Call once the catalog and all pages exist: the tree is flat, and pages added to PageList later
// are missing from Kids and Count.
TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& ObjectList, TIEPDFPageList& PageList) {
  TIEPDFDictionaryObject* pages = IEPDFAddObject(ObjectList, std::make_unique<TIEPDFDictionaryObject>());
  pages->Add("Type", new TIEPDFNameObject("Pages"));
  auto* kids = new TIEPDFArrayObject();
  pages->Add("Kids", kids);
  for (TIEPDFDictionaryObject* page : PageList) {
    kids->Add(new TIEPDFRefObject(page->Index, 0));
    // A page can get its parent only here, where the tree node has its number.
    page->Put("Parent", new TIEPDFRefObject(pages->Index, 0));
  }
  pages->Add("Count", new TIEPDFNumericObject(static_cast<double>(PageList.size())));
  if (ObjectList.Count() > 0)
    if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(ObjectList[0]))
      catalog->Put("Pages", new TIEPDFRefObject(pages->Index, 0));
  return pages;
}

// Resources must already be in the object list, because its number is read now; null leaves the
// entry out. The page has no Parent until IEPDFCreatePages runs.
TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& ObjectList, TIEPDFPageList& PageList,
                                        const TIEPDFObject* Resources, std::unique_ptr<TIEPDFArrayObject> MediaBox,
                                        int32_t ContentsObjectNumber) {
  auto page = std::make_unique<TIEPDFDictionaryObject>();
  page->Add("Type", new TIEPDFNameObject("Page"));
  if (Resources) page->Add("Resources", new TIEPDFRefObject(Resources->Index, 0));
  page->Add("MediaBox", MediaBox.release());
  page->Add("Contents", new TIEPDFRefObject(ContentsObjectNumber, 0));
  TIEPDFDictionaryObject* p = IEPDFAddObject(ObjectList, std::move(page));
  PageList.push_back(p);
  return p;
}

}  // namespace ie
