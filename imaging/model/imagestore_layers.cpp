// Layered images of the disk-backed image store (see AddLayeredImage in
// imagestore.h): rectangles of pixels laid over the image under them, kept
// in the backing store and composed when the image is read.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"
#include "platform/core/exceptions.h"

namespace ie {

// What a layered image holds: its rectangles (the last laid over the
// others) over the image under it, or over a transparent background. A
// rectangle's bytes in the backing store: H rows of W colour pixels (blue,
// green, red) followed by the row's W alpha bytes, the top row first.
struct TIELayerNode {
  // X, Y, W and H are in the image's coordinates and already clipped to it, so W and H are at
  // least 1 and the rectangle never reaches past the image. Position is the byte where its first
  // row starts in the store.
  struct TPatch {
    int32_t X, Y, W, H;
    int64_t Position;
    // Three colour bytes and one alpha byte per pixel, with no padding. For W = 10 a row takes 40
    // bytes: colour at 0 to 29, alpha at 30 to 39.
    int64_t RowBytes() const { return int64_t{4} * W; }
  };

  TIELayerNode(TIEVirtualImageList* O, std::shared_ptr<TIELayerNode> U, int32_t Wd, int32_t Ht, TRGB Bg)
      : Owner(O), Under(std::move(U)), Width(Wd), Height(Ht), Background(Bg) {}
  TIELayerNode(const TIELayerNode&) = delete;
  TIELayerNode& operator=(const TIELayerNode&) = delete;
  // Gives each rectangle's bytes back through Owner, which therefore has to outlive every node.
  // FreeRange takes fLock, and a node can die while AddLayeredImage holds it, so the lock must
  // allow the same thread to enter twice.
  ~TIELayerNode() {
    for (const TPatch& p : Patches) Owner->FreeRange(p.Position, p.RowBytes() * p.H);
    // The images under it that nothing else holds go too, one after the
    // other: a long chain of frames would otherwise be freed by recursion.
    std::shared_ptr<TIELayerNode> next = std::move(Under);
    // A use count of 1 means that this loop is the only holder. Under is moved out before the node
    // goes, so its own destructor finds nothing below it to free. The walk stops at the first node
    // that something else still holds.
    while (next && next.use_count() == 1) {
      std::shared_ptr<TIELayerNode> after = std::move(next->Under);
      next = std::move(after);
    }
  }

