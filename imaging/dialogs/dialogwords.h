// The dialog words of the languages other than English. Each language's
// words are reviewed UTF-8 data of the library (imaging/dialogs/words/*.txt,
// one "number<TAB>word" line per word). When a language is first used, each
// of its words is turned into its 8-bit code page and stored through
// IESetLanguageMessageAnsi, which reads it back in that code page: the path
// an 8-bit word of an application takes too (imaging/model/messages.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/model/messages.h"

namespace ie {

using TIEDialogWords = std::array<std::string, IEMessageCount>;

// The name of Language's word file ("italian.txt"); empty for the rows
// without one (msSystem, msEnglish, msUser).
std::string IEDialogWordsFileName(TMsgLanguage Language);
// Parses a word file: a word per line, "number<TAB>word", numbers 0 to 169
// each at most once, no empty word. A word the file leaves out stays empty.
// Raises EReadError naming the line for anything else.
TIEDialogWords IEParseDialogWords(std::string_view Text);
// The words of Language as the library supplies them (UTF-8); all empty for
// a row without a word file.
TIEDialogWords IEDialogWordsUtf8(TMsgLanguage Language);
// Stores the words of one of the twenty translated languages, in ascending
// word order, through its code page (nothing for another row). A word the
// language leaves out is not stored (it reads as English).
// IERegisterDialogsUnits installs it as the word filler of IEFillDialogWords.
void IEFillTranslatedWords(TMsgLanguage Language);

// A size in the words of Language: below Threshold the grouped number of
// bytes ("47,136 bytes", "47.136 Byte"), else the grouped number of KB
// ("146 KB"), grouped with the locale's thousands separator.
std::string IESizeInWords(int64_t Bytes, int64_t Threshold, TMsgLanguage Language);

}  // namespace ie
