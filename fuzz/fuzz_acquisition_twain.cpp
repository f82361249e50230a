// What a TWAIN source sends the layer: capability containers of any kind
// and size, image information, memory strips with any record, native
// pictures, custom data and pending counts, answered from the input by a
// source behind the entry. The layer must read only what a block holds,
// write only inside its bitmaps, free every block the source handed over,
// and end every loop when the source keeps failing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/acquisition/twain.h"
#include "platform/devices/twain.h"

namespace {

using namespace plat;

struct Input {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t At = 0;
  bool Done() const { return At >= Size; }
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  uint32_t Word32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  // Up to n bytes of the input.
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, Size - std::min(At, Size));
    std::vector<uint8_t> out(Data + At, Data + At + n);
    At += n;
    return out;
  }
};

Input gIn;

TW_HANDLE Block(size_t MaxBytes) {
  const std::vector<uint8_t> bytes = gIn.Bytes(gIn.Byte() % (MaxBytes + 1));
  TW_HANDLE h = TWGlobalAlloc(bytes.size());
  if (void* p = TWGlobalLock(h); p && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return h;
}

// The source: every answer comes from the input; once it is used up,
// everything fails.
TW_UINT16 Entry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  if (gIn.Done()) return TWRC_FAILURE;
  const TW_UINT16 rc = gIn.Byte() % 8;
  if (!Data) return rc;
  if (DG == DG_CONTROL && DAT == DAT_CAPABILITY && MSG == MSG_GET) {
    auto* cap = static_cast<TW_CAPABILITY*>(Data);
    cap->ConType = gIn.Byte() % 8;
    cap->hContainer = Block(64);
  } else if (DG == DG_IMAGE && DAT == DAT_IMAGEINFO) {
    auto* info = static_cast<TW_IMAGEINFO*>(Data);
    const std::vector<uint8_t> raw = gIn.Bytes(sizeof *info);
    if (!raw.empty()) std::memcpy(info, raw.data(), raw.size());
    // Small pictures keep a run fast; negative sizes stay possible.
    info->ImageWidth = static_cast<int8_t>(info->ImageWidth & 0xFF) % 48;
    info->ImageLength = static_cast<int8_t>(info->ImageLength & 0xFF) % 48;
    static const int16_t depths[] = {1, 8, 16, 24, 48, 4, 32};
    info->BitsPerPixel = depths[static_cast<uint16_t>(info->BitsPerPixel) % 7];
  } else if (DAT == DAT_SETUPMEMXFER) {
    auto* s = static_cast<TW_SETUPMEMXFER*>(Data);
    s->MinBufSize = gIn.Byte();
    s->Preferred = gIn.Word32() & 0xFFFF;
  } else if (DAT == DAT_IMAGEMEMXFER) {
    auto* x = static_cast<TW_IMAGEMEMXFER*>(Data);
    x->Compression = gIn.Byte();
    x->BytesPerRow = gIn.Word32();
    x->Columns = gIn.Word32();
    x->Rows = gIn.Word32();
    x->XOffset = gIn.Word32();
    x->YOffset = gIn.Word32();
    x->BytesWritten = gIn.Word32();
    auto* buffer = static_cast<uint8_t*>(x->Memory.Flags & TWMF_HANDLE ? TWGlobalLock(x->Memory.TheMem) : x->Memory.TheMem);
    const std::vector<uint8_t> bytes = gIn.Bytes(std::min<size_t>(x->Memory.Length, gIn.Byte() * 16u));
    if (buffer && !bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  } else if (DAT == DAT_IMAGENATIVEXFER) {
    *static_cast<TW_HANDLE*>(Data) = Block(255);
  } else if (DAT == DAT_PENDINGXFERS) {
    static_cast<TW_PENDINGXFERS*>(Data)->Count = gIn.Byte() % 3;
  } else if (DAT == DAT_CUSTOMDSDATA && MSG == MSG_GET) {
    auto* c = static_cast<TW_CUSTOMDSDATA*>(Data);
    c->InfoLength = gIn.Word32() & 0x1FF;
    c->hData = Block(255);
  } else if (DAT == DAT_EVENT) {
    static_cast<TW_EVENT*>(Data)->TWMessage = 0x100 + gIn.Byte() % 5;
  } else if (DAT == DAT_IMAGELAYOUT && MSG == MSG_GET) {
    const std::vector<uint8_t> raw = gIn.Bytes(sizeof(TW_IMAGELAYOUT));
    if (!raw.empty()) std::memcpy(Data, raw.data(), raw.size());
  }
  return rc;
}

ie::tgrec Record(ie::TIETwainParams& Params) {
  ie::tgrec g;
  ie::IETW_InitGrec(g);
  g.TWParams = &Params;
  g.DSM_Entry = &Entry;
  g.nState = 4;
  return g;
}

int64_t Touch(ie::TIEBitmap* B) {
  if (!B || B->Width() <= 0) return 0;
  int64_t sum = 0;
  for (int32_t y = 0; y < B->Height(); ++y) sum += *static_cast<const uint8_t*>(B->GetScanLine(y));
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  gIn = Input{Data, Size, 0};
  const int64_t blocks = TWGlobalCount();
  {
    ie::TIETwainParams params(nullptr);
    ie::tgrec g = Record(params);
    // The readers.
    ie::TIEDoubleList doubles;
    ie::TIEIntegerList integers;
    ie::GetFix32asDouble(g, &doubles, ICAP_XRESOLUTION);
    ie::GetUINT16asInteger(g, &integers, ICAP_PIXELTYPE);
    if (doubles.Count() < 0 || integers.Count() < 0) __builtin_trap();
    double d = 0;
    ie::GetOneFIX32asDouble(g, d, ICAP_GAMMA);
    std::string text;
    ie::GetOneStringCapability(g, text, CAP_CAPTION);
    bool flag = false;
    ie::GetOneBoolCapability(g, flag, CAP_FEEDERENABLED);
    ie::TIEDRect frame;
    ie::GetAcquireFrame(g, frame);
    ie::IETW_GetCustomDSData(g);

    // A single image by memory strips or natively; the caller's bitmap
    // changes only when a whole image came.
    ie::TIEBitmap target;
    target.Allocate(2, 2, ie::ie24RGB);
    g = Record(params);
    g.nState = 6;
    g.fBitmap = &target;
    g.TransferMode = gIn.Byte() & 1 ? ie::tmBuffered : ie::tmNative;
    g.NativePixelFormat = gIn.Byte() & 1;
    ie::IETW_XferReady(g);
    if (!g.transferdone && (target.Width() != 2 || target.Height() != 2)) __builtin_trap();
    Touch(&target);

    // Many images, each to the callback.
    g = Record(params);
    g.nState = 6;
    g.gmulti = true;
    g.TransferMode = gIn.Byte() & 1 ? ie::tmBuffered : ie::tmNative;
    g.NativePixelFormat = gIn.Byte() & 1;
    g.MultiCallBack = [](ie::TIEBitmap* B, plat::TObject*&, int32_t, int32_t) { Touch(B); };
    ie::IETW_XferReadyMulti(g);

    // One strip straight into a bitmap of any small size and format.
    ie::TIEBitmap strip;
    static const ie::TIEPixelFormat formats[] = {ie::ie1g, ie::ie8g, ie::ie16g, ie::ie24RGB, ie::ie48RGB};
    strip.Allocate(1 + gIn.Byte() % 40, 1 + gIn.Byte() % 40, formats[gIn.Byte() % 5]);
    TW_IMAGEINFO info{};
    static const int16_t depths[] = {1, 8, 16, 24, 48};
    info.BitsPerPixel = depths[gIn.Byte() % 5];
    TW_IMAGEMEMXFER x{};
    x.BytesPerRow = gIn.Word32() % 4096;
    x.Columns = gIn.Word32();
    x.Rows = gIn.Word32() % 4096;
    x.XOffset = gIn.Word32();
    x.YOffset = gIn.Word32();
    x.BytesWritten = gIn.Word32();
    const int64_t origin = static_cast<int32_t>(gIn.Word32());
    const std::vector<uint8_t> bytes = gIn.Bytes(Size);
    g = Record(params);
    g.NativePixelFormat = info.BitsPerPixel != 8 || (strip.PixelFormat() == ie::ie8g);
    ie::CopyBuffer(g, &strip, info, x, bytes.data(), static_cast<int64_t>(bytes.size()), origin);
  }
  // Every block the source handed over was released.
  if (TWGlobalCount() != blocks) __builtin_trap();
  return 0;
}