  TIEVirtualImageList* Owner;
  std::shared_ptr<TIELayerNode> Under;
  int32_t Width, Height;
  TRGB Background;
  std::vector<TPatch> Patches;
};

namespace {

// Rows composed at once: the spans still to fill are kept per row.
constexpr int32_t kLayerComposeRows = 256;
// Bytes of the backing store written or read in one piece.
constexpr int64_t kLayerPiece = int64_t{1} << 20;

}  // namespace

// Size must be a positive multiple of 4, which RowBytes() * H is. A rectangle of 3 rows of 40
// bytes is asked for as an image 4 wide and 30 high. Failure is an exception, so callers needn't
// check the position.
int64_t TIEVirtualImageList::AllocRange(int64_t Size) {
  // A block of the store as an 8-bit image four bytes wide.
  if (Size <= 0 || Size % 4 != 0 || Size / 4 > INT32_MAX) throw EWriteError("A rectangle too large for the image store");
  TIEVirtualImageInfo range;
  if (!AllocBlock(&range, 4, static_cast<int32_t>(Size / 4), 8, ie8g, false, false))
    throw EWriteError("A rectangle too large for the image store");
  return range.position;
}

// The range is listed as it comes, without joining it to its neighbours, so Size has to be the one
// the range was allocated with.
void TIEVirtualImageList::FreeRange(int64_t Position, int64_t Size) {
  TCriticalSectionGuard g(fLock);
  fFreeBlocks.push_back(TIEVirtualFreeBlock{Position, Size});
}

bool TIEVirtualImageList::IsLayered(void* image) {
  if (!image) return false;
  TCriticalSectionGuard g(fLock);
  return Info(image)->layers != nullptr;
}

// Each rectangle is clipped, brought to 24 bits and copied into the store, so the caller keeps its
// bitmaps. The result is null for an impossible size, and for an Under that is not in this list,
// is not layered or is larger than the new image. Failures of the store throw, and the node then
// returns the ranges it already owns.
void* TIEVirtualImageList::AddLayeredImage(void* Under, int32_t Width, int32_t Height, TRGB Background,
                                           const std::vector<TIEStorePatch>& Patches) {
  TCriticalSectionGuard g(fLock);
  // The size a full block with alpha would take. No such block is allocated here, but ComposeBlock
  // later uses the recorded value as the size of its memory.
  const int64_t size = BlockSize(Width, Height, 24, ie24RGB, true);
  if (size <= 0) return nullptr;
  std::shared_ptr<TIELayerNode> under;
  if (Under != nullptr) {
    if (FindImageIndex(Under) < 0) return nullptr;
    // The node is shared rather than the record, so the rectangles below stay in the store for as
    // long as this image needs them, whatever happens to Under's own record.
    under = Info(Under)->layers;
    if (!under || under->Width > Width || under->Height > Height) return nullptr;
  }
  auto node = std::make_shared<TIELayerNode>(this, under, Width, Height, Background);
  for (const TIEStorePatch& sp : Patches) {
    if (sp.Pixels == nullptr || sp.Pixels->Width() <= 0 || sp.Pixels->Height() <= 0) continue;
    // Clips to the image, in 64 bits so that the sums can't overflow. A bitmap 20 wide at X = -5
    // on an image 10 wide gives x0 = 0 and x1 = 10, and copying starts at its column sx = 5.
    const int64_t x0 = std::max<int64_t>(0, sp.X), y0 = std::max<int64_t>(0, sp.Y);
    const int64_t x1 = std::min<int64_t>(Width, int64_t{sp.X} + sp.Pixels->Width());
    const int64_t y1 = std::min<int64_t>(Height, int64_t{sp.Y} + sp.Pixels->Height());
    if (x0 >= x1 || y0 >= y1) continue;
    TIEBitmap* src = sp.Pixels;
    // Owns the 24-bit copy while src points at it, so it has to live until the rows are copied.
    // The caller's bitmap is left in its own format.
    std::unique_ptr<TIEBitmap> converted;
    if (src->PixelFormat() != ie24RGB) {
      converted = std::make_unique<TIEBitmap>();
      converted->Assign(src);
      converted->SetPixelFormat(ie24RGB);
      src = converted.get();
    }
    TIEBitmap* srcAlpha = src->AlphaChannelOpt();
    TIELayerNode::TPatch p{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                           static_cast<int32_t>(y1 - y0), 0};
    const int64_t rowBytes = p.RowBytes();
    p.Position = AllocRange(rowBytes * p.H);
    // From here on the node frees the range.
    node->Patches.push_back(p);
    const int32_t sx = static_cast<int32_t>(x0 - sp.X), sy = static_cast<int32_t>(y0 - sp.Y);
    // Whole rows that fit in one piece, but at least one: rows of 4000 bytes go 262 at a time, and
    // a row longer than a piece is mapped alone.
    const int32_t band = static_cast<int32_t>(std::clamp<int64_t>(kLayerPiece / rowBytes, 1, p.H));
    for (int32_t r0 = 0; r0 < p.H; r0 += band) {
      const int32_t n = std::min(band, p.H - r0);
      auto* m = static_cast<uint8_t*>(fmemmap->Map(p.Position + rowBytes * r0, rowBytes * n, TIEDataAccess{iedWrite}));
      if (m == nullptr) throw EWriteError(fmemmap->LastError().empty() ? msg::OutOfMemory : fmemmap->LastError());
      for (int32_t r = 0; r < n; ++r) {
        uint8_t* row = m + rowBytes * r;
        std::memcpy(row, static_cast<const uint8_t*>(src->ScanLine(sy + r0 + r)) + int64_t{3} * sx,
                    static_cast<size_t>(3 * p.W));
        // A bitmap without an alpha channel counts as fully opaque, hence the 255s.
        if (srcAlpha != nullptr)
          std::memcpy(row + 3 * int64_t{p.W}, static_cast<const uint8_t*>(srcAlpha->ScanLine(sy + r0 + r)) + sx,
                      static_cast<size_t>(p.W));
        else
          std::memset(row + 3 * int64_t{p.W}, 255, static_cast<size_t>(p.W));
      }
      fmemmap->UnMap(m);
      // Getting a mapping doesn't prove that the bytes were kept, so the state of the store is
      // checked after each band as well.
      if (fmemmap->Damaged()) throw EWriteError(fmemmap->LastError());
    }
    // This holds even where the rectangle is transparent: ComposeRows copies the topmost pixel
    // with its alpha and never blends, so nothing below could show. Rectangles that come later in
    // Patches are still laid over this one.
    if (p.X == 0 && p.Y == 0 && p.W == Width && p.H == Height) {
      // It hides everything laid before it and the image under it.
      for (size_t i = 0; i + 1 < node->Patches.size(); ++i)
        FreeRange(node->Patches[i].Position, node->Patches[i].RowBytes() * node->Patches[i].H);
      node->Patches.erase(node->Patches.begin(), node->Patches.end() - 1);
      node->Under.reset();
    }
  }
  auto rec = std::make_unique<TIEVirtualImageInfo>();
  // There is no block in the store behind this record; a non-null layers is what marks it as
  // layered. Materialize later fills in a real position.
  rec->position = -1;
  rec->size = size;
  rec->originalWidth = rec->width = Width;
  rec->originalHeight = rec->height = Height;
  rec->hasAlpha = 1;
  rec->bitCount = 24;
  rec->pixelFormat = ie24RGB;
  rec->layers = std::move(node);
  fImageInfo.push_back(std::move(rec));
  return fImageInfo.back().get();
}

// Works from the top layer down, and each pixel is written once, by the first source that covers
// it. Row is called once per row, before any filling, and gives the places where column X of that
// row goes. False means that a rectangle could not be mapped; the output is then only partly
// filled.
bool TIEVirtualImageList::ComposeRows(const TIELayerNode& Node, int32_t X, int32_t Width, int32_t Y, int32_t Count,
                                      const std::function<void(int32_t Y, uint8_t*& Colour, uint8_t*& Alpha)>& Row) {
  if (Width <= 0 || Count <= 0) return true;
  // The parts of each row not filled yet, as [from, to) columns.
  struct TSpan {
    int32_t From, To;
  };
  std::vector<std::vector<TSpan>> open(static_cast<size_t>(Count), std::vector<TSpan>{TSpan{X, X + Width}});
  std::vector<uint8_t*> colour(static_cast<size_t>(Count)), alpha(static_cast<size_t>(Count));
  for (int32_t k = 0; k < Count; ++k) Row(Y + k, colour[static_cast<size_t>(k)], alpha[static_cast<size_t>(k)]);
  // Pixels still unfilled in all rows together. At 0 the loops end, so layers that are completely
  // hidden are not read.
  int64_t left = int64_t{Width} * Count;
  // Fills From..To - 1 of row k (inside one of its spans) by Put and takes
  // it out of the row's spans.
  const auto fill = [&](int32_t k, int32_t From, int32_t To, const auto& Put) {
    std::vector<TSpan>& spans = open[static_cast<size_t>(k)];
    for (size_t i = 0; i < spans.size();) {
      const int32_t a = std::max(spans[i].From, From), b = std::min(spans[i].To, To);
      if (a >= b) {
        ++i;
        continue;
      }
      // The targets begin at column X while a and b are image columns, hence the subtraction.
      Put(colour[static_cast<size_t>(k)] + int64_t{3} * (a - X), alpha[static_cast<size_t>(k)] + (a - X), a, b);
      left -= b - a;
      // Takes [a, b) out of the span. Filling 30 to 49 of [0, 100) leaves [0, 30) and [50, 100),
      // and left falls by 20. The right part goes in first and the left part before it, which
      // keeps the spans in ascending order, and i moves past both because neither needs filling in
      // this call.
      const TSpan s = spans[i];
      spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
      if (b < s.To) spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i), TSpan{b, s.To});
      if (s.From < a) {
        spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i), TSpan{s.From, a});
        ++i;
      }
      if (b < s.To) ++i;
    }
  };
  for (const TIELayerNode* n = &Node; n != nullptr && left > 0; n = n->Under.get()) {
    // Backwards, because the last rectangle lies on top and has to claim its pixels first.
    for (auto p = n->Patches.rbegin(); p != n->Patches.rend() && left > 0; ++p) {
      const int32_t r0 = std::max(Y, p->Y);
      const auto r1 = static_cast<int32_t>(std::min<int64_t>(int64_t{Y} + Count, int64_t{p->Y} + p->H));
      const int32_t c0 = std::max(X, p->X);
      const auto c1 = static_cast<int32_t>(std::min<int64_t>(int64_t{X} + Width, int64_t{p->X} + p->W));
      if (r0 >= r1 || c0 >= c1) continue;
      const int64_t rowBytes = p->RowBytes();
      // Mapped only when a row still has an open span under this rectangle, so one that is hidden
      // in these rows costs no access to the store.
      uint8_t* band = nullptr;
      for (int32_t y = r0; y < r1; ++y) {
        const int32_t k = y - Y;
        const bool any = std::any_of(open[static_cast<size_t>(k)].begin(), open[static_cast<size_t>(k)].end(),
                                     [&](const TSpan& s) { return s.From < c1 && c0 < s.To; });
        if (!any) continue;
        if (band == nullptr) {
          // Maps just the rows needed. For a rectangle at Y = 100 with H = 300 and the rows 256 to
          // 511 wanted, r0 is 256 and r1 is 400, so 144 rows are mapped from its row 156 on.
          band = static_cast<uint8_t*>(
              fmemmap->Map(p->Position + rowBytes * (r0 - p->Y), rowBytes * (r1 - r0), TIEDataAccess{iedRead}));
          if (band == nullptr) return false;
        }
        const uint8_t* src = band + rowBytes * (y - r0);
        fill(k, c0, c1, [&](uint8_t* c, uint8_t* a, int32_t from, int32_t to) {
          std::memcpy(c, src + int64_t{3} * (from - p->X), static_cast<size_t>(3 * (to - from)));
          std::memcpy(a, src + int64_t{3} * p->W + (from - p->X), static_cast<size_t>(to - from));
        });
      }
      if (band != nullptr) fmemmap->UnMap(band);
    }
    // Where the image under it does not reach: the background, opaque over
    // an image under it, transparent at the bottom.
    const int32_t uw = n->Under ? n->Under->Width : 0, uh = n->Under ? n->Under->Height : 0;
    const uint8_t bgAlpha = n->Under ? 255 : 0;
    const TRGB bg = n->Background;
    const auto background = [&](uint8_t* c, uint8_t* a, int32_t from, int32_t to) {
      for (int32_t x = from; x < to; ++x, c += 3) std::memcpy(c, &bg, 3);
      std::memset(a, bgAlpha, static_cast<size_t>(to - from));
    };
    for (int32_t k = 0; k < Count && left > 0; ++k) {
      // Rows below the image underneath are background over their full width, other rows only from
      // column uw on. With 80 columns underneath and 100 wanted, columns 80 to 99 are filled. At
      // the bottom node uw and uh are 0, so all that is still open is filled there.
      if (Y + k >= uh)
        fill(k, X, X + Width, background);
      else if (uw < X + Width)
        fill(k, std::max(uw, X), X + Width, background);
    }
  }
  return true;
}

