// What every source of our TWAIN manager does alike: the source's states
// 4 to 7, its capabilities (containers of every kind, read and set), the
// user-interface triplets and the events it posts, the pending transfers,
// and the three transfers of a page (memory strips, a native device-
// independent bitmap, a file), the image layout and the custom data.
//
// A concrete source supplies the pages (StartPage, PageInfo, ReadPage) and
// the capabilities it has; SANE's scanners and the scripted fake sources
// are built on this.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/devices/twainmanager.h"

namespace plat {

// A page as a source has it: its image information (ImageLength known) and
// its rows, top-down, BytesPerRow bytes apart, chunky samples in red, green,
// blue order, 16-bit samples in the machine's byte order, 1-bit rows with 1
// for white.
struct TTwainPage {
  TW_IMAGEINFO Info{};
  int64_t BytesPerRow = 0;
  std::vector<uint8_t> Rows;
  std::string Caption;
};

// Bytes of one row of Width pixels of BitsPerPixel bits, without padding;
// -1 when it does not fit the 32 bits a strip record has.
int64_t TwainRowBytes(int64_t Width, int64_t BitsPerPixel);
// The packed device-independent bitmap of a page (40-byte header, colour
// table, bottom-up rows): 1 bit stays 1 bit, grey becomes 8 bits, colour 24
// bits (16-bit samples give their high byte). Empty when the page is
// malformed or too large.
std::vector<uint8_t> TwainPageToDIB(const TTwainPage& Page);

// The application's buffer of a memory transfer: its first byte (null when
// there is none) and how many bytes it holds (a handle's block bounds it).
uint8_t* TwainXferBuffer(const TW_IMAGEMEMXFER& Xfer, uint64_t& Capacity);
// The identity a provider lists a source of ours with; Key is the
// provider's own (it comes back to Open).
TW_IDENTITY TwainSourceIdentity(TW_UINT32 Key, const std::string& Info, const std::string& Manufacturer,
                                const std::string& Family, const std::string& Name);

// A capability a source keeps. Numbers of every item type are held as
// doubles (FIX32 values with their fraction).
struct TTwainCapValue {
  TW_UINT16 ItemType = TWTY_UINT16;
  TW_UINT16 ConType = TWON_ONEVALUE;  // the container MSG_GET answers with
  std::vector<double> Items;          // TWON_ENUMERATION, TWON_ARRAY
  double Min = 0, Max = 0, Step = 0;  // TWON_RANGE
  double Current = 0;
  double Default = 0;
  std::string Text;                   // string item types
  bool Settable = true;
  // Applies a value the source accepted; false refuses it (TWCC_BADVALUE).
  std::function<bool(double)> OnSet;

  static TTwainCapValue One(TW_UINT16 ItemType, double Value, bool Settable = true);
  static TTwainCapValue Enum(TW_UINT16 ItemType, std::vector<double> Items, double Current, bool Settable = true);
  static TTwainCapValue Range(TW_UINT16 ItemType, double Min, double Max, double Step, double Current);
  static TTwainCapValue Str(const std::string& Text);
  // Whether a value is one the capability allows.
  bool Allows(double Value) const;
};

// Builds a capability container of a value for MSG_GET (Kind: the
// container, or TWON_ONEVALUE for MSG_GETCURRENT and MSG_GETDEFAULT).
TW_HANDLE TwainMakeContainer(const TTwainCapValue& Cap, TW_UINT16 Kind, bool Default = false);
// Reads the value an application sets: the one value, the enumeration's
// current item, the range's current value or the array's first item. False
// when the container is malformed or its current index is outside its
// items.
bool TwainReadContainer(TW_UINT16 ConType, TW_HANDLE Container, TW_UINT16& ItemType, double& Value,
                        std::vector<double>* Items = nullptr);
// One item of a container's list (the item type's size) as a double; Text
// receives string items.
double TwainItemValue(TW_UINT16 ItemType, const uint8_t* Item);

class TTwainBaseSource : public TTwainSource {
 public:
  TTwainBaseSource();
  bool Open(TTwainSourceSite& Site) override;
  void Close() override;
  TW_UINT16 LastCondition() const override { return fCondition; }
  TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override;

  int32_t State() const { return fState; }
  const std::map<TW_UINT16, TTwainCapValue>& Caps() const { return fCaps; }
  // Posts an event to the application (as the source's dialog would); the
  // event belongs to the current enabling.
  void PostEvent(TW_UINT16 Msg);

