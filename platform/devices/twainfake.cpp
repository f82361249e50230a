// The scripted fake TWAIN source and its provider.
#include "platform/devices/twainfake.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"

namespace plat {

// Plays a script of batches and pictures back through the hooks of TTwainBaseSource, so an
// application can run whole scan sessions against memory. Each triplet enters through Entry, which
// records it, answers it from the script or hands it to the base class, and lets the script's
// Answer replace the return code. StartPage must run first: it selects the picture that Current
// returns, and the info and transfer methods read that one. fBatch, fImage, fStrip and fDone hold
// the position, and EndPages moves on to the next batch. The provider keeps one lasting source
// object per script.
TTwainFakeImage MakeFakeTwainImage(int32_t Width, int32_t Height, int32_t BitsPerPixel, int32_t Seed, double Dpi) {
  TTwainFakeImage img;
  TW_IMAGEINFO& info = img.Info;
  info.XResolution = info.YResolution = DoubleToFix32(Dpi);
  info.ImageWidth = Width;
  info.ImageLength = Height;
  info.BitsPerPixel = static_cast<TW_INT16>(BitsPerPixel);
  const bool colour = BitsPerPixel == 24 || BitsPerPixel == 48;
  info.SamplesPerPixel = colour ? 3 : 1;
  const TW_INT16 bps = static_cast<TW_INT16>(colour ? BitsPerPixel / 3 : BitsPerPixel);
  for (int i = 0; i < info.SamplesPerPixel; ++i) info.BitsPerSample[i] = bps;
  info.PixelType = static_cast<TW_INT16>(colour ? TWPT_RGB : BitsPerPixel == 1 ? TWPT_BW : TWPT_GRAY);
  // A negative width counts as zero here. An empty picture returns with Info filled in but no
  // rows.
  const int64_t bpr = TwainRowBytes(std::max(Width, 0), BitsPerPixel);
  if (Width <= 0 || Height <= 0 || bpr <= 0) return img;
  img.BytesPerRow = bpr;
  img.Rows.assign(static_cast<size_t>(bpr * Height), 0);
  const int32_t samples = info.SamplesPerPixel;
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = img.Rows.data() + static_cast<int64_t>(y) * bpr;
    for (int32_t x = 0; x < Width; ++x)
      for (int32_t c = 0; c < samples; ++c) {
        // The unsigned factor makes the product wrap modulo 2^32, and the shift keeps its upper
        // half, so v is 0 to 65535. With y, Seed and c at 0, x = 1 gives 7 * 2654435761, which
        // wraps to 1401181143 and yields v = 21380; an 8-bit sample stores its low byte, 132.
        const uint32_t v = static_cast<uint32_t>((x * (7 + c) + y * (3 + 2 * c) + Seed * 31 + c * 85) * 2654435761u) >> 16;
        if (BitsPerPixel == 1) {
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
          if (v & 1) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        } else if (bps == 8) {
          row[x * samples + c] = static_cast<uint8_t>(v);
        } else {
          // The second multiplication, cut to 16 bits, spreads v again. The copy stores the sample
          // in the machine's byte order without needing an aligned row.
          const uint16_t w = static_cast<uint16_t>(v * 40503u);
          std::memcpy(row + 2 * (x * samples + c), &w, 2);
        }
      }
  }
  return img;
}

TTwainFakeScript FakeTwainScanner() {
  TTwainFakeScript s;
  s.Name = "Fake Scanner";
  s.Manufacturer = "Redaraz";
  s.ProductFamily = "Fake";
  TTwainFakeImage page;
  page.Generate = true;
  s.Batches = {{page}};
  // EndPages leaves fBatch at 1 and StartPage wraps it to 0, so the single page is there for every
  // scan. Its seed is the batch number, so equal settings give the same picture.
  s.RepeatBatches = true;
  s.AfterBatch = MSG_CLOSEDSREQ;
  s.Caps[ICAP_XRESOLUTION] = TTwainCapValue::Enum(TWTY_FIX32, {75, 100, 150, 200, 300}, 100);
  s.Caps[ICAP_YRESOLUTION] = s.Caps[ICAP_XRESOLUTION];
  s.Caps[ICAP_PIXELTYPE] = TTwainCapValue::Enum(TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, TWPT_RGB);
  s.Caps[ICAP_BITDEPTH] = TTwainCapValue::Enum(TWTY_UINT16, {1, 8, 16, 24, 48}, 24);
  s.Caps[ICAP_PHYSICALWIDTH] = TTwainCapValue::One(TWTY_FIX32, 8.5, false);
  s.Caps[ICAP_PHYSICALHEIGHT] = TTwainCapValue::One(TWTY_FIX32, 11, false);
  // The frame covers the whole bed, but generated pages take their size from GenerateWidth and
  // GenerateHeight, not from here.
  s.Frame = TW_FRAME{DoubleToFix32(0), DoubleToFix32(0), DoubleToFix32(8.5), DoubleToFix32(11)};
  return s;
}

