// The PDF object model: the text of each object kind, stream data moved to
// the temporary-file cache, the file header and the cross-reference table.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "imaging/io/pdfobjects.h"
#include "tests/support/germanlocale.h"

using namespace ie;

namespace {

std::string Written(TIEPDFObject& O) {
  TMemoryStream s;
  s.WriteBuffer("xx", 2);  // Position counts from the stream's start
  O.Write(&s);
  EXPECT_EQ(O.Position, 2);
  const auto* p = static_cast<const char*>(s.Memory());
  return std::string(p + 2, p + s.Size());
}

// Each kind of object as PDF text: numbers in general form without an
// exponent, strings and names escaped so any value stays valid syntax.
TEST(PDFObjects, ObjectsWriteTheirPDFText) {
  struct Case {
    std::unique_ptr<TIEPDFObject> Object;
    const char* Text;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<TIEPDFRefObject>(5, 0), "5 0 R"});
  cases.push_back({std::make_unique<TIEPDFNumericObject>(612), "612"});
  cases.push_back({std::make_unique<TIEPDFNumericObject>(0.5), "0.5"});
  cases.push_back({std::make_unique<TIEPDFNumericObject>(-3.25), "-3.25"});
  cases.push_back({std::make_unique<TIEPDFNumericObject>(0.000001), "0.000001"});
  cases.push_back({std::make_unique<TIEPDFNumericObject>(1e16), "10000000000000000"});
  cases.push_back({std::make_unique<TIEPDFBooleanObject>(true), "true"});
  cases.push_back({std::make_unique<TIEPDFBooleanObject>(false), "false"});
  cases.push_back({std::make_unique<TIEPDFStringObject>("a(b)"), "(a\\(b\\))"});
  cases.push_back({std::make_unique<TIEPDFStringObject>("\b\t\n\f\r\\x"), "(\\b\\t\\n\\f\\r\\\\x)"});
  cases.push_back({std::make_unique<TIEPDFNameObject>("A B"), "/A#20B"});
  cases.push_back({std::make_unique<TIEPDFNameObject>("Lm1"), "/Lm1"});
  // "#" and the delimiters would end or change the name.
  cases.push_back({std::make_unique<TIEPDFNameObject>("a#b/c(d)<e>[f]{g}%h"), "/a#23b#2Fc#28d#29#3Ce#3E#5Bf#5D#7Bg#7D#25h"});
  cases.push_back({std::make_unique<TIEPDFNameObject>(std::string("\x7F\xE9", 2)), "/#7F#E9"});
  auto array = std::make_unique<TIEPDFArrayObject>();
  for (double v : {0.0, 0.0, 612.0, 792.0}) array->Add(new TIEPDFNumericObject(v));
  cases.push_back({std::move(array), "[0 0 612 792 ]"});
  cases.push_back({std::make_unique<TIEPDFArrayObject>(), "[]"});
  auto dict = std::make_unique<TIEPDFDictionaryObject>();
  dict->Add("Type", new TIEPDFNameObject("Page"));
  dict->Add("Kids", new TIEPDFArrayObject());
  dict->Insert(0, "First", new TIEPDFBooleanObject(true));
  cases.push_back({std::move(dict), "<< /First true\n/Type /Page\n/Kids []\n>>"});
  for (Case& c : cases) EXPECT_EQ(Written(*c.Object), c.Text);
}

// Numbers beyond the general form's range (below 1e-4, from 1e15) are
// written in fixed notation with ".", the same bytes under a German C
// library locale as in the C locale: valid PDF numbers either way.
TEST(PDFObjects, NumbersDoNotDependOnTheLocale) {
  const std::pair<double, const char*> cases[] = {
      {1e-5, "0.00001"},         {-2.5e-7, "-0.00000025"}, {0.5, "0.5"},
      {1e15, "1000000000000000"}, {2.5e15, "2500000000000000"}, {-1.25e16, "-12500000000000000"}};
  const auto all = [&] {
    std::string out;
    for (const auto& [value, text] : cases) {
      TIEPDFNumericObject n(value);
      const std::string written = Written(n);
      EXPECT_EQ(written, text) << value;
      out += written + " ";
    }
    return out;
  };
  const std::string inC = all();
  testsupport::TGermanLocale german;
  if (!german.Ok()) GTEST_SKIP() << testsupport::kNoGermanLocale;
  EXPECT_EQ(all(), inC);
}