 protected:
  // ---- What a concrete source supplies
  // Starts the next page; false when there is none, or when it could not
  // start: the source then calls PageFailed, and the page counts as
  // pending, its transfer failing, so the application learns of it.
  virtual bool StartPage() = 0;
  // The started page's information before it is read; ImageLength (or
  // ImageWidth) -1 when the device cannot tell yet.
  virtual bool PageInfo(TW_IMAGEINFO& Info) = 0;
  // Reads the started page; false (after PageFailed when the device said
  // why) when it could not be read.
  virtual bool ReadPage(TTwainPage& Page) = 0;
  // The pages of this enabling are over (cancels what the device started).
  virtual void EndPages() {}
  // More pages may follow the current one (a document feeder).
  virtual bool MorePages() { return false; }
  // The enabling's pages are all transferred or dropped. The default asks
  // nothing; a source without a dialog of its own asks to be closed.
  virtual void BatchEnded() {}
  // Enabled: the default starts the pages (posts MSG_XFERREADY when there
  // is one, MSG_CLOSEDSREQ when there is none); the settings dialog alone
  // (UIOnly) is confirmed at once (MSG_CLOSEDSOK).
  virtual void Enabled(bool UIOnly, bool ShowUI);
  virtual bool GetFrame(TW_FRAME& Frame) {
    (void)Frame;
    return false;
  }
  virtual bool SetFrame(const TW_FRAME& Frame) {
    (void)Frame;
    return false;
  }
  virtual std::vector<uint8_t> CustomData() { return fCustomData; }
  virtual bool SetCustomData(const uint8_t* Data, int64_t Size) {
    fCustomData.assign(Data, Data + Size);
    return true;
  }
  // The transfers, overridable one by one (the fake source answers some
  // from its script).
  virtual TW_UINT16 ImageInfo(TW_IMAGEINFO& Info);
  virtual TW_UINT16 MemXfer(TW_IMAGEMEMXFER& Xfer);
  virtual TW_UINT16 NativeXfer(TW_HANDLE& Dib);
  virtual TW_UINT16 FileXfer();

  TW_UINT16 Fail(TW_UINT16 Condition) {
    fCondition = Condition;
    return TWRC_FAILURE;
  }
  // The current page could not be started or read: its transfers and its
  // image information fail with Condition (TWCC_PAPERJAM for a jam), or,
  // Cancelled, its transfers answer TWRC_CANCEL.
  void PageFailed(TW_UINT16 Condition, bool Cancelled = false) {
    fPageFailed = true;
    fPageCondition = Condition;
    fPageCancelled = Cancelled;
  }
  // What a transfer of a page that failed answers.
  TW_UINT16 PageFailure();
  // Reads the started page once (EnsurePage) and keeps it.
  bool EnsurePage();
  // Starts the enabling's pages: MSG_XFERREADY when there is one,
  // MSG_CLOSEDSREQ when there is none.
  void BeginPages();

  std::map<TW_UINT16, TTwainCapValue> fCaps;
  TTwainSourceSite* fSite = nullptr;
  int32_t fState = 3;
  TW_UINT16 fCondition = TWCC_SUCCESS;
  TW_USERINTERFACE fUI{};
  TTwainPage fPage;
  bool fPageRead = false;
  bool fPageFailed = false;
  TW_UINT16 fPageCondition = TWCC_OPERATIONERROR;
  bool fPageCancelled = false;
  int64_t fNextRow = 0;           // the first row the next strip holds
  int32_t fTransferred = 0;       // pages transferred in this enabling
  TW_SETUPFILEXFER fFileSetup{};
  std::vector<uint8_t> fCustomData;

 private:
  TW_UINT16 CapabilityEntry(TW_UINT16 MSG, TW_CAPABILITY* Cap);
  TW_UINT16 ControlEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);
  TW_UINT16 ImageEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);
  TW_UINT16 EndTransfer(TW_PENDINGXFERS* Pending, bool Reset);
  // Forgets the page before the next one starts.
  void ResetPage();
  // Starts the next page: true when one is pending (started, or failed to
  // start and so to be reported through its transfer).
  bool NextPage();
  void ResetFileSetup();
  static TW_SETUPFILEXFER DefaultFileSetup();
  uint32_t fGeneration = 0;
};

}  // namespace plat