// ---------------------------------------------------------------------------
// The source

TTwainFakeSource::TTwainFakeSource(TTwainFakeScript Script) : fScript(std::move(Script)) {
  fCaps[CAP_CAPTION] = TTwainCapValue::Str("");
  // Assigning by id lets a script replace an entry that is already there, the empty caption
  // included.
  for (const auto& [id, cap] : fScript.Caps) fCaps[id] = cap;
}

// Counts attempts, so a refused opening also raises OpenCount.
bool TTwainFakeSource::Open(TTwainSourceSite& Site) {
  ++fOpens;
  if (fScript.FailOpen || fGone) {
    fCondition = TWCC_OPERATIONERROR;
    return false;
  }
  return TTwainBaseSource::Open(Site);
}

void TTwainFakeSource::Close() {
  ++fCloses;
  TTwainBaseSource::Close();
}

// Null when fBatch is past the last batch, which is the normal state after the final EndPages
// until StartPage wraps it.
const std::vector<TTwainFakeImage>* TTwainFakeSource::Batch() const {
  if (fBatch >= fScript.Batches.size()) return nullptr;
  return &fScript.Batches[fBatch];
}

// Null outside a batch or past its last picture. For a generated picture the result is fGenerated,
// which holds the right page only after StartPage has filled it.
const TTwainFakeImage* TTwainFakeSource::Current() const {
  const auto* batch = Batch();
  if (!fInBatch || !batch || fImage >= batch->size()) return nullptr;
  const TTwainFakeImage& img = (*batch)[fImage];
  return img.Generate ? &fGenerated : &img;
}

// Does nothing unless the source is in state 5, enabled with no transfer pending.
void TTwainFakeSource::Scan() {
  if (fState == 5) BeginPages();
}

// The first call of a batch selects picture 0 and each later one steps forward. Running past the
// end returns false but leaves fInBatch set; EndPages is what leaves the batch.
bool TTwainFakeSource::StartPage() {
  // With no batches at all fBatch stays 0, Batch returns null and the start fails below.
  if (fScript.RepeatBatches && fBatch >= fScript.Batches.size()) fBatch = 0;
  if (!fInBatch) {
    if (!Batch()) return false;
    fInBatch = true;
    fImage = 0;
  } else {
    ++fImage;
  }
  const auto* batch = Batch();
  if (!batch || fImage >= batch->size()) return false;
  fStrip = 0;
  fDone = false;
  const TTwainFakeImage& img = (*batch)[fImage];
  if (img.Generate) {
    auto current = [&](TW_UINT16 cap, double fallback) {
      auto it = fCaps.find(cap);
      return it == fCaps.end() ? fallback : it->second.Current;
    };
    const double dpi = std::clamp(current(ICAP_XRESOLUTION, 100), 1.0, 1200.0);
    int32_t bits = static_cast<int32_t>(current(ICAP_BITDEPTH, 24));
    const auto type = static_cast<int32_t>(current(ICAP_PIXELTYPE, TWPT_RGB));
    // The pixel type wins over the bit depth: RGB with depth 8 becomes 24 bits, while gray keeps
    // 16 and RGB keeps 48.
    if (type == TWPT_BW) bits = 1;
    else if (type == TWPT_GRAY && bits != 16) bits = 8;
    else if (type == TWPT_RGB && bits != 48) bits = 24;
    // The default 3 by 2 inches at 75 dpi give 225 by 150 pixels.
    fGenerated = MakeFakeTwainImage(static_cast<int32_t>(std::lround(img.GenerateWidth * dpi)),
                                    static_cast<int32_t>(std::lround(img.GenerateHeight * dpi)), bits,
                                    static_cast<int32_t>(fBatch), dpi);
    // The generated picture is a new object, so only the caption carries over from the script;
    // strips, return codes and the like have their defaults.
    fGenerated.Caption = img.Caption;
  }
  // Must follow the generation above, because Current may point to fGenerated. It cannot be null
  // here, as the batch and index were just checked.
  fCaps[CAP_CAPTION].Text = Current()->Caption;
  return true;
}

bool TTwainFakeSource::MorePages() {
  const auto* batch = Batch();
  return fInBatch && batch && fImage + 1 < batch->size();
}

