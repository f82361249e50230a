/*
 * Holds the library's dialog texts in one process-wide table of strings, a row per language and a
 * column per message, and picks the text that is shown for a message. IEFillDialogWords stores the
 * English row, copies the registered filler and marks the other rows pending, so
 * IERegisterDialogWords has to come before it. The first lookup or store that touches a pending
 * row runs the filler, which writes its texts through the same store functions. A lookup under
 * msSystem goes to the row captured from the user's language, and an entry left empty falls back
 * to English.
 */
#include "imaging/model/messages.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/core/codepages.h"
#include "platform/core/system.h"

namespace ie {

using namespace plat;

// Indexed by TMsgLanguage, so the entries must stay in the order of that enum. The CodePage value
// decides how IESetLanguageMessageAnsi reads its bytes: 0xE8 is "è" in the Italian row (1252), "и"
// in the Russian one (1251) and "č" in the Polish one (1250).
const TIELANGUAGECHARINFO IELanguageCharInfo[IEMsgLanguageCount] = {
    {1, "", 0},             // msSystem
    {1, "", 1252},          // msEnglish
    {1, "", 1252},          // msItalian
    {1, "", 1252},          // msGerman
    {1, "", 1252},          // msSpanish
    {1, "", 1252},          // msFrench
    {1, "", 1252},          // msPortuguese
    {161, "", 1253},        // msGreek
    {204, "", 1251},        // msRussian
    {1, "", 1252},          // msDutch
    {1, "", 1252},          // msSwedish
    {1, "", 1250},          // msPolish
    {1, "", 932},           // msJapanese
    {1, "", 1250},          // msCzech
    {1, "", 1252},          // msFinnish
    {178, "Tahoma", 1256},  // msFarsi
    {1, "", 936},           // msChinese
    {1, "", 950},           // msChineseTraditional
    {1, "", 1252},          // msDanish
    {1, "", 1254},          // msTurkish
    {1, "", 949},           // msKorean
    {1, "", 1250},          // msHungarian
    {1, "", 1252},          // msUser
};

// A text is known only by its position, which is why "Value" may stand at both 11 and 103:
// inserting or removing an entry in the middle would shift every later message, in the other
// languages too. The list must fill all IEMessageCount places, since a missing entry would be a
// null pointer and IEFillDialogWords builds a std::string from each one. Entries 153, 154 and 169
// hold placeholders, which a replacement text has to keep in the same order.
const char* const IEEnglishMessages[IEMessageCount] = {
    "Preview",                                                                // 0
    "Original",                                                               // 1
    "Result",                                                                 // 2
    "OK",                                                                     // 3
    "Cancel",                                                                 // 4
    "Lock preview",                                                           // 5
    "Copy Result to Original",                                                // 6
    "Contrast",                                                               // 7
    "Brightness",                                                             // 8
    "Hue",                                                                    // 9
    "Saturation",                                                             // 10
    "Value",                                                                  // 11
    "Base color",                                                             // 12
    "New color",                                                              // 13
    "Luminosity",                                                             // 14
    "Red",                                                                    // 15
    "Green",                                                                  // 16
    "Blue",                                                                   // 17
    "Filter values",                                                          // 18
    "Presets",                                                                // 19
    "Divisor",                                                                // 20
    "Load",                                                                   // 21
    "Save",                                                                   // 22
    "Equalization",                                                           // 23
    "Threshold",                                                              // 24
    "Equalize",                                                               // 25
    "Histogram",                                                              // 26
    "Gray",                                                                   // 27
    "Light",                                                                  // 28
    "Left",                                                                   // 29
    "Top",                                                                    // 30
    "Width",                                                                  // 31
    "Height",                                                                 // 32
    "Color",                                                                  // 33
    "Original image quantity",                                                // 34
    "Lens",                                                                   // 35
    "Refraction",                                                             // 36
    "Parameters Preview",                                                     // 37
    "Quality",                                                                // 38
    "DCT method",                                                             // 39
    "Smoothing factor",                                                       // 40
    "Gray scale",                                                             // 41
    "Optimal Huffman",                                                        // 42
    "Original size",                                                          // 43
    "Compressed size",                                                        // 44
    "Advanced",                                                               // 45
    "Progressive",                                                            // 46
    "Compression",                                                            // 47
    "Image index",                                                            // 48
    "Photometric",                                                            // 49
    "Scanned document info",                                                  // 50
    "Name",                                                                   // 51
    "Description",                                                            // 52
    "Page name",                                                              // 53
    "Page number",                                                            // 54
    "of",                                                                     // 55
    "Horz. Position (inch)",                                                  // 56
    "Vert. Position (inch)",                                                  // 57
    "Colors",                                                                 // 58
    "Transparent",                                                            // 59
    "Transparent color",                                                      // 60
    "Interlaced",                                                             // 61
    "Background",                                                             // 62
    "Horz. Position",                                                         // 63
    "Vert. Position",                                                         // 64
    "Delay time",                                                             // 65
    "Filter",                                                                 // 66
    "Wave",                                                                   // 67
    "Amplitude",                                                              // 68
    "Wave length",                                                            // 69
    "Phase",                                                                  // 70
    "Reflective",                                                             // 71
    "User filter",                                                            // 72
    "Morphing filters",                                                       // 73
    "Window size",                                                            // 74
    "Maximum",                                                                // 75
    "Minimum",                                                                // 76
    "Opening",                                                                // 77
    "Closing",                                                                // 78
    "Rotate",                                                                 // 79
    "Flip",                                                                   // 80
    "Horizontal",                                                             // 81
    "Vertical",                                                               // 82
    "Frequency domain image",                                                 // 83
    "Select region to clean",                                                 // 84
    "Clear",                                                                  // 85
    "Reset",                                                                  // 86
    "Animate",                                                                // 87
    "Load filter",                                                            // 88
    "Save filter",                                                            // 89
    "Bump map",                                                               // 90
    "Print",                                                                  // 91
    "Margins",                                                                // 92
    "inches",                                                                 // 93
    "Right",                                                                  // 94
    "Bottom",                                                                 // 95
    "Position",                                                               // 96
    "Size",                                                                   // 97
    "Normal",                                                                 // 98
    "Fit to page",                                                            // 99
    "Stretch to page",                                                        // 100
    "Specified size",                                                         // 101
    "Gamma correction",                                                       // 102
    "Value",                                                                  // 103
    "Print Setup",                                                            // 104
    "Left Margin",                                                            // 105
    "Top Margin",                                                             // 106
    "Right Margin",                                                           // 107
    "Bottom Margin",                                                          // 108
    "Size and Location",                                                      // 109
    "Top Left",                                                               // 110
    "Top Center",                                                             // 111
    "Top Right",                                                              // 112
    "Center Left",                                                            // 113
    "Center",                                                                 // 114
    "Center Right",                                                           // 115
    "Bottom Left",                                                            // 116
    "Bottom Center",                                                          // 117
    "Bottom Right",                                                           // 118
    "Close",                                                                  // 119
    "Apply",                                                                  // 120
    "Measurement",                                                            // 121
    "Units",                                                                  // 122
    "Rate",                                                                   // 123
    "All graphics",                                                           // 124
    "Video for Windows",                                                      // 125
    "File",                                                                   // 126
    "Mem",                                                                    // 127
    "Automatically updates your preview with the changes you have selected",  // 128
    "Print All",                                                              // 129
    "Print Selected",                                                         // 130
    "Common Graphic Files",                                                   // 131
    "All Files",                                                              // 132
    "HSV",                                                                    // 133
    "HSL",                                                                    // 134
    "RGB",                                                                    // 135
    "FFT",                                                                    // 136
    "Sharpen",                                                                // 137
    "Channels",                                                               // 138
    "pixel",                                                                  // 139
    "frames",                                                                 // 140
    "bit",                                                                    // 141
    "byte",                                                                   // 142
    "dpi",                                                                    // 143
    "KB",                                                                     // 144
    "Fit",                                                                    // 145
    "Other",                                                                  // 146
    "Columns",                                                                // 147
    "Rows",                                                                   // 148
    "Style",                                                                  // 149
    "Spacing",                                                                // 150
    "Select Acquire Device",                                                  // 151
    "Select an Acquisition Device",                                           // 152
    "Page %d of %d",                                                          // 153
    "%d pages",                                                               // 154
    "Previous",                                                               // 155
    "Next",                                                                   // 156
    "None",                                                                   // 157
    "Blur",                                                                   // 158
    "Edges",                                                                  // 159
    "Emboss",                                                                 // 160
    "High Pass",                                                              // 161
    "Low Pass",                                                               // 162
    "Uncompressed",                                                           // 163
    "Thumbnails",                                                             // 164
    "Flat",                                                                   // 165
    "Soft Shadow",                                                            // 166
    "Border",                                                                 // 167
    "Image",                                                                  // 168
    "\"%s\" is only an extension. Type a name before it, such as \"photo%s\".",  // 169
};

namespace {

// Rows by language, then message index. Entries start empty; the table lives
// for the whole process. Its entries have no lock: the English row is filled
// at start-up, the others under the pending rows' lock when first used, and
// dialogs read them on the GUI thread.
std::string (&MessageTable())[IEMsgLanguageCount][IEMessageCount] {
  // A static inside the function is built on the first call, so code that stores a text during
  // static initialization finds a constructed table whatever the order in which the program's
  // files are initialized.
  static std::string table[IEMsgLanguageCount][IEMessageCount];
  return table;
}

// The filler most recently registered, which is not yet the one in use: EnsureRow runs the copy in
// TPendingRows, taken at IEFillDialogWords. Keeping the two apart lets a row that is already
// pending be filled by the filler it was marked for, even after another one is registered.
std::function<void(TMsgLanguage)>& DialogWordsFiller() {
  static std::function<void(TMsgLanguage)> filler;
  return filler;
}

// The rows of the languages are stored when first used rather than at
// start-up: a row is pending from IEFillDialogWords until a lookup or a store
// touches it, then the filler registered at IEFillDialogWords fills it. (A
// program reads one or two languages; storing all twenty at start-up loaded
// every code page's converter.) A row being filled on this thread is not
// waited for, so the filler stores through the public calls.
enum TRowState : uint8_t { kRowFilled, kRowPending, kRowFilling };
// State is zero-initialized, and zero is kRowFilled, so that value must stay first in TRowState.
// Before IEFillDialogWords has run, every row therefore counts as filled and nothing calls an
// empty filler. The lock is recursive because a filler stores its texts through
// IESetLanguageMessage, which comes back into EnsureRow on the same thread.
struct TPendingRows {
  std::recursive_mutex Lock;
  std::atomic<uint8_t> State[IEMsgLanguageCount]{};
  std::function<void(TMsgLanguage)> Filler;  // the one registered at IEFillDialogWords
};

// Built on first use like the message table, since the store functions reach it through EnsureRow
// and may be called before this file's own globals are initialized.
TPendingRows& PendingRows() {
  static TPendingRows rows;
  return rows;
}

// Runs the filler for a pending row, once, and returns with the row ready to use. When two threads
// look up French together, the first marks the row as filling and runs the filler; the second sees
// a row that is not filled, waits for the lock, then finds it filled and leaves. Language must be
// below IEMsgLanguageCount, as it indexes State unchecked.
void EnsureRow(TMsgLanguage Language) {
  TPendingRows& rows = PendingRows();
  // The usual path takes no lock. The acquire load pairs with the release store at the end, so a
  // thread that sees kRowFilled also sees the texts the filler wrote.
  if (rows.State[Language].load(std::memory_order_acquire) == kRowFilled) return;
  std::lock_guard<std::recursive_mutex> hold(rows.Lock);
  // The state is tested again under the lock because it may have changed while this thread waited.
  // Two cases leave here: another thread has filled the row meanwhile, or the row is kRowFilling,
  // which under this lock can only mean that this thread's own filler is storing into it.
  if (rows.State[Language].load(std::memory_order_relaxed) != kRowPending) return;
  // Must come before the filler runs: its first store calls EnsureRow for the same row, and a row
  // still marked pending would start the filler again without end.
  rows.State[Language].store(kRowFilling, std::memory_order_relaxed);
  try {
    if (rows.Filler) rows.Filler(Language);
  } catch (...) {
    // A filler that raises leaves the row pending, so the next lookup or store runs it again from
    // the start. Texts it stored before the failure stay in the table until then, and the
    // exception reaches whoever touched the row.
    rows.State[Language].store(kRowPending, std::memory_order_relaxed);
    throw;
  }
  // Published only after the last text is stored; marking the row earlier would let other threads
  // pass the test without the lock and read strings that are still being written.
  rows.State[Language].store(kRowFilled, std::memory_order_release);
}

// The row msSystem stands for; -1 until captured.
std::atomic<int> gSystemRow{-1};

// Guards both dimensions of the table. Index is a uint8_t, so values up to 255 can arrive while
// the table is shorter, and the public functions test here before they use either value as a
// subscript.
bool InTable(TMsgLanguage Language, uint8_t Index) { return Language < IEMsgLanguageCount && Index < IEMessageCount; }

}  // namespace

// Stores a text given in the language's own code page, converted to UTF-8 on the way in, so
// lookups need no conversion. A language or index outside the table is ignored without an error.
void IESetLanguageMessageAnsi(TMsgLanguage Language, uint8_t Index, const std::string& Text) {
  if (!InTable(Language, Index)) return;
  // The row is filled before the new text goes in. Stored the other way round, a caller's text in
  // a pending row would be overwritten by the filler at the first lookup.
  EnsureRow(Language);
  MessageTable()[Language][Index] = AnsiToUtf8(Text, IELanguageCharInfo[Language].CodePage);
}

// Stores Text as it is, with no conversion, so it has to be UTF-8 already. Storing an empty string
// makes the entry read as English again. As in the code-page variant, a pending row is filled
// first so that this text is the one that stays.
void IESetLanguageMessage(TMsgLanguage Language, uint8_t Index, const std::string& Text) {
  if (!InTable(Language, Index)) return;
  EnsureRow(Language);
  MessageTable()[Language][Index] = Text;
}

// Returns a copy, so the result stays valid when the entry is replaced later. An index or language
// outside the table gives an empty string, not the English text: the English fallback covers only
// entries that exist and are empty.
std::string IEGetLanguageMessage(uint8_t Index, TMsgLanguage Language) {
  if (!InTable(Language, Index)) return std::string();
  // The system language is resolved on each call, so a later IECaptureSystemLanguage changes what
  // msSystem reads from the next lookup on. The result is a real language row, as the mapping from
  // language identifiers never yields msSystem.
  const TMsgLanguage row = Language == msSystem ? IESystemMsgLanguage() : Language;
  EnsureRow(row);
  // Read only after EnsureRow, as a pending row may still be empty and would then show English for
  // a language that has a translation. The English row used as the fallback needs no such call,
  // because IEFillDialogWords never marks it pending.
  const std::string& text = MessageTable()[row][Index];
  // An empty entry reads as English, also for the row msSystem chose (a
  // language whose word table leaves a message out must not show a blank).
  return text.empty() ? MessageTable()[msEnglish][Index] : text;
}

namespace {

// Chinese: Taiwan (1), Hong Kong (3) and Macau (5) write traditional
// characters, the PRC (2) and Singapore (4) simplified ones.
TMsgLanguage ChineseRow(uint16_t SubLanguage) {
  switch (SubLanguage) {
    case 1:
    case 3:
    case 5: return msChineseTraditional;
    case 2:
    case 4: return msChinese;
    // Any other sublanguage, such as the neutral 0 of identifier 0x0004, does not say which script
    // is wanted and gets English.
    default: return msEnglish;
  }
}

}  // namespace

// Maps a Windows language identifier to a row of the table. The low 10 bits are the primary
// language and the bits above them the sublanguage: 0x0404 splits into 0x04 and 1 and gives
// msChineseTraditional, 0x0804 into 0x04 and 2 and gives msChinese. For the other languages the
// sublanguage is not looked at, so 0x0416 and 0x0816 both give msPortuguese. A language without a
// row gives English.
TMsgLanguage IEMsgLanguageFromLangID(uint16_t LangID) {
  if (LangID == 0) LangID = LANGID_ENGLISH_US;
  switch (PRIMARYLANGID(LangID)) {
    case 0x04: return ChineseRow(SUBLANGID(LangID));
    case 0x05: return msCzech;
    case 0x06: return msDanish;
    case 0x07: return msGerman;
    case 0x08: return msGreek;
    case 0x09: return msEnglish;
    case 0x0A: return msSpanish;
    case 0x0B: return msFinnish;
    case 0x0C: return msFrench;
    case 0x0E: return msHungarian;
    case 0x10: return msItalian;
    case 0x11: return msJapanese;
    case 0x12: return msKorean;
    case 0x13: return msDutch;
    case 0x15: return msPolish;
    case 0x16: return msPortuguese;
    case 0x19: return msRussian;
    case 0x1D: return msSwedish;
    case 0x1F: return msTurkish;
    case 0x29: return msFarsi;
    default: return msEnglish;
  }
}

// Sets the row msSystem stands for, replacing one captured earlier. LangID 0 asks the platform for
// the user's language; any other value is taken as given, which lets a program choose the language
// itself.
void IECaptureSystemLanguage(uint16_t LangID) {
  if (LangID == 0) LangID = GetUserDefaultLangID();
  gSystemRow.store(IEMsgLanguageFromLangID(LangID));
}

// Returns the captured row, capturing it first when a lookup comes before IEFillDialogWords or an
// explicit capture. The cast holds because gSystemRow, once it is not negative, only receives
// values of IEMsgLanguageFromLangID.
TMsgLanguage IESystemMsgLanguage() {
  int row = gSystemRow.load();
  if (row < 0) {
    // Not captured yet: capture now, unless another thread got there first.
    int fresh = IEMsgLanguageFromLangID(GetUserDefaultLangID());
    // Stores the fresh row only if the value is still -1, so a language another thread set in the
    // meantime, perhaps an explicit choice, is not overwritten by the default.
    gSystemRow.compare_exchange_strong(row, fresh);
    // Read again because the exchange may have lost; the value now in gSystemRow is the one all
    // callers should agree on, whoever stored it.
    row = gSystemRow.load();
  }
  return static_cast<TMsgLanguage>(row);
}

// Sets the English row back to the built-in texts and makes the other rows pending again, even
// those already filled. After a second call, the next touch of a row runs the filler over it,
// which replaces texts a caller had put in the entries the filler stores. An exception from a
// filler run here passes to the caller before any row is marked anew.
void IEFillDialogWords() {
  // Only when nothing is captured yet, so a language chosen through IECaptureSystemLanguage before
  // start-up is kept.
  if (gSystemRow.load() < 0) IECaptureSystemLanguage();
  // English is stored at once rather than on demand, as every other row falls back to it.
  for (int i = 0; i < IEMessageCount; ++i)
    IESetLanguageMessage(msEnglish, static_cast<uint8_t>(i), IEEnglishMessages[i]);
  TPendingRows& rows = PendingRows();
  // Held to the end, so no thread can run a filler between the change of Filler and the marking of
  // the rows. EnsureRow takes the same lock again below, which the recursive mutex allows.
  std::lock_guard<std::recursive_mutex> hold(rows.Lock);
  // Rows still pending from an earlier call are stored with the filler of
  // that call first, as they would have been then.
  for (int l = 0; l < IEMsgLanguageCount; ++l) EnsureRow(static_cast<TMsgLanguage>(l));
  // Replaced only after the loop above: a row left pending from the earlier call would otherwise
  // be filled by the new filler. This is a copy, so a filler registered from now on waits for the
  // next IEFillDialogWords.
  rows.Filler = DialogWordsFiller();
  // Without a filler no row is marked pending; the rows keep what they hold, and their empty
  // entries read as English. With one, msSystem and msUser become pending too, so the filler has
  // to accept those values as well as the real languages.
  if (!rows.Filler) return;
  // Every other row is stored by the filler when first used.
  for (int l = 0; l < IEMsgLanguageCount; ++l)
    if (l != msEnglish) rows.State[l].store(kRowPending, std::memory_order_release);
}

// Only keeps the filler; no text is stored here. IEInitUtilsGlobals calls IEFillDialogWords during
// library start-up, so a filler registered after that step, for example by a unit that starts
// later, has no effect until IEFillDialogWords runs again. An empty function removes the filler in
// the same delayed way.
void IERegisterDialogWords(std::function<void(TMsgLanguage)> FillLanguage) {
  DialogWordsFiller() = std::move(FillLanguage);
}

}  // namespace ie
