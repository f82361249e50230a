// Feeds arbitrary bytes to the GIF reader and to the frame editing walks.
// The first byte chooses the frame (bits 0-1), palette output (2), parameters
// only (3), the mask ignored (4), and whether the removal walk, a frame
// insert and the header update also run over the input (5), and whether
// frames 0 to 3 are read in order through one walk and compared with the same
// frames read alone (6); the rest is the file. Every run must end
// without a fault; a frame read without the abort flag has the size the
// parameters give, and the removal's count matches the reader's. An edit
// through the codec's page hooks (what the component's inserts, replacements
// and removals use) changes nothing it was not asked to: on a file whose
// frames all read, a removal or an insert leaves every other frame (pixels,
// place, disposal, delay, transparency) and the looping blocks as they were
// (removing the only frame is refused with EWriteError and changes nothing),
// and growing the screen leaves all of them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/codecinput.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/codechooks.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// A frame as the reader gives it alone.
struct TFrame {
  int32_t W = 0, H = 0, X = 0, Y = 0, Action = 0, Delay = 0;
  bool Transparent = false;
  std::string Pixels;
  bool operator==(const TFrame&) const = default;
};

// Every frame of the GIF in Stream (at most 8), read one by one; false when
// any read aborts or the file has more.
bool ReadFrames(TStream& Stream, std::vector<TFrame>& Frames) {
  Frames.clear();
  for (int32_t k = 0;; ++k) {
    TIEBitmap b;
    TIOParamsVals p;
    p.SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
    p.SetGIF_ImageIndex(k);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    std::unique_ptr<TIEMask> mask;
    int32_t count = 0;
    Stream.SetPosition(0);
    IEDecodeGIF(&Stream, &b, count, p, progress, false, mask, false);
    if (abort || count > 8) return false;
    if (k >= count) return true;
    TFrame f{b.Width(), b.Height(), p.GIF_XPos(), p.GIF_YPos(), p.GIF_Action(), p.GIF_DelayTime(), mask != nullptr, {}};
    const auto rowBytes = static_cast<size_t>((int64_t{b.Width()} * b.BitCount() + 7) / 8);
    for (int32_t y = 0; y < b.Height(); ++y) f.Pixels.append(static_cast<const char*>(b.ScanLine(y)), rowBytes);
    if (mask)
      for (int32_t y = 0; y < mask->Height(); ++y)
        for (int32_t x = 0; x < mask->Width(); ++x) f.Pixels += static_cast<char>(mask->GetPixel(x, y));
    Frames.push_back(std::move(f));
  }
}

// The looping blocks (application extensions "NETSCAPE2.0" with their
// sub-blocks) met walking the blocks as the editing walks do (a byte that
// starts no block is passed over), in order.
std::vector<std::string> LoopBlocks(TMemoryStream& Stream) {
  std::vector<std::string> blocks;
  const auto* d = static_cast<const uint8_t*>(Stream.Memory());
  const size_t n = static_cast<size_t>(Stream.Size());
  if (n < 13) return blocks;
  size_t at = 13 + ((d[10] & 0x80) ? size_t{3} << ((d[10] & 7) + 1) : 0);
  auto subBlocks = [&](size_t p) {
    while (p < n && d[p] != 0) p += size_t{d[p]} + 1;
    return std::min(p + 1, n);
  };
  while (at < n && d[at] != 0x3B) {
    if (d[at] == 0x21 && at + 1 < n) {
      const size_t end = subBlocks(at + 2);
      if (d[at + 1] == 0xFF && at + 14 <= n && std::memcmp(d + at + 3, "NETSCAPE2.0", 11) == 0)
        blocks.emplace_back(reinterpret_cast<const char*>(d + at), end - at);
      at = end;
    } else if (d[at] == 0x2C && at + 10 <= n) {
      at += 10 + ((d[at + 9] & 0x80) ? size_t{3} << ((d[at + 9] & 7) + 1) : 0);
      at = subBlocks(at + 1);
    } else if (d[at] == 0x21 || d[at] == 0x2C) {
      break;  // cut inside
    } else {
      ++at;
    }
  }
  return blocks;
}