// The guard keeps a repeated call from skipping a batch.
void TTwainFakeSource::EndPages() {
  if (!fInBatch) return;
  fInBatch = false;
  ++fBatch;
}

// Takes fBatch as the next batch, so EndPages has to come first. Without RepeatBatches the chain
// of MSG_XFERREADY stops after the last one.
void TTwainFakeSource::BatchEnded() {
  if (fScript.AfterBatch == MSG_CLOSEDSREQ) {
    PostEvent(MSG_CLOSEDSREQ);
  } else if (fScript.AfterBatch == MSG_XFERREADY) {
    if (fScript.RepeatBatches || fBatch < fScript.Batches.size()) BeginPages();
  }
}

// When XferReadyOnEnable is off, an ordinary enabling stops here and Scan makes the pages pending
// later. Enabling only the dialog still reaches the base class.
void TTwainFakeSource::Enabled(bool UIOnly, bool ShowUI) {
  if (!UIOnly && !fScript.XferReadyOnEnable) return;  // the user has not pressed "scan" yet
  TTwainBaseSource::Enabled(UIOnly, ShowUI);
}

bool TTwainFakeSource::PageInfo(TW_IMAGEINFO& Info) {
  const TTwainFakeImage* img = Current();
  if (!img) return false;
  Info = img->Info;
  return true;
}

// Fails once the source has vanished, even if a page had already started.
bool TTwainFakeSource::ReadPage(TTwainPage& Page) {
  const TTwainFakeImage* img = Current();
  if (!img || fGone) return false;
  // The page carries the final info where the script has one, so a length unknown beforehand is
  // right here, while PageInfo still gives the earlier figures.
  Page.Info = img->InfoAfter.value_or(img->Info);
  Page.BytesPerRow = img->BytesPerRow;
  Page.Rows = img->Rows;
  Page.Caption = img->Caption;
  return true;
}

bool TTwainFakeSource::GetFrame(TW_FRAME& Frame) {
  if (!fScript.HasFrame) return false;
  Frame = fScript.Frame;
  return true;
}

// Writes into the script itself, so GetFrame and readers of Script see the new frame.
bool TTwainFakeSource::SetFrame(const TW_FRAME& Frame) {
  if (!fScript.HasFrame) return false;
  fScript.Frame = Frame;
  return true;
}

bool TTwainFakeSource::SetCustomData(const uint8_t* Data, int64_t Size) {
  fScript.CustomData.assign(Data, Data + Size);
  return true;
}

TW_UINT16 TTwainFakeSource::ImageInfo(TW_IMAGEINFO& Info) {
  const TTwainFakeImage* img = Current();
  if (!img) return Fail(TWCC_SEQERROR);
  // fDone decides which half of the script answers: the codes and info from before the transfer,
  // or those from after it.
  const TW_UINT16 rc = fDone ? img->InfoAfterRc : img->InfoRc;
  if (rc != TWRC_SUCCESS) {
    fCondition = TWCC_OPERATIONERROR;
    return rc;
  }
  Info = fDone ? img->InfoAfter.value_or(img->Info) : img->Info;
  return TWRC_SUCCESS;
}

TW_UINT16 TTwainFakeSource::MemXfer(TW_IMAGEMEMXFER& Xfer) {
  const TTwainFakeImage* img = Current();
  if (!img) return Fail(TWCC_SEQERROR);
  // Without scripted strips the base class does the transfer, and only its final answer sets
  // fDone.
  if (img->Strips.empty()) {
    const TW_UINT16 rc = TTwainBaseSource::MemXfer(Xfer);
    if (rc == TWRC_XFERDONE) fDone = true;
    return rc;
  }
  if (fStrip >= img->Strips.size()) return Fail(TWCC_SEQERROR);
  // The index advances whatever the strip's return code, so a call after a scripted failure gets
  // the next strip.
  const TTwainFakeStrip& s = img->Strips[fStrip++];
  uint64_t capacity = 0;
  uint8_t* buffer = TwainXferBuffer(Xfer, capacity);
  // Copies no more than the buffer holds, yet BytesWritten below is not cut: 1000 scripted bytes
  // in a 600-byte buffer copy 600 and report 1000 when BytesWritten is -1.
  if (buffer && !s.Bytes.empty())
    std::memcpy(buffer, s.Bytes.data(), static_cast<size_t>(std::min<uint64_t>(capacity, s.Bytes.size())));
  Xfer.Compression = s.Compression;
  Xfer.BytesPerRow = s.BytesPerRow;
  Xfer.Columns = s.Columns;
  Xfer.Rows = s.Rows;
  Xfer.XOffset = s.XOffset;
  Xfer.YOffset = s.YOffset;
  Xfer.BytesWritten = static_cast<TW_UINT32>(s.BytesWritten < 0 ? s.Bytes.size() : static_cast<uint64_t>(s.BytesWritten));
  // A failed strip leaves the state as it was; other codes, cancelling included, move to state 7,
  // where a transfer awaits its end.
  if (s.Rc == TWRC_FAILURE) fCondition = TWCC_OPERATIONERROR;
  else fState = 7;
  if (s.Rc == TWRC_XFERDONE) fDone = true;
  return s.Rc;
}

