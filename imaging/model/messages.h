// The dialog message table: every caption, label and filter text of the
// library's dialogs is looked up by a message index (0 to 169) and a language.
// English is built in; the other languages are stored by the dialog word
// tables (IEFillDialogWords: each language's row when first used), and an
// application may fill the msUser row with its own texts. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ie {

enum TMsgLanguage : uint8_t {
  msSystem,  // the user's language, resolved at lookup
  msEnglish,
  msItalian,
  msGerman,
  msSpanish,
  msFrench,
  msPortuguese,
  msGreek,
  msRussian,
  msDutch,
  msSwedish,
  msPolish,
  msJapanese,
  msCzech,
  msFinnish,
  msFarsi,
  msChinese,
  msChineseTraditional,
  msDanish,
  msTurkish,
  msKorean,
  msHungarian,
  msUser  // never filled by the library; for the application's own texts
};
inline constexpr int IEMsgLanguageCount = 23;
inline constexpr int IEMessageCount = 170;

// Character information of a language: the font character set and font name
// the preview dialogs apply (an empty name keeps the dialog's font), and the
// Windows code page its 8-bit texts are written in (0: the default 8-bit code
// page).
struct TIELANGUAGECHARINFO {
  uint8_t CharSet;
  const char* FontName;
  uint16_t CodePage;
};
extern const TIELANGUAGECHARINFO IELanguageCharInfo[IEMsgLanguageCount];

// The English texts of the messages, by index.
extern const char* const IEEnglishMessages[IEMessageCount];

// Stores Text, 8-bit text in the code page of Language's character
// information, converted to UTF-8, as message Index of Language. Bytes the
// code page does not define become U+FFFD. An index or language outside the
// table is ignored.
void IESetLanguageMessageAnsi(TMsgLanguage Language, uint8_t Index, const std::string& Text);
// Stores Text (UTF-8) unchanged as message Index of Language.
void IESetLanguageMessage(TMsgLanguage Language, uint8_t Index, const std::string& Text);
// The text of message Index in Language. msSystem stands for the row of the
// user's language captured at start-up. An empty entry reads as the English
// text, for every language including msSystem and msUser. An index or
// language outside the table gives an empty text.
std::string IEGetLanguageMessage(uint8_t Index, TMsgLanguage Language);

// The row for a language id (primary language in the low 10 bits,
// sublanguage in the next 6; 0 counts as English, United States). Chinese of
// Taiwan, Hong Kong and Macau reads the traditional row, of the PRC and
// Singapore the simplified one; languages without a row read English.
TMsgLanguage IEMsgLanguageFromLangID(uint16_t LangID);
// The row msSystem stands for: that of the user's language when the library
// started (captured on first use when nothing captured it earlier).
TMsgLanguage IESystemMsgLanguage();
// Captures the user's language for msSystem now (start-up does it once).
// A LangID other than 0 sets it explicitly instead.
void IECaptureSystemLanguage(uint16_t LangID = 0);

// Fills the table at start-up: the English row from the built-in texts; the
// rows of the other languages are then stored through the word filler
// registered at this call (when one is), each when a lookup or a store first
// touches that row, before the lookup or store. A row reads and keeps the
// same texts as if every row had been stored here. Run by the utilities'
// start-up step (libinit.h).
void IEFillDialogWords();
// Registers the routine that stores the dialog words of one language other
// than English (through IESetLanguageMessageAnsi and IESetLanguageMessage,
// for that language's row); an empty function removes it. The dialogs' word
// tables register it.
void IERegisterDialogWords(std::function<void(TMsgLanguage)> FillLanguage);

}  // namespace ie
