// The scripted fake TWAIN source: a source in memory whose capabilities,
// pages, transfer answers, failures and events a script describes, and
// which records every triplet it receives. Tests script their own; a user
// without a scanner gets the built-in fake scanner with IE_FAKE_DEVICES
// naming "scanner".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/twainsource.h"

namespace plat {

// One answer of DAT_IMAGEMEMXFER given as it stands.
struct TTwainFakeStrip {
  TW_UINT16 Rc = TWRC_SUCCESS;  // TWRC_XFERDONE for the last strip
  TW_UINT16 Compression = TWCP_NONE;
  TW_UINT32 BytesPerRow = 0, Columns = 0, Rows = 0, XOffset = 0, YOffset = 0;
  std::vector<uint8_t> Bytes;  // put into the application's buffer (as far as it holds)
  int64_t BytesWritten = -1;   // what the record says; -1: the size of Bytes
};

// One picture.
struct TTwainFakeImage {
  TW_IMAGEINFO Info{};                     // DAT_IMAGEINFO before the transfer
  std::optional<TW_IMAGEINFO> InfoAfter;  // after it (a length not known before); default Info
  TW_UINT16 InfoRc = TWRC_SUCCESS;        // DAT_IMAGEINFO's return code before the transfer
  TW_UINT16 InfoAfterRc = TWRC_SUCCESS;   // and after it
  int64_t BytesPerRow = 0;                 // the picture's rows (the layout of TTwainPage)
  std::vector<uint8_t> Rows;
  std::vector<TTwainFakeStrip> Strips;     // DAT_IMAGEMEMXFER answers instead of strips of Rows
  std::vector<uint8_t> Dib;                // DAT_IMAGENATIVEXFER's picture instead of one made of Rows
  TW_UINT16 NativeRc = TWRC_XFERDONE;
  std::vector<uint8_t> FileBytes;          // the file DAT_IMAGEFILEXFER writes instead of a bitmap file
  TW_UINT16 FileRc = TWRC_XFERDONE;
  std::string Caption;                     // CAP_CAPTION while the picture is transferred
  // The picture is made when it is scanned, from the source's current pixel
  // type, bit depth and resolution: Generate inches wide and high.
  bool Generate = false;
  double GenerateWidth = 3, GenerateHeight = 2;
};

// One triplet the source received; for capabilities the capability, the
// container and what it held (items, or the one value / current value).
struct TTwainFakeCall {
  TW_UINT32 DG = 0;
  TW_UINT16 DAT = 0;
  TW_UINT16 MSG = 0;
  TW_UINT16 Cap = 0;
  TW_UINT16 ConType = 0;
  TW_UINT16 ItemType = 0;
  std::vector<double> Items;
  double Value = 0;
  int64_t CurrentIndex = -1;
  TW_UINT16 Rc = TWRC_SUCCESS;  // what the source answered
};

struct TTwainFakeScript {
  std::string Name = "Fake Scanner";
  std::string Manufacturer = "Test";
  std::string ProductFamily = "Fake";
  // Each enabling transfers the next batch; a batch's pictures are pending
  // transfers one after another.
  std::vector<std::vector<TTwainFakeImage>> Batches;
  // Capabilities besides (or instead of) the common ones of every source.
  std::map<TW_UINT16, TTwainCapValue> Caps;
  // Capabilities answered byte for byte: container type and bytes.
  std::map<TW_UINT16, std::pair<TW_UINT16, std::vector<uint8_t>>> RawCaps;
  bool FailOpen = false;
  bool XferReadyOnEnable = true;        // else the test posts MSG_XFERREADY
  TW_UINT16 AfterBatch = MSG_NULL;      // MSG_CLOSEDSREQ: asks to close when a batch is over;
                                        // MSG_XFERREADY: the next batch follows at once
  std::vector<uint8_t> CustomData;      // the source's private settings
  TW_UINT16 ProposedFileFormat = TWFF_BMP;  // what DAT_SETUPFILEXFER's MSG_GET answers
  bool RepeatBatches = false;            // after the last batch the first comes again
  bool HasFrame = true;
  TW_FRAME Frame{};
  // The last word on each call's return code (after the source acted).
  std::function<TW_UINT16(const TTwainFakeCall& Call, TW_UINT16 Rc)> Answer;
};

class TTwainFakeSource : public TTwainBaseSource {
 public:
  explicit TTwainFakeSource(TTwainFakeScript Script);
  bool Open(TTwainSourceSite& Site) override;
  void Close() override;
  TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override;