TW_UINT16 TTwainFakeSource::NativeXfer(TW_HANDLE& Dib) {
  const TTwainFakeImage* img = Current();
  if (!img) return Fail(TWCC_SEQERROR);
  // The base class builds the picture only when the script gives neither a Dib nor another return
  // code.
  if (img->Dib.empty() && img->NativeRc == TWRC_XFERDONE) {
    const TW_UINT16 rc = TTwainBaseSource::NativeXfer(Dib);
    if (rc == TWRC_XFERDONE) fDone = true;
    return rc;
  }
  if (img->NativeRc == TWRC_FAILURE) return Fail(TWCC_OPERATIONERROR);
  if (img->NativeRc == TWRC_XFERDONE) {
    TW_HANDLE h = TWGlobalAlloc(img->Dib.size());
    auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
    if (!p) return Fail(TWCC_LOWMEMORY);
    std::memcpy(p, img->Dib.data(), img->Dib.size());
    // The application receives the handle and has to free it.
    Dib = h;
    fDone = true;
  }
  fState = 7;
  return img->NativeRc;
}

TW_UINT16 TTwainFakeSource::FileXfer() {
  const TTwainFakeImage* img = Current();
  if (!img) return Fail(TWCC_SEQERROR);
  if (img->FileBytes.empty() && img->FileRc == TWRC_XFERDONE) {
    const TW_UINT16 rc = TTwainBaseSource::FileXfer();
    if (rc == TWRC_XFERDONE) fDone = true;
    return rc;
  }
  if (img->FileRc == TWRC_FAILURE) return Fail(TWCC_OPERATIONERROR);
  if (img->FileRc == TWRC_XFERDONE) {
    try {
      // The name field may be filled without a terminating zero, so its length is bounded by the
      // array.
      WriteFileAtomic(std::string(fFileSetup.FileName, strnlen(fFileSetup.FileName, sizeof fFileSetup.FileName)),
                      img->FileBytes.data(), static_cast<int64_t>(img->FileBytes.size()));
    } catch (const Exception&) {
      // A failed write becomes a TWAIN condition code instead of an exception leaving the source.
      return Fail(TWCC_DENIED);
    }
    fDone = true;
  }
  fState = 7;
  return img->FileRc;
}

// Runs twice per successful call. The first pass notes the capability and, for MSG_SET, reads the
// container sent; the second reads the answered container for other messages.
void TTwainFakeSource::Record(TTwainFakeCall& Call, TW_MEMREF Data, bool Before) {
  if (Call.DAT != DAT_CAPABILITY || !Data) return;
  const auto* cap = static_cast<const TW_CAPABILITY*>(Data);
  if (Before) {
    Call.Cap = cap->Cap;
    if (Call.MSG != MSG_SET) return;
  } else if (Call.MSG == MSG_SET) {
    return;
  }
  // What the container held (as sent, or as answered).
  Call.ConType = cap->ConType;
  const auto* p = static_cast<const uint8_t*>(TWGlobalLock(cap->hContainer));
  const uint64_t size = TWGlobalSize(cap->hContainer);
  if (!p || size < 6) return;
  std::memcpy(&Call.ItemType, p, 2);
  const int64_t item = TWItemSize(Call.ItemType);
  // Only items of up to 4 bytes are decoded, so strings leave Items empty and Value at 0.
  if (item <= 0 || item > 4) return;
  switch (cap->ConType) {
    case TWON_ONEVALUE: Call.Value = TwainItemValue(Call.ItemType, p + 2); break;
    case TWON_RANGE:
      // A range is a 2-byte type and five 4-byte fields, 22 bytes. Minimum, maximum and step start
      // at 2, 6 and 10; the default at 14 is passed over and the current value is at 18.
      if (size >= 22) {
        for (int i = 0; i < 3; ++i) Call.Items.push_back(TwainItemValue(Call.ItemType, p + 2 + 4 * i));
        Call.Value = TwainItemValue(Call.ItemType, p + 18);
      }
      break;
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const uint64_t header = cap->ConType == TWON_ENUMERATION ? TW_ENUMERATION_HEADER : TW_ARRAY_HEADER;
      if (size < header) return;
      // The stated count is capped by what fits: with a 6-byte header, 20 bytes hold at most seven
      // 2-byte items.
      const uint64_t n = std::min<uint64_t>(TWGet32(p + 2), (size - header) / static_cast<uint64_t>(item));
      for (uint64_t i = 0; i < n; ++i) Call.Items.push_back(TwainItemValue(Call.ItemType, p + header + i * item));
      if (cap->ConType == TWON_ENUMERATION) {
        Call.CurrentIndex = static_cast<int32_t>(TWGet32(p + 6));
        // An index outside the items is still recorded, but Value stays 0.
        if (Call.CurrentIndex >= 0 && static_cast<uint64_t>(Call.CurrentIndex) < n)
          Call.Value = Call.Items[static_cast<size_t>(Call.CurrentIndex)];
      }
      break;
    }
    default: break;
  }
}