// A stream writes the same bytes and Length whether its data stayed in
// memory or moved to the temporary-file cache; Length follows the data.
TEST(PDFObjects, StreamDataFromMemoryOrCacheIsTheSame) {
  const char bytes[] = {'a', 0, '\n', 'b', 'c'};
  auto inMemory = TIEPDFStreamObject::CreateCopy(bytes, 5);
  auto cached = TIEPDFStreamObject::CreateCopy(bytes, 5);
  cached->dict->Add("Filter", new TIEPDFNameObject("X"));
  inMemory->dict->Add("Filter", new TIEPDFNameObject("X"));
  cached->FlushToCache();
  EXPECT_TRUE(cached->data.empty());
  EXPECT_EQ(cached->length, 5);
  const std::string expected = std::string("<< /Length 5\n/Filter /X\n>>\nstream\n") + std::string(bytes, 5) +
                               "\nendstream";
  EXPECT_EQ(Written(*inMemory), expected);
  EXPECT_EQ(Written(*cached), expected);
  // Written twice: the cache is read again from its start.
  EXPECT_EQ(Written(*cached), expected);
  TIEPDFStreamObject empty;
  EXPECT_EQ(Written(empty), "<< /Length 0\n>>\nstream\n\nendstream");
}

// Header bytes, objects numbered by their place in the list, the page tree
// linking the catalog and its pages, and a cross-reference table of 20-byte
// entries holding the offset of each "n 0 obj" line.
TEST(PDFObjects, DocumentWritersNumberAndIndexEveryObject) {
  TIEPDFObjectList list;
  TIEPDFPageList pages;
  TIEPDFDictionaryObject* catalog = IEPDFCreateCatalog(list);
  EXPECT_EQ(catalog->Index, 1);
  auto* resources = IEPDFAddObject(list, std::make_unique<TIEPDFDictionaryObject>());
  auto* content = IEPDFAddObject(list, TIEPDFStreamObject::CreateCopy("q Q", 3));
  for (int i = 0; i < 2; ++i) {
    auto box = std::make_unique<TIEPDFArrayObject>();
    for (double v : {0.0, 0.0, 612.0, 792.0}) box->Add(new TIEPDFNumericObject(v));
    IEPDFCreatePage(list, pages, i == 0 ? resources : nullptr, std::move(box), content->Index);
  }
  TIEPDFDictionaryObject* tree = IEPDFCreatePages(list, pages);
  EXPECT_EQ(tree->Index, 6);
  auto* info = IEPDFAddObject(list, std::make_unique<TIEPDFDictionaryObject>());

  TMemoryStream s;
  IEPDFWriteHeader(&s);
  IEPDFWriteObjects(&s, list);
  IEPDFWriteXRefAndTrailer(&s, list, info);
  const auto* p = static_cast<const char*>(s.Memory());
  const std::string pdf(p, p + s.Size());
  EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n", 15));
  EXPECT_NE(pdf.find("1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>\nendobj\n"), std::string::npos);
  EXPECT_NE(pdf.find("4 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 612 792 ]\n/Contents 3 0 R\n"
                     "/Parent 6 0 R\n>>\nendobj\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\n<< /Type /Page\n/MediaBox [0 0 612 792 ]\n/Contents 3 0 R\n/Parent 6 0 R\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Pages\n/Kids [4 0 R 5 0 R ]\n/Count 2\n>>\nendobj\n"), std::string::npos);
  const size_t x = pdf.find("xref\n0 8\n0000000000 65535 f \n");
  ASSERT_NE(x, std::string::npos);
  for (int i = 1; i <= 7; ++i) {
    const std::string e = pdf.substr(x + 9 + static_cast<size_t>(i) * 20, 20);
    ASSERT_TRUE(std::regex_match(e, std::regex("\\d{10} 00000 n \n"))) << e;
    EXPECT_EQ(pdf.compare(std::stoul(e.substr(0, 10)), 8, std::to_string(i) + " 0 obj\n"), 0);
    EXPECT_EQ(list[i - 1]->Position, static_cast<int64_t>(std::stoul(e.substr(0, 10))));
  }
  EXPECT_EQ(pdf.substr(x + 9 + 8 * 20), "trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n" +
                                            std::to_string(x) + "\n%%EOF\n");
}

// An item marked DontFree belongs to someone else: its container leaves it.
TEST(PDFObjects, ContainersFreeOnlyTheirOwnItems) {
  TIEPDFNumericObject shared(7);
  shared.DontFree = true;
  {
    TIEPDFArrayObject a;
    a.Add(&shared);
    TIEPDFDictionaryObject d;
    d.Add("N", &shared);
  }
  EXPECT_EQ(Written(shared), "7");
}

}  // namespace