// Builds the whole image in memory in the block layout: colour rows bottom up, a flag byte, alpha
// rows bottom up. With rl = 32, arl = 12 and H = 5 the flag is at byte 160 and the alpha starts at
// 161. The memory comes from calloc, so padding and flag are 0, and the caller must release it
// with free. Null means no memory or a failed mapping.
void* TIEVirtualImageList::ComposeBlock(TIEVirtualImageInfo* info) {
  if (info->size <= 0 || static_cast<uint64_t>(info->size) > SIZE_MAX) return nullptr;
  auto* block = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(info->size)));
  if (block == nullptr) return nullptr;
  const int32_t W = info->width, H = info->height;
  const int64_t rl = IEBitmapRowLen(W, 24, 32), arl = IEBitmapRowLen(W, 8, 32);
  uint8_t* alphaRows = block + rl * H + 1;  // after the flag byte (0: the alpha is not full)
  for (int32_t y0 = 0; y0 < H; y0 += kLayerComposeRows) {
    const int32_t n = std::min(kLayerComposeRows, H - y0);
    if (!ComposeRows(*info->layers, 0, W, y0, n, [&](int32_t y, uint8_t*& c, uint8_t*& a) {
          c = block + rl * (H - 1 - y);
          a = alphaRows + arl * (H - 1 - y);
        })) {
      std::free(block);
      return nullptr;
    }
  }
  return block;
}