  TTwainFakeScript& Script() { return fScript; }
  // Every triplet received, in order; Clear between the parts of a test.
  std::vector<TTwainFakeCall> Calls;
  // The source goes away: every later call fails.
  void Vanish() { fGone = true; }
  int32_t OpenCount() const { return fOpens; }
  int32_t CloseCount() const { return fCloses; }
  const TW_USERINTERFACE& LastUI() const { return fUI; }
  const TW_SETUPFILEXFER& FileSetup() const { return fFileSetup; }
  // The file set-up the application last asked for (before the source
  // adjusted it).
  const TW_SETUPFILEXFER& FileSetupAsked() const { return fAsked; }
  // The batch the next enabling transfers.
  size_t NextBatch() const { return fBatch; }
  // What the user's "scan" in the source's dialog does: the next batch's
  // pictures become pending and MSG_XFERREADY is posted (source enabled).
  void Scan();

 protected:
  bool StartPage() override;
  bool PageInfo(TW_IMAGEINFO& Info) override;
  bool ReadPage(TTwainPage& Page) override;
  bool MorePages() override;
  void EndPages() override;
  void BatchEnded() override;
  void Enabled(bool UIOnly, bool ShowUI) override;
  bool GetFrame(TW_FRAME& Frame) override;
  bool SetFrame(const TW_FRAME& Frame) override;
  std::vector<uint8_t> CustomData() override { return fScript.CustomData; }
  bool SetCustomData(const uint8_t* Data, int64_t Size) override;
  TW_UINT16 ImageInfo(TW_IMAGEINFO& Info) override;
  TW_UINT16 MemXfer(TW_IMAGEMEMXFER& Xfer) override;
  TW_UINT16 NativeXfer(TW_HANDLE& Dib) override;
  TW_UINT16 FileXfer() override;

 private:
  const TTwainFakeImage* Current() const;
  const std::vector<TTwainFakeImage>* Batch() const;
  void Record(TTwainFakeCall& Call, TW_MEMREF Data, bool Before);

  TTwainFakeScript fScript;
  size_t fBatch = 0;       // the batch being transferred (or next)
  size_t fImage = 0;       // its picture being transferred
  bool fInBatch = false;
  bool fDone = false;      // the current picture's transfer is over
  size_t fStrip = 0;
  bool fGone = false;
  TTwainFakeImage fGenerated;
  TW_SETUPFILEXFER fAsked{};
  int32_t fOpens = 0;
  int32_t fCloses = 0;
};

class TTwainFakeProvider : public TTwainSourceProvider {
 public:
  explicit TTwainFakeProvider(std::vector<TTwainFakeScript> Scripts);
  std::string Prefix() const override { return "fake"; }
  void List(std::vector<TW_IDENTITY>& Out) override;
  std::shared_ptr<TTwainSource> Open(const TW_IDENTITY& Identity) override;
  // The source of a script's name (the same object every time it opens).
  std::shared_ptr<TTwainFakeSource> Source(const std::string& Name) const;

 private:
  std::vector<std::shared_ptr<TTwainFakeSource>> fSources;
};

std::shared_ptr<TTwainFakeProvider> CreateFakeTwainProvider(std::vector<TTwainFakeScript> Scripts);

// A picture of Width x Height pixels of BitsPerPixel bits (1, 8, 16, 24 or
// 48) of a pattern made from Seed, at Dpi, in the layout of TTwainPage.
TTwainFakeImage MakeFakeTwainImage(int32_t Width, int32_t Height, int32_t BitsPerPixel, int32_t Seed, double Dpi = 100);
// The built-in fake scanner: grey and colour at 8 and 24 bits, 75 to 300
// dpi, a letter-sized bed, one page per scan.
TTwainFakeScript FakeTwainScanner();

}  // namespace plat
