// The dialog words of the translated languages: the supplied data is complete
// and well-formed, survives its code page byte for byte, and is what the
// message table answers after start-up, msSystem included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/dialogs/dialogwords.h"
#include "imaging/model/messages.h"
#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"

namespace ie {
namespace {

// The order matters: FirstSixWordsOfEveryLanguage pairs its rows with this array by position, so a
// language added here needs its row at the same place there. The other loops over the array only
// need each language to be present once.
constexpr TMsgLanguage kTranslated[] = {
    msItalian, msGerman,  msSpanish,  msFrench,  msPortuguese, msGreek,   msRussian,
    msDutch,   msSwedish, msPolish,   msJapanese, msCzech,     msFinnish, msFarsi,
    msChinese, msChineseTraditional,  msDanish,  msTurkish,    msKorean,  msHungarian};

// The "%" sequences of a word, in order ("%d", "%d").
std::vector<std::string> Placeholders(const std::string& s) {
  // Each entry is the percent sign plus the one character after it, so "Pagina %d di %d" gives
  // {"%d", "%d"}. The extra step of i skips that second character, which makes "%%" one entry
  // instead of two overlapping ones. A lone "%" at the end is kept as "%", since substr stops at
  // the string's end.
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%') out.push_back(s.substr(i, 2)), ++i;
  return out;
}

TEST(DialogWords, EveryLanguageHasEveryWordWithTheEnglishPlaceholders) {
  for (TMsgLanguage lang : kTranslated) {
    SCOPED_TRACE(IEDialogWordsFileName(lang));
    const TIEDialogWords words = IEDialogWordsUtf8(lang);
    // Counted afresh for each language, so the limit below holds per language and not for the
    // whole set.
    int sameAsEnglish = 0;
    for (int i = 0; i < IEMessageCount; ++i) {
      const std::string& w = words[i];
      // The one permitted gap. It has to leave the loop body here, because the checks below reject
      // an empty word and read its first and last character.
      if (lang == msPolish && i == 123) {
        EXPECT_TRUE(w.empty()) << "Polish leaves word 123 out";
        continue;
      }
      // An assertion rather than an expectation: front() and back() on an empty string are
      // undefined, so the test ends at the first missing word.
      ASSERT_FALSE(w.empty()) << "word " << i;
      // Both the number of placeholders and their order must match, since a word with fewer, more
      // or swapped ones would no longer fit the arguments meant for the English text.
      EXPECT_EQ(Placeholders(w), Placeholders(IEEnglishMessages[i])) << "word " << i << ": " << w;
      // Dialogs add colons, dots and blanks themselves.
      EXPECT_NE(w.front(), ' ') << i;
      EXPECT_NE(w.back(), ' ') << i;
      EXPECT_NE(w.back(), ':') << i;
      if (w == IEEnglishMessages[i]) ++sameAsEnglish;
    }
    // Abbreviations and names (HSV, RGB, FFT, KB, dpi, OK ...) may stay
    // English; a row of copies may not.
    EXPECT_LE(sameAsEnglish, 24);
  }
}

TEST(DialogWords, EveryWordSurvivesItsCodePage) {
  for (TMsgLanguage lang : kTranslated) {
    const uint16_t cp = IELanguageCharInfo[lang].CodePage;
    const TIEDialogWords words = IEDialogWordsUtf8(lang);
    for (int i = 0; i < IEMessageCount; ++i) {
      // A word left out has no text to convert; whether it may be missing is checked by the test
      // above.
      if (words[i].empty()) continue;
      // The search for '?' relies on the supplied words holding no question mark of their own; a
      // translation that needs one would fail here although its code page has it.
      const std::string stored = plat::Utf8ToAnsi(words[i], cp);
      // No character was replaced by '?': every one exists in the code page.
      EXPECT_EQ(stored.find('?'), std::string::npos) << IEDialogWordsFileName(lang) << " word " << i;
      // The way back catches what the '?' search cannot, such as a letter stored as a similar one
      // without its accent.
      EXPECT_EQ(plat::AnsiToUtf8(stored, cp), words[i]) << IEDialogWordsFileName(lang) << " word " << i;
    }
  }
}

// Start-up fills the table through the 8-bit path; msSystem follows the
// process locale.
class FilledTable : public ::testing::Test {
 protected:
  // The environment is saved before a test can change it, and the units are registered before the
  // table is filled.
  void SetUp() override {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = std::getenv(v);
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
    }
    IERegisterDialogsUnits();
    IEFillDialogWords();
  }
  // The names stand in the same order as in SetUp, because saved_ is matched to them by index
  // alone.
  void TearDown() override {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (size_t i = 0; i < 3; ++i)
      saved_[i] ? setenv(names[i], saved_[i]->c_str(), 1) : unsetenv(names[i]);
    // Comes after the variables are restored, so that msSystem does not stay on the locale of the
    // last case for later tests.
    IECaptureSystemLanguage();
    IERegisterDialogWords(nullptr);
  }