// Composes only the colour or only the alpha of rows First to First + Count - 1. The result is
// entered in fComposedRows and must stay allocated for as long as it is listed there.
void* TIEVirtualImageList::ComposeMappedRows(TIEVirtualImageInfo* info, bool Alpha, int32_t First, int32_t Count) {
  const int32_t W = info->width;
  const int64_t rl = Alpha ? IEBitmapRowLen(W, 8, 32) : IEBitmapRowLen(W, 24, 32);
  auto* rows = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(Count), static_cast<size_t>(rl)));
  if (rows == nullptr) return nullptr;
  // The other half of each pixel goes to a row of scratch.
  std::vector<uint8_t> scratch(static_cast<size_t>(Alpha ? 3 * int64_t{W} : W));
  bool ok = true;
  try {
    for (int32_t y0 = First; y0 < First + Count && ok; y0 += kLayerComposeRows) {
      const int32_t n = std::min(kLayerComposeRows, First + Count - y0);
      ok = ComposeRows(*info->layers, 0, W, y0, n, [&](int32_t y, uint8_t*& c, uint8_t*& a) {
        // With First = 10 and Count = 3, row 12 is at offset 0 and row 10 at 2 * rl. The unwanted
        // half of every row goes to the same scratch line, since nobody reads it.
        uint8_t* row = rows + rl * (First + Count - 1 - y);  // the last row first
        (Alpha ? a : c) = row;
        (Alpha ? c : a) = scratch.data();
      });
    }
    // Kept inside the try so that the rows are freed if the list cannot grow.
    if (ok) fComposedRows.push_back(rows);
  } catch (...) {
    std::free(rows);
    throw;
  }
  if (!ok) {
    std::free(rows);
    return nullptr;
  }
  return rows;
}

