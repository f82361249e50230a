#include "imaging/model/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/system.h"

namespace ie {
namespace {

// Every test starts from a table with English filled, msSystem on English,
// and clears the entries it stored.
class MessageTable : public ::testing::Test {
 protected:
  void SetUp() override {
    IEFillDialogWords();
    IECaptureSystemLanguage(plat::LANGID_ENGLISH_US);
  }
  void TearDown() override {
    for (auto [lang, index] : stored_) IESetLanguageMessage(lang, index, "");
    IECaptureSystemLanguage(plat::LANGID_ENGLISH_US);
  }
  void StoreAnsi(TMsgLanguage lang, uint8_t index, const std::string& bytes) {
    IESetLanguageMessageAnsi(lang, index, bytes);
    stored_.push_back({lang, index});
  }
  void Store(TMsgLanguage lang, uint8_t index, const std::string& text) {
    IESetLanguageMessage(lang, index, text);
    stored_.push_back({lang, index});
  }

 private:
  std::vector<std::pair<TMsgLanguage, uint8_t>> stored_;
};

TEST_F(MessageTable, EnglishTexts) {
  struct Case {
    uint8_t index;
    const char* text;
  };
  const Case cases[] = {
      {0, "Preview"},    {3, "OK"},     {11, "Value"},
      {103, "Value"},    {123, "Rate"}, {153, "Page %d of %d"},
      {154, "%d pages"}, {156, "Next"}, {128, "Automatically updates your preview with the changes you have selected"}};
  for (const Case& c : cases) EXPECT_EQ(IEGetLanguageMessage(c.index, msEnglish), c.text) << int(c.index);
  for (int i = 0; i < IEMessageCount; ++i) EXPECT_FALSE(IEGetLanguageMessage(uint8_t(i), msEnglish).empty()) << i;
}

TEST_F(MessageTable, EightBitTextsAreReadInTheLanguagesCodePage) {
  struct Case {
    TMsgLanguage lang;
    const char* bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {msPolish,
       "Podgl\xB9"
       "d",
       "Podgląd"},                                                                         // 1250
      {msRussian, "\xCF\xF0\xE5\xE4\xEF\xF0\xEE\xF1\xEC\xEE\xF2\xF0", "Предпросмотр"},     // 1251
      {msGreek, "\xD0\xF1\xEF\xE5\xF0\xE9\xF3\xEA\xFC\xF0\xE7\xF3\xE7", "Προεπισκόπηση"},  // 1253
      {msJapanese, "\x83v\x83\x8C\x83r\x83\x85\x81[", "プレビュー"},                       // 932
      {msGerman, "Vorschau \xE4", "Vorschau ä"},                                           // 1252
  };
  for (const Case& c : cases) {
    StoreAnsi(c.lang, 0, c.bytes);
    EXPECT_EQ(IEGetLanguageMessage(0, c.lang), c.utf8) << int(c.lang);
  }
  // The other entries of those rows read as English.
  EXPECT_EQ(IEGetLanguageMessage(123, msPolish), "Rate");
  EXPECT_EQ(IEGetLanguageMessage(1, msRussian), "Original");

  // A broken double-byte sequence becomes U+FFFD instead of being lost.
  StoreAnsi(msJapanese, 1, "A\x83");
  EXPECT_EQ(IEGetLanguageMessage(1, msJapanese), "A\xEF\xBF\xBD");
}

TEST_F(MessageTable, UserRowFallsBackToEnglish) {
  EXPECT_EQ(IEGetLanguageMessage(0, msUser), "Preview");
  Store(msUser, 0, "Aperçu");
  EXPECT_EQ(IEGetLanguageMessage(0, msUser), "Aperçu");
  EXPECT_EQ(IEGetLanguageMessage(1, msUser), "Original");
  EXPECT_EQ(IEGetLanguageMessage(0, msEnglish), "Preview");
}

TEST_F(MessageTable, SystemLanguageRow) {
  using plat::MAKELANGID;
  struct Case {
    uint16_t langid;
    TMsgLanguage row;
  };
  const Case cases[] = {
      {0, msEnglish},  // no locale: English
      {MAKELANGID(0x09, 1), msEnglish},
      {MAKELANGID(0x15, 1), msPolish},
      {MAKELANGID(0x07, 1), msGerman},
      {MAKELANGID(0x29, 1), msFarsi},
      {MAKELANGID(0x0D, 1), msEnglish},             // Hebrew has no row
      {MAKELANGID(0x0F, 1), msEnglish},             // Icelandic
      {MAKELANGID(0x14, 1), msEnglish},             // Norwegian
      {MAKELANGID(0x04, 1), msChineseTraditional},  // Taiwan
      {MAKELANGID(0x04, 2), msChinese},             // PRC
      {MAKELANGID(0x04, 3), msChineseTraditional},  // Hong Kong
      {MAKELANGID(0x04, 4), msChinese},             // Singapore
      {MAKELANGID(0x04, 5), msChineseTraditional},  // Macau
      {MAKELANGID(0x04, 7), msEnglish},             // no such sublanguage
  };
  for (const Case& c : cases) EXPECT_EQ(IEMsgLanguageFromLangID(c.langid), c.row) << std::hex << c.langid;
}

TEST_F(MessageTable, SystemLookupsFallBackToEnglish) {
  StoreAnsi(msPolish, 0,
            "Podgl\xB9"
            "d");
  IECaptureSystemLanguage(plat::MAKELANGID(0x15, 1));
  EXPECT_EQ(IESystemMsgLanguage(), msPolish);
  EXPECT_EQ(IEGetLanguageMessage(0, msSystem), "Podgląd");
  // The Polish word table leaves message 123 out: English, not a blank.
  EXPECT_EQ(IEGetLanguageMessage(123, msSystem), "Rate");

  // Chinese of Hong Kong reads the traditional row, an unknown Chinese
  // sublanguage English.
  Store(msChineseTraditional, 2, "結果");
  IECaptureSystemLanguage(plat::MAKELANGID(0x04, 3));
  EXPECT_EQ(IEGetLanguageMessage(2, msSystem), "結果");
  IECaptureSystemLanguage(plat::MAKELANGID(0x04, 7));
  EXPECT_EQ(IEGetLanguageMessage(2, msSystem), "Result");
}

TEST_F(MessageTable, SystemLanguageFromTheEnvironment) {
  struct Case {
    const char* locale;
    TMsgLanguage row;
  };
  const Case cases[] = {{"pl_PL.UTF-8", msPolish}, {"he_IL.UTF-8", msEnglish}, {"zh_TW.UTF-8", msChineseTraditional},
                        {"zh_CN", msChinese},      {"C", msEnglish},           {"de_AT@euro", msGerman}};
  const char* saved = std::getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    IECaptureSystemLanguage();
    EXPECT_EQ(IESystemMsgLanguage(), c.row) << c.locale;
  }
  if (saved)
    ::setenv("LC_ALL", savedValue.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

TEST_F(MessageTable, OutOfRangeIsIgnored) {
  IESetLanguageMessage(msEnglish, IEMessageCount, "x");
  IESetLanguageMessageAnsi(msEnglish, 255, "x");
  IESetLanguageMessage(TMsgLanguage(23), 0, "x");
  EXPECT_EQ(IEGetLanguageMessage(IEMessageCount, msEnglish), "");
  EXPECT_EQ(IEGetLanguageMessage(255, msSystem), "");
  EXPECT_EQ(IEGetLanguageMessage(0, TMsgLanguage(23)), "");
  EXPECT_EQ(IEGetLanguageMessage(0, TMsgLanguage(200)), "");
  EXPECT_EQ(IEGetLanguageMessage(156, msEnglish), "Next");
}

TEST_F(MessageTable, RegisteredWordTablesRunAfterEnglish) {
  IERegisterDialogWords([](TMsgLanguage Language) {
    // English is already in place when the other languages are stored.
    if (Language == msItalian)
      IESetLanguageMessage(msItalian, 4, IEGetLanguageMessage(4, msEnglish) == "Cancel" ? "Annulla" : "?");
  });
  IEFillDialogWords();
  IERegisterDialogWords(nullptr);
  EXPECT_EQ(IEGetLanguageMessage(4, msItalian), "Annulla");
  IESetLanguageMessage(msItalian, 4, "");
}

// The other languages' rows are stored when first touched, with the filler
// registered at IEFillDialogWords, and read as if stored at once: a store to
// a row keeps its text over the filler's, a row left pending at the next
// IEFillDialogWords is stored by the filler of the call before.
TEST_F(MessageTable, LanguageRowsAreStoredWhenFirstTouched) {
  std::vector<TMsgLanguage> filled;
  IERegisterDialogWords([&filled](TMsgLanguage Language) {
    filled.push_back(Language);
    IESetLanguageMessage(Language, 4, "cancel " + std::to_string(static_cast<int>(Language)));
    IESetLanguageMessage(Language, 5, "lock " + std::to_string(static_cast<int>(Language)));
  });
  IEFillDialogWords();
  IERegisterDialogWords(nullptr);  // the rows keep the filler of the call
  EXPECT_TRUE(filled.empty());
  EXPECT_EQ(IEGetLanguageMessage(4, msItalian), "cancel 2");
  EXPECT_EQ(IEGetLanguageMessage(5, msItalian), "lock 2");
  EXPECT_EQ(IEGetLanguageMessage(6, msItalian), IEGetLanguageMessage(6, msEnglish));
  EXPECT_EQ(filled, std::vector<TMsgLanguage>{msItalian});
  Store(msGerman, 4, "mine");  // stored over the filler's word, not under it
  EXPECT_EQ(IEGetLanguageMessage(4, msGerman), "mine");
  EXPECT_EQ(IEGetLanguageMessage(5, msGerman), "lock 3");
  IECaptureSystemLanguage(0x0C);  // French, through msSystem
  EXPECT_EQ(IEGetLanguageMessage(5, msSystem), "lock 5");
  EXPECT_EQ(filled, (std::vector<TMsgLanguage>{msItalian, msGerman, msFrench}));
  // Filled again without a filler: the rows still pending get the first
  // call's words; none is stored twice.
  IEFillDialogWords();
  EXPECT_EQ(filled.size(), size_t{IEMsgLanguageCount - 1});
  EXPECT_EQ(IEGetLanguageMessage(4, msHungarian), "cancel 21");
  EXPECT_EQ(filled.size(), size_t{IEMsgLanguageCount - 1});
  for (int l = 0; l < IEMsgLanguageCount; ++l)
    if (l != msEnglish)
      for (uint8_t i : {4, 5}) IESetLanguageMessage(static_cast<TMsgLanguage>(l), i, "");
}

TEST(MessageTableInfo, CharacterInformation) {
  EXPECT_EQ(IELanguageCharInfo[msSystem].CodePage, 0);
  EXPECT_EQ(IELanguageCharInfo[msGreek].CharSet, 161);
  EXPECT_EQ(IELanguageCharInfo[msRussian].CodePage, 1251);
  EXPECT_EQ(IELanguageCharInfo[msHungarian].CodePage, 1250);
  EXPECT_EQ(IELanguageCharInfo[msChineseTraditional].CodePage, 950);
  EXPECT_EQ(std::string(IELanguageCharInfo[msFarsi].FontName), "Tahoma");
  EXPECT_EQ(IELanguageCharInfo[msFarsi].CodePage, 1256);
  EXPECT_EQ(IELanguageCharInfo[msUser].CodePage, 1252);
  EXPECT_EQ(int(msUser), 22);
}

}  // namespace
}  // namespace ie