void CopyInto(TMemoryStream& From, TMemoryStream& To) {
  To.Write(From.Memory(), From.Size());
  To.SetPosition(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setup = [] {
    IEInstallGIFCodec();  // the page hooks
    return true;
  }();
  (void)setup;
  if (size < 1) return 0;
  CodecInput in(data, size);
  const uint8_t flags = in.Flags;
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
  params.SetGIF_ImageIndex(flags & 3);
  params.SetIsNativePixelFormat(flags & 4);
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = flags & 8;
  int32_t frames = 0;
  IEDecodeGIF(&in.Stream, &bitmap, frames, params, in.Progress, paramsOnly, mask, flags & 16);
  if (!in.Abort && !paramsOnly && !bitmap.IsEmpty()) {
    if (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()) std::abort();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
  }
  if (flags & 64) {
    // A walk that goes on from the frame before gives what a read alone gives.
    TIEGIFWalk walk;
    for (int32_t k = 0; k < 4; ++k) {
      TIEBitmap a, b;
      TIOParamsVals pa, pb;
      for (TIOParamsVals* p : {&pa, &pb}) {
        p->SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
        p->SetGIF_ImageIndex(k);
        p->SetIsNativePixelFormat(flags & 4);
      }
      std::atomic<bool> abortA{false}, abortB{false};
      TProgressRec progA, progB;
      progA.Aborting = &abortA;
      progB.Aborting = &abortB;
      std::unique_ptr<TIEMask> maskA, maskB;
      int32_t fa = 0, fb = 0;
      in.Stream.SetPosition(0);
      IEDecodeGIFWalk(&in.Stream, &a, fa, pa, progA, false, maskA, false, &walk);
      in.Stream.SetPosition(0);
      IEDecodeGIF(&in.Stream, &b, fb, pb, progB, false, maskB, false);
      if (abortA != abortB || fa != fb || pa.GIF_Comments()->Text() != pb.GIF_Comments()->Text()) std::abort();
      if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
          bool(maskA) != bool(maskB))
        std::abort();
      const auto rowBytes = static_cast<size_t>((int64_t{a.Width()} * a.BitCount() + 7) / 8);
      for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), rowBytes) != 0) std::abort();
    }
  }
  if (flags & 32) {
    // Edits on copies, checked against the frames as they were.
    std::vector<TFrame> before;
    // A file is taken as clean when its frames all read, the editing walk
    // counts them as the reader does, and the walk's own copy of it (a
    // removal of no frame) reads the same: damage the walk and the reader
    // take differently is left out.
    bool whole = false;
    TMemoryStream canonical;
    CopyInto(in.Stream, canonical);
    std::vector<TFrame> copied;
    const bool clean = ReadFrames(in.Stream, before) && in.Stream.Seek(0, soBeginning) == 0 &&
                       IERemoveGIFFrame(&canonical, -1, true, &whole) == static_cast<int32_t>(before.size()) && whole &&
                       ReadFrames(canonical, copied) && copied == before &&
                       LoopBlocks(canonical) == LoopBlocks(in.Stream);
    if (clean) {
      const std::vector<std::string> loops = LoopBlocks(in.Stream);
      // The loop count read is that of the first looping block whose first
      // sub-block gives one.
      int32_t count = -1;
      for (const std::string& b : loops)
        if (count < 0 && b.size() >= 18 && b[2] == 11 && b[14] == 3 && b[15] == 1)
          count = static_cast<uint8_t>(b[16]) | static_cast<uint8_t>(b[17]) << 8;
      in.Stream.SetPosition(0);
      if (IEReadGIFLoopCount(&in.Stream) != count || in.Stream.Position() != 0) std::abort();
      const int32_t index = flags & 3, n = static_cast<int32_t>(before.size());
      std::vector<TFrame> after;
      // Removing frame index: the others stay (a removal that would leave
      // none is refused and changes nothing).
      TMemoryStream removed;
      CopyInto(in.Stream, removed);
      int32_t kept = -1;
      bool refused = false;
      try {
        kept = IEFormatRemovePage(ioGIF, &removed, index);
      } catch (const plat::EWriteError&) {
        refused = true;
      }
      if (index < n && n > 1) {
        std::vector<TFrame> expect = before;
        expect.erase(expect.begin() + index);
        if (refused || kept != n - 1 || !ReadFrames(removed, after) || after != expect || LoopBlocks(removed) != loops)
          std::abort();
      } else if (!refused || removed.Size() != in.Stream.Size() ||
                 std::memcmp(removed.Memory(), in.Stream.Memory(), static_cast<size_t>(removed.Size())) != 0) {
        std::abort();  // refused, with the reason: the bytes as they were
      }
      // Inserting a frame at index: the others stay, in their order.
      TMemoryStream inserted;
      CopyInto(in.Stream, inserted);
      TIEBitmap frame;
      frame.Allocate(2, 2, ie24RGB);
      frame.Fill(0);
      TIOParamsVals insertParams;
      insertParams.SetGIF_LZWCompFunc(IECompressGIFRLE);
      insertParams.SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
      insertParams.SetGIF_ImageIndex(index);
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      const int32_t total = IEFormatInsertPage(ioGIF, &inserted, &frame, insertParams, progress);
      if (!abort && total > 0 && n < 8) {
        if (!ReadFrames(inserted, after) || LoopBlocks(inserted) != loops) std::abort();
        if (total == n + 1) {
          if (after.size() != before.size() + 1) std::abort();
          after.erase(after.begin() + index);
        }
        if (after != before) std::abort();
      }
      // Growing the screen changes no frame and no looping block.
      TMemoryStream grown;
      CopyInto(in.Stream, grown);
      IEGrowGIFScreen(&grown, 300, 200);
      if (!ReadFrames(grown, after) || after != before || LoopBlocks(grown) != loops) std::abort();
    }
    in.Stream.SetPosition(0);
    bool complete = false;
    const int32_t kept = IERemoveGIFFrame(&in.Stream, -1, false, &complete);
    if (!in.Abort && kept != frames) std::abort();
    in.Stream.SetPosition(0);
    IERemoveGIFFrame(&in.Stream, flags & 3, true, &complete);
    in.Stream.SetPosition(0);
    TIEBitmap frame;
    frame.Allocate(2, 2, ie24RGB);
    TIOParamsVals insertParams;
    insertParams.SetGIF_LZWCompFunc(IECompressGIFRLE);
    insertParams.SetGIF_ImageIndex(flags & 3);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEInsertGIFFrame(&in.Stream, &frame, insertParams, progress);
    in.Stream.SetPosition(0);
    IEUpdateGIFHeader(&in.Stream, 0, 10, 10);
  }
  return 0;
}