 private:
  // An empty optional means the variable was not set at all. That differs from an empty value, and
  // TearDown unsets it again instead of setting it to "".
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(FilledTable, TableAnswersEveryWordAsSupplied) {
  for (TMsgLanguage lang : kTranslated) {
    const TIEDialogWords words = IEDialogWordsUtf8(lang);
    for (int i = 0; i < IEMessageCount; ++i) {
      // A word left out is answered in English, so Polish 123 is expected as the English text
      // while its other words come back as supplied.
      const std::string expected = words[i].empty() ? IEEnglishMessages[i] : words[i];
      EXPECT_EQ(IEGetLanguageMessage(uint8_t(i), lang), expected) << IEDialogWordsFileName(lang) << " word " << i;
    }
  }
}

TEST_F(FilledTable, TellingWords) {
  struct Case {
    TMsgLanguage lang;
    uint8_t word;
    const char* text;
  } const cases[] = {
      {msItalian, 0, "Anteprima"},
      {msGreek, 0, "Προεπισκόπηση"},          // from code page 1253
      {msChineseTraditional, 0, "預覽"},      // from Big5
      {msChinese, 2, "效果图"},               // from GBK
      {msJapanese, 5, "常にプレビュー"},      // from Shift-JIS
      {msKorean, 4, "취소"},                  // from code page 949
      {msFarsi, 5, "قفل كردن پيش نمايش"},     // from code page 1256
      {msTurkish, 4, "İptal"},                // from code page 1254
      {msHungarian, 0, "Előnézet"},           // from code page 1250
      {msRussian, 5, "Блокировать"},          // from code page 1251
      {msFrench, 0, "Prévisualisation"},
      {msPolish, 123, "Rate"},                // left out: English
      {msItalian, 153, "Pagina %d di %d"},
      {msItalian, 154, "%d pagine"},
      {msGerman, 153, "Seite %d von %d"},
      {msGerman, 163, "Unkomprimiert"},
      {msJapanese, 166, "ソフトシャドウ"},    // from Shift-JIS
      {msUser, 7, "Contrast"},                // no built-in words
  };
  for (const Case& c : cases) EXPECT_EQ(IEGetLanguageMessage(c.word, c.lang), c.text) << int(c.lang);
  // Words 11 and 103 are separate entries whose German texts must stay distinct; the texts
  // themselves are not fixed here.
  EXPECT_NE(IEGetLanguageMessage(11, msGerman), IEGetLanguageMessage(103, msGerman));
}

TEST_F(FilledTable, FirstSixWordsOfEveryLanguage) {
  const std::vector<std::vector<std::string>> rows = {
      {"Anteprima", "Originale", "Elaborata", "OK", "Annulla", "Blocca anteprima"},
      {"Vorschau", "Quelle", "Ergebnis", "OK", "Abbrechen", "Automatische Vorschau"},
      {"Vista Previa", "Original", "Resultado", "Aceptar", "Cancelar", "Bloquear Vista Previa"},
      {"Prévisualisation", "Source", "Résultat", "Ok", "Annuler", "Bloquer la prévisualisation"},
      {"Visualizar", "Original", "Resultado", "OK", "Cancelar", "Bloquear Visualização"},
      {"Προεπισκόπηση", "Αρχικό", "Αποτέλεσμα", "ΟΚ", "Άκυρο", "Κλείδωμα προεπισκόπησης"},
      {"Просмотр", "Оригинал", "Результат", "OK", "Отмена", "Блокировать"},
      {"Voorbeeld", "Origineel", "Resultaat", "OK", "Annuleren", "Voorbeeld op slot"},
      {"Granska", "Original", "Resultat", "OK", "Avbryt", "Lås granskning"},
      {"Podgląd", "Źródło", "Rezultat", "OK", "Anuluj", "Zablokuj podgląd"},
      {"プレビュー", "オリジナル", "結果", "OK", "キャンセル", "常にプレビュー"},
      {"Náhled", "Originál", "Výsledek", "OK", "Storno", "Automatický náhled"},
      {"Esikatselu", "Alkuperäinen", "Kohde", "OK", "Peruuta", "Lukitse esikatselu"},
      {"پيش نمايش", "اصلي", "نتيجه", "تائيد", "انصراف", "قفل كردن پيش نمايش"},
      {"预览", "原图", "效果图", "确定", "取消", "锁定预览"},
      {"預覽", "原圖", "效果圖", "確定", "取消", "鎖定預覽"},
      {"Visning", "Original", "Resultat", "OK", "Annuller", "Lås visning"},
      {"Önizleme", "Orjinal", "Sonuç", "Tamam", "İptal", "Önizleme kilidi"},
      {"미리보기", "원본", "결과", "확인", "취소", "미리보기 잠금"},
      {"Előnézet", "Forrás", "Eredmény", "OK", "Mégsem", "Előnézet zárolva"},
  };
  // The indexes are printed as "language/word": a failure marked 13/5 is Farsi, word 5. The word
  // number is cast to int because a uint8_t would be printed as a character.
  for (size_t l = 0; l < rows.size(); ++l)
    for (uint8_t w = 0; w < 6; ++w) EXPECT_EQ(IEGetLanguageMessage(w, kTranslated[l]), rows[l][w]) << l << "/" << int(w);
}

TEST_F(FilledTable, SystemRowFollowsTheLocale) {
  // A null pointer means the variable is unset for that case, not empty.
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* preview;  // word 0 through msSystem
  } const cases[] = {
      {nullptr, nullptr, "it_IT.UTF-8", "Anteprima"},
      {nullptr, nullptr, "de_CH.UTF-8", "Vorschau"},
      {nullptr, nullptr, "pt_BR.UTF-8", "Visualizar"},
      {nullptr, nullptr, "fa_IR.UTF-8", "پيش نمايش"},
      {nullptr, nullptr, "zh_TW.UTF-8", "預覽"},
      {nullptr, nullptr, "zh_HK.UTF-8", "預覽"},
      {nullptr, nullptr, "zh_CN.UTF-8", "预览"},
      {nullptr, nullptr, "nb_NO.UTF-8", "Preview"},  // no Norwegian row
      {nullptr, nullptr, "C", "Preview"},
      {nullptr, "sv_SE.UTF-8", "it_IT.UTF-8", "Granska"},  // LC_MESSAGES before LANG
      {"ko_KR.UTF-8", "sv_SE.UTF-8", "it_IT.UTF-8", "미리보기"},  // LC_ALL first
  };
  for (const Case& c : cases) {
    // All three variables are set or removed in every case, so nothing from the previous case or
    // the caller's environment can decide the result.
    c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
    c.lcMessages ? setenv("LC_MESSAGES", c.lcMessages, 1) : unsetenv("LC_MESSAGES");
    setenv("LANG", c.lang, 1);
    // The locale has to be captured again after each change and before the lookup. In the last
    // case Korean, Swedish and Italian are all set, and LC_ALL makes word 0 the Korean one.
    IECaptureSystemLanguage();
    EXPECT_EQ(IEGetLanguageMessage(0, msSystem), c.preview) << c.lang;
  }
}

TEST(DialogWordsFile, MalformedLinesAreRefused) {
  const char* bad[] = {
      "x\tWort",          // not a number
      "170\tWort",        // out of range
      "1\tA\n1\tB",       // twice
      "2\t",              // empty word
      "3 Wort",           // no tab
      "4\t\xC3",          // cut UTF-8
  };
  for (const char* text : bad) EXPECT_THROW(IEParseDialogWords(text), plat::EReadError) << text;
  // Accepted input: the carriage return is not part of the word, the blank line is skipped and
  // numbers may be missing. Word 1 then stays empty without an error, so completeness is left to
  // the first test.
  const TIEDialogWords ok = IEParseDialogWords("0\tA\r\n\n156\tZ %d\n");
  EXPECT_EQ(ok[0], "A");
  EXPECT_EQ(ok[156], "Z %d");
  EXPECT_TRUE(ok[1].empty());
}

}  // namespace
}  // namespace ie