// Turns a layered record into an ordinary one with its own block. The record changes only after
// everything has been written; on failure the new block goes to the free list and the image stays
// layered.
bool TIEVirtualImageList::Materialize(TIEVirtualImageInfo* info) {
  // This extra reference keeps the layers alive until the function returns, past the reset of
  // info->layers.
  const std::shared_ptr<TIELayerNode> node = info->layers;
  ReleaseMapping(info);
  const int32_t W = info->width, H = info->height;
  TIEVirtualImageInfo block;
  if (!AllocBlock(&block, W, H, 24, ie24RGB, true, false)) return false;
  const int64_t rl = IEBitmapRowLen(W, 24, 32), arl = IEBitmapRowLen(W, 8, 32);
  const int64_t alphaAt = block.position + rl * H + 1;
  const int32_t band = static_cast<int32_t>(std::clamp<int64_t>(kLayerPiece / std::max<int64_t>(rl, 1), 1, kLayerComposeRows));
  bool ok = true;
  // The rows are kept bottom up: rows y0 to y1 - 1 are one range each of
  // colour and of alpha.
  for (int32_t y1 = H; y1 > 0 && ok; y1 -= band) {
    const int32_t y0 = std::max(0, y1 - band);
    auto* c = static_cast<uint8_t*>(
        fmemmap->Map(block.position + rl * (H - y1), rl * (y1 - y0), TIEDataAccess{iedWrite}));
    auto* a = c ? static_cast<uint8_t*>(fmemmap->Map(alphaAt + arl * (H - y1), arl * (y1 - y0), TIEDataAccess{iedWrite}))
                : nullptr;
    ok = c != nullptr && a != nullptr && ComposeRows(*node, 0, W, y0, y1 - y0, [&](int32_t y, uint8_t*& cr, uint8_t*& ar) {
           cr = c + rl * (y1 - 1 - y);
           ar = a + arl * (y1 - 1 - y);
         });
    // Reached after a failure too, when either pointer may be null.
    if (a) fmemmap->UnMap(a);
    if (c) fmemmap->UnMap(c);
  }
  if (ok) {
    // The flag byte before the alpha rows: 0, the alpha is not full.
    if (auto* flag = static_cast<uint8_t*>(fmemmap->Map(alphaAt - 1, 1, TIEDataAccess{iedWrite}))) {
      *flag = 0;
      fmemmap->UnMap(flag);
    } else {
      ok = false;
    }
  }
  if (!ok || fmemmap->Damaged()) {
    fFreeBlocks.push_back(TIEVirtualFreeBlock{block.position, block.size});
    return false;
  }
  info->position = block.position;
  info->size = block.size;
  // Images laid over this one hold the node themselves, so its rectangles leave the store only
  // when the last of them is gone.
  info->layers.reset();
  return true;
}