TW_UINT16 TTwainFakeSource::Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  TTwainFakeCall call;
  call.DG = DG;
  call.DAT = DAT;
  call.MSG = MSG;
  Record(call, Data, true);
  TW_UINT16 rc = TWRC_FAILURE;
  if (fGone) {
    fCondition = TWCC_BUMMER;
  } else if (DG == DG_CONTROL && DAT == DAT_CAPABILITY && Data && fScript.RawCaps.count(call.Cap)) {
    auto* cap = static_cast<TW_CAPABILITY*>(Data);
    // Raw capabilities bypass the base class. Every message succeeds, but only the two get
    // messages hand out a container, and a set changes nothing.
    const auto& [conType, bytes] = fScript.RawCaps[call.Cap];
    rc = TWRC_SUCCESS;
    if (MSG == MSG_GET || MSG == MSG_GETCURRENT) {
      cap->ConType = conType;
      cap->hContainer = TWGlobalAlloc(bytes.size());
      if (auto* p = static_cast<uint8_t*>(TWGlobalLock(cap->hContainer)); p && !bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    }
  } else {
    // Copied before the base class runs, because it may adjust the record in place.
    if (DG == DG_CONTROL && DAT == DAT_SETUPFILEXFER && MSG == MSG_SET && Data)
      fAsked = *static_cast<const TW_SETUPFILEXFER*>(Data);
    rc = TTwainBaseSource::Entry(DG, DAT, MSG, Data);
    if (DG == DG_CONTROL && DAT == DAT_SETUPFILEXFER && MSG == MSG_GET && Data && rc == TWRC_SUCCESS)
      static_cast<TW_SETUPFILEXFER*>(Data)->Format = fScript.ProposedFileFormat;
  }
  if (rc == TWRC_SUCCESS) Record(call, Data, false);
  // Answer changes only the reported code; what the source did stands. It gets the code as an
  // argument because call.Rc is not filled in yet.
  if (fScript.Answer) rc = fScript.Answer(call, rc);
  call.Rc = rc;
  Calls.push_back(std::move(call));
  return rc;
}

// ---------------------------------------------------------------------------
// The provider

TTwainFakeProvider::TTwainFakeProvider(std::vector<TTwainFakeScript> Scripts) {
  for (auto& s : Scripts) fSources.push_back(std::make_shared<TTwainFakeSource>(std::move(s)));
}

void TTwainFakeProvider::List(std::vector<TW_IDENTITY>& Out) {
  for (size_t i = 0; i < fSources.size(); ++i) {
    const TTwainFakeScript& s = fSources[i]->Script();
    // The index serves as the identity's Id, which Open uses to find the source again.
    Out.push_back(TwainSourceIdentity(static_cast<TW_UINT32>(i), "1.0", s.Manufacturer, s.ProductFamily, s.Name));
  }
}

// Hands out the same object each time, so counters, recorded calls and the batch position outlast
// a session. An unknown Id gives null.
std::shared_ptr<TTwainSource> TTwainFakeProvider::Open(const TW_IDENTITY& Identity) {
  return Identity.Id < fSources.size() ? fSources[Identity.Id] : nullptr;
}

// The first match wins if scripts share a name.
std::shared_ptr<TTwainFakeSource> TTwainFakeProvider::Source(const std::string& Name) const {
  for (const auto& s : fSources)
    if (s->Script().Name == Name) return s;
  return nullptr;
}

std::shared_ptr<TTwainFakeProvider> CreateFakeTwainProvider(std::vector<TTwainFakeScript> Scripts) {
  return std::make_shared<TTwainFakeProvider>(std::move(Scripts));
}

}  // namespace plat
