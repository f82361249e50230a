/*
 * Loads the translated dialog words from text files built in as Qt resources and stores them in
 * the language tables. IEFillTranslatedWords drives the path: language to file name, file to
 * parsed words, words to the language's code page. The parser is strict and raises an error on a
 * malformed line. IESizeInWords is a reader of those tables and falls back to English.
 */
#include "imaging/dialogs/dialogwords.h"

#include <QFile>

#include "imaging/model/strutils.h"
#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"

namespace ie {

using namespace plat;

namespace {

// Indexed by TMsgLanguage, so the order has to follow that enumeration. Null and "" both mean that
// the language has no file.
const char* const kWordFiles[IEMsgLanguageCount] = {
    nullptr,        "",        "italian",  "german",   "spanish", "french",  "portuguese", "greek",
    "russian",      "dutch",   "swedish",  "polish",   "japanese", "czech",  "finnish",    "farsi",
    "chinese",      "chinesetraditional",  "danish",   "turkish", "korean",  "hungarian",  nullptr};

}  // namespace

std::string IEDialogWordsFileName(TMsgLanguage Language) {
  if (Language >= IEMsgLanguageCount) return "";
  const char* name = kWordFiles[Language];
  return name != nullptr && *name != 0 ? std::string(name) + ".txt" : std::string();
}

TIEDialogWords IEParseDialogWords(std::string_view Text) {
  TIEDialogWords words;
  std::array<bool, IEMessageCount> seen{};
  int line = 0;
  size_t pos = 0;
  while (pos < Text.size()) {
    // The last line may end without a line feed.
    size_t end = Text.find('\n', pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view row = Text.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    // Blank lines are skipped but counted, so the line number in an error matches the file.
    if (row.empty()) continue;
    const auto fail = [line](const std::string& why) {
      throw EReadError("Dialog words, line " + std::to_string(line) + ": " + why);
    };
    const size_t tab = row.find('\t');
    // The tab has to stand at position 1 to 3, which limits the number to 999 and keeps the sum
    // below from overflowing.
    if (tab == std::string_view::npos || tab == 0 || tab > 3) fail("expected a word number and a tab");
    int number = 0;
    for (char c : row.substr(0, tab)) {
      if (c < '0' || c > '9') fail("the word number is not a number");
      number = number * 10 + (c - '0');
    }
    if (number >= IEMessageCount) fail("word number " + std::to_string(number) + " is out of range");
    // The range check has to come first, as number indexes the array here.
    if (seen[number]) fail("word " + std::to_string(number) + " appears twice");
    const std::string_view word = row.substr(tab + 1);
    if (word.empty()) fail("word " + std::to_string(number) + " is empty");
    if (!IsValidUtf8(word)) fail("word " + std::to_string(number) + " is not UTF-8");
    seen[number] = true;
    words[number] = std::string(word);
  }
  return words;
}

TIEDialogWords IEDialogWordsUtf8(TMsgLanguage Language) {
  const std::string name = IEDialogWordsFileName(Language);
  if (name.empty()) return TIEDialogWords{};
  QFile f(QStringLiteral(":/ie/words/") + QString::fromStdString(name));
  // A language that has a file name but no resource is an error, unlike one without a name, which
  // gives empty words.
  if (!f.open(QIODevice::ReadOnly)) throw EReadError("Dialog words missing from this build: " + name);
  const QByteArray data = f.readAll();
  return IEParseDialogWords(std::string_view(data.constData(), static_cast<size_t>(data.size())));
}

void IEFillTranslatedWords(TMsgLanguage Language) {
  if (Language < msItalian || Language > msHungarian) return;
  const TIEDialogWords words = IEDialogWordsUtf8(Language);
  const uint16_t codePage = IELanguageCharInfo[Language].CodePage;
  for (int i = 0; i < IEMessageCount; ++i)
    if (!words[i].empty()) IESetLanguageMessageAnsi(Language, static_cast<uint8_t>(i), Utf8ToAnsi(words[i], codePage));
}

std::string IESizeInWords(int64_t Bytes, int64_t Threshold, TMsgLanguage Language) {
  // A table not filled yet reads as English. The English word is the
  // singular "byte"; the translations name the unit as a count reads.
  const auto word = [Language](uint8_t n) {
    const std::string w = IEGetLanguageMessage(n, Language);
    return w.empty() ? std::string(IEEnglishMessages[n]) : w;
  };
  // The division drops the remainder: 150,000 bytes read as 146 KB.
  if (Bytes >= Threshold) return IEIntToStrGroupedA(Bytes / 1024) + " " + word(144);
  const std::string unit = word(142);
  return IEIntToStrGroupedA(Bytes) + " " + (unit == IEEnglishMessages[142] ? std::string("bytes") : unit);
}

}  // namespace ie
