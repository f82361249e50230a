// String-list parsing of arbitrary text: comma and delimited text, line
// breaks, name=value lookups and loading from a stream. Writing a parsed list
// and parsing it again must give the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/lists.h"
#include "platform/core/streams.h"

namespace {

bool SameItems(const plat::TStrings& a, const plat::TStrings& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a.Strings(i) != b.Strings(i)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat;
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  TStringList comma;
  comma.SetCommaText(text);
  TStringList again;
  again.SetCommaText(comma.CommaText());
  if (!SameItems(comma, again)) std::abort();

  TStringList delimited;
  delimited.SetDelimiter(static_cast<char>(data[0]));
  delimited.SetQuoteChar(static_cast<char>(data[1]));
  delimited.SetDelimitedText(text);
  (void)delimited.DelimitedText();

  TStringList lines;
  lines.SetText(text);
  TStringList linesAgain;
  linesAgain.SetText(lines.Text());
  if (!SameItems(lines, linesAgain)) std::abort();
  for (int i = 0; i < lines.Count() && i < 8; ++i) {
    (void)lines.Values(lines.Names(i));
    (void)lines.ValueFromIndex(i);
  }

  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TStringList loaded;
  loaded.SetSorted(true);
  loaded.SetDuplicates(dupAccept);
  loaded.LoadFromStream(&stream);
  // Every string of a sorted list is found again by bisection.
  for (int i = 0; i < loaded.Count(); ++i)
    if (loaded.IndexOf(loaded.Strings(i)) < 0) std::abort();
  return 0;
}