// Writes the same bytes that ComposeBlock would build, without holding the whole image. All colour
// comes before the alpha in the stream, so the image is composed twice, at most 256 rows at a
// time, and each pass writes one half.
void TIEVirtualImageList::WriteLayeredBlock(TIEVirtualImageInfo* info, TStream* Stream) {
  const int32_t W = info->width, H = info->height;
  const int64_t rl = IEBitmapRowLen(W, 24, 32), arl = IEBitmapRowLen(W, 8, 32);
  std::vector<uint8_t> colour(static_cast<size_t>(rl * std::min(H, kLayerComposeRows)));
  std::vector<uint8_t> alpha(static_cast<size_t>(arl * std::min(H, kLayerComposeRows)));
  // Colour rows, then the flag byte, then alpha rows, each bottom up.
  for (const bool alphaPass : {false, true}) {
    if (alphaPass) Stream->WriteValue<uint8_t>(0);
    for (int32_t y1 = H; y1 > 0; y1 -= kLayerComposeRows) {
      const int32_t y0 = std::max(0, y1 - kLayerComposeRows);
      if (!ComposeRows(*info->layers, 0, W, y0, y1 - y0, [&](int32_t y, uint8_t*& c, uint8_t*& a) {
            c = colour.data() + rl * (y1 - 1 - y);
            a = alpha.data() + arl * (y1 - 1 - y);
          }))
        throw EReadError(fmemmap->LastError().empty() ? std::string(msg::ReadError) : fmemmap->LastError());
      if (alphaPass)
        Stream->WriteBuffer(alpha.data(), arl * (y1 - y0));
      else
        Stream->WriteBuffer(colour.data(), rl * (y1 - y0));
    }
  }
}

// Shows what Under would look like on a canvas of the given size and background without adding an
// image to the list. The size of Out sets the rectangle read, and its rows must hold three bytes
// per pixel. The node on the stack has no rectangles, so its end frees nothing in the store.
void TIEVirtualImageList::ReadLayered(void* Under, int32_t Width, int32_t Height, TRGB Background, int32_t X,
                                      int32_t Y, TIEBitmap* Out) {
  TCriticalSectionGuard g(fLock);
  std::shared_ptr<TIELayerNode> under = Under != nullptr ? Info(Under)->layers : nullptr;
  const TIELayerNode node(this, under, Width, Height, Background);
  TIEBitmap* alpha = Out->AlphaChannel();
  if (!ComposeRows(node, X, Out->Width(), Y, Out->Height(), [&](int32_t y, uint8_t*& c, uint8_t*& a) {
        c = static_cast<uint8_t*>(Out->ScanLine(y - Y));
        a = static_cast<uint8_t*>(alpha->ScanLine(y - Y));
      }))
    throw EReadError(fmemmap->LastError().empty() ? std::string(msg::ReadError) : fmemmap->LastError());
  // The composed alpha may hold any value, so the channel must not be taken as fully opaque.
  alpha->SetFull(false);
}

}  // namespace ie
