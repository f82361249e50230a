#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

#include "platform/media/frameindex_p.h"

namespace plat {

TFrameIndex::TFrameIndex() = default;

TFrameIndex::~TFrameIndex() {
  Av().av_packet_free(&fHeld);
  Av().av_packet_free(&fLearn.pkt);
  Av().av_frame_free(&fLearn.frame);
  DropTail();
  ForgetFlagged();
  Av().av_frame_free(&fAloneFrame);
}

uint64_t TFrameIndex::Hash(int64_t Pts, int64_t Dts, int64_t Pos) {
  // splitmix64 over the three values in turn.
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const int64_t v : {Pts, Dts, Pos}) {
    h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
  }
  return h;
}

void TFrameIndex::Add(const AVPacket* P, AVCodecContext* Dec) {
  const bool key = (P->flags & AV_PKT_FLAG_KEY) != 0;
  const bool discard = (P->flags & AV_PKT_FLAG_DISCARD) != 0;
  const auto serial = static_cast<int64_t>(fPackets.size());
  fPackets.push_back({P->pts, P->dts, P->pos, P->size, key, discard, false, 0, false});
  Learning& l = fLearn;
  l.bytes += std::max(P->size, 0);
  if (P->pts == AV_NOPTS_VALUE) l.untimed = true;
  if (key && l.firstKey < 0) l.firstKey = serial;
  else if (key && l.nextKey < 0) l.nextKey = serial;
  if (!Dec) return;
  l.dec = Dec;
  if (serial == 0 && OneReferenceCodec(Dec->codec_id)) {
    fAloneCodec = Dec->codec;
    fAloneWidth = Dec->width;
    fAloneHeight = Dec->height;
  }
  if (Dec->codec_id == AV_CODEC_ID_MPEG1VIDEO || Dec->codec_id == AV_CODEC_ID_MPEG2VIDEO) NoteMpegPictures(P, serial);
  if (Dec->codec_id == AV_CODEC_ID_DIRAC && !DiracHoldsPicture(P)) fPackets.back().dropped = true;
  if (Dec->codec_id == AV_CODEC_ID_MPEG4) NoteMpeg4Vops(P, Dec);
  HoldTail(P, serial, key);
  if (l.done) return;
  if (serial >= kLearnLimit || !Afford(1)) {
    EndLearning();
    return;
  }
  if (!l.pkt) l.pkt = Av().av_packet_alloc();
  if (!l.frame) l.frame = Av().av_frame_alloc();
  if (!l.pkt || !l.frame || Av().av_packet_ref(l.pkt, P) < 0) {
    EndLearning();
    return;
  }
  l.pkt->pts = serial;
  l.pkt->dts = serial;
  if (key) KeepFlagged(l.pkt, serial);
  Spend(1);
  Av().avcodec_send_packet(Dec, l.pkt);
  Av().av_packet_unref(l.pkt);
  TakeLearned();
}

int64_t TFrameIndex::PacketPixels() const {
  // The frame size the decoder has (the stream's, once its headers were
  // decoded), or the size of the last frame it gave out where larger.
  const AVCodecContext* d = fLearn.dec;
  const int64_t w = d ? std::max(d->width, d->coded_width) : 0, h = d ? std::max(d->height, d->coded_height) : 0;
  return std::max<int64_t>({w * h, fLearn.framePixels, 1});
}

bool TFrameIndex::Afford(int64_t Packets) const {
  const Learning& l = fLearn;
  int64_t budget = 0, cost = 0, total = 0;
  return !__builtin_mul_overflow(l.bytes, kMediaPixelsPerByte, &budget) &&
         !__builtin_mul_overflow(Packets, PacketPixels(), &cost) && !__builtin_add_overflow(l.spent, cost, &total) &&
         total <= budget;
}

void TFrameIndex::Spend(int64_t Packets) {
  const int64_t cost = Packets * PacketPixels();  // Afford checked it
  fLearn.spent += cost;
}

void TFrameIndex::NoteMpegPictures(const AVPacket* P, int64_t Serial) {
  // The start codes of the packet's sequence header (its frame size) and
  // picture headers (their coding type).
  const uint8_t* b = P->data;
  const int64_t n = P->data ? P->size : 0;
  bool reference = false;
  for (int64_t i = 0; i + 6 < n; ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
    if (b[i + 3] == 0xB3) {
      const int w = (b[i + 4] << 4) | (b[i + 5] >> 4), h = ((b[i + 5] & 0x0F) << 8) | b[i + 6];
      // A new frame size: the decoder starts anew and drops the reference
      // picture it held back to show after the B-pictures (where there
      // are any): that packet gives no frame.
      if (fMpeg.width > 0 && (w != fMpeg.width || h != fMpeg.height) && fMpeg.sawB && fMpeg.lastReference >= 0)
        fPackets[static_cast<size_t>(fMpeg.lastReference)].dropped = true;
      if (fMpeg.width > 0 && (w != fMpeg.width || h != fMpeg.height)) fMpeg.lastReference = -1;
      fMpeg.width = w;
      fMpeg.height = h;
    } else if (b[i + 3] == 0x00) {
      const int type = (b[i + 5] >> 3) & 7;
      if (type == 3) fMpeg.sawB = true;
      if (type == 1 || type == 2) reference = true;
    }
  }
  if (reference) fMpeg.lastReference = Serial;
}

namespace {

// Bits of a buffer, most significant first; reads past its end give 0 and
// are told by Over().
class TBitReader {
 public:
  TBitReader(const uint8_t* Data, int64_t Size) : fData(Data), fBits(Size * 8) {}
  uint32_t Get(int Count) {
    uint32_t v = 0;
    for (int i = 0; i < Count; ++i, ++fAt)
      v = (v << 1) | (fAt < fBits ? (fData[fAt >> 3] >> (7 - (fAt & 7))) & 1u : 0u);
    return v;
  }
  bool Over() const { return fAt > fBits; }

 private:
  const uint8_t* fData;
  int64_t fBits;
  int64_t fAt = 0;
};

// The bits of a VOP's time increment an MPEG-4 Part 2 video object layer
// header (the bytes after its start code) declares, 0 where it cannot be
// read.
int Mpeg4TimeIncrementBits(const uint8_t* B, int64_t N) {
  TBitReader r(B, N);
  r.Get(1);  // random access
  r.Get(8);  // object type
  int verid = 1;
  if (r.Get(1)) {
    verid = static_cast<int>(r.Get(4));
    r.Get(3);
  }
  if (r.Get(4) == 15) r.Get(16);  // the pixel aspect written out
  if (r.Get(1)) {                  // control parameters
    r.Get(3);
    if (r.Get(1)) r.Get(79);  // buffer model
  }
  const uint32_t shape = r.Get(2);
  if (shape == 3 && verid != 1) r.Get(4);
  if (!r.Get(1)) return 0;  // marker
  const uint32_t resolution = r.Get(16);
  if (r.Over() || resolution == 0) return 0;
  int bits = 1;
  while (bits < 16 && (uint32_t{1} << bits) < resolution) ++bits;
  return bits;
}

}  // namespace

void TFrameIndex::NoteMpeg4Vops(const AVPacket* P, const AVCodecContext* Dec) {
  // The video object layer's header (in the stream's extradata or its
  // packets) tells how the VOPs' headers read. A packet's first VOP gives
  // a frame where it is coded (one that is not is Xvid's placeholder after
  // a packed B-frame, or one kept for a frame dropped while recording);
  // an I- or B-VOP after it in the packet (a packed B-frame) is kept by
  // FFmpeg's decoder and decoded in place of the next packet, which is kept
  // in turn where it is more than a placeholder and holds such a VOP.
  struct TVop {
    int64_t at;
    int type;
    bool coded;
  };
  const auto scan = [this](const uint8_t* B, int64_t N, std::vector<TVop>* Vops) {
    for (int64_t i = 0; B && i + 4 < N; ++i) {
      if (B[i] != 0 || B[i + 1] != 0 || B[i + 2] != 1) continue;
      const uint8_t code = B[i + 3];
      if (code >= 0x20 && code <= 0x2F) {
        if (const int bits = Mpeg4TimeIncrementBits(B + i + 4, N - i - 4)) fMpeg4.timeBits = bits;
      } else if (code == 0xB6 && Vops) {
        TBitReader r(B + i + 4, N - i - 4);
        const auto type = static_cast<int>(r.Get(2));
        while (r.Get(1) && !r.Over()) {
        }  // whole seconds
        const bool marked = r.Get(1) != 0;
        r.Get(fMpeg4.timeBits);
        const bool marked2 = r.Get(1) != 0;
        const bool coded = fMpeg4.timeBits == 0 || !marked || !marked2 || r.Get(1) != 0 || r.Over();
        Vops->push_back({i, type, coded});
      }
    }
  };
  if (fMpeg4.timeBits == 0 && Dec->extradata) scan(Dec->extradata, Dec->extradata_size, nullptr);
  std::vector<TVop> vops;
  scan(P->data, P->data ? P->size : 0, &vops);
  const auto packed = [&vops](size_t From) {
    return std::any_of(vops.begin() + static_cast<std::ptrdiff_t>(std::min(From, vops.size())), vops.end(),
                       [](const TVop& V) { return V.type == 0 || V.type == 2; });
  };
  if (fMpeg4.held) {
    fMpeg4.held = P->size > 7 && packed(0);
    return;
  }
  if (!vops.empty() && !vops.front().coded) fPackets.back().dropped = true;
  fMpeg4.held = packed(1);
}

bool TFrameIndex::DiracHoldsPicture(const AVPacket* P) {
  // Parse units: "BBCD", the parse code (pictures have bit 3 set), the
  // offset of the next unit (0: none), the offset of the one before.
  constexpr int64_t kHeader = 13;
  const uint8_t* b = P->data;
  const int64_t n = P->data ? P->size : 0;
  if (n < kHeader || std::memcmp(b, "BBCD", 4) != 0) return true;  // not judged here
  int64_t at = 0;
  while (at >= 0 && at + kHeader <= n && std::memcmp(b + at, "BBCD", 4) == 0) {
    if (b[at + 4] & 0x08) return true;
    const int64_t next = (int64_t{b[at + 5]} << 24) | (b[at + 6] << 16) | (b[at + 7] << 8) | b[at + 8];
    if (next == 0) return false;
    at += next;
  }
  // Bytes that are no parse unit where one should start: not judged here.
  return at != n;
}

void TFrameIndex::HoldTail(const AVPacket* P, int64_t Serial, bool Key) {
  Learning& l = fLearn;
  if (Key && l.tailFirst >= 0 && l.lastKeyAt > 0) {
    // The group before the last one is let go.
    const auto gone = static_cast<std::ptrdiff_t>(l.lastKeyAt);
    for (auto it = l.tail.begin(); it != l.tail.begin() + gone; ++it) {
      l.tailBytes -= (*it)->size;
      Av().av_packet_free(&*it);
    }
    l.tail.erase(l.tail.begin(), l.tail.begin() + gone);
    l.tailFirst = l.tail.front()->pts;
  }
  if (Key && l.tailFirst < 0) l.tailFirst = Serial;
  if (Key) l.lastKeyAt = l.tail.size();
  if (l.tailFirst < 0) return;
  AVPacket* copy = Av().av_packet_alloc();
  if (!copy || static_cast<int64_t>(l.tail.size()) >= kLearnLimit || P->size > kTailBytes - l.tailBytes ||
      Av().av_packet_ref(copy, P) < 0) {
    // Too much to hold (or no memory): this group is not learned.
    Av().av_packet_free(&copy);
    DropTail();
    return;
  }
  copy->pts = copy->dts = Serial;
  l.tail.push_back(copy);
  l.tailBytes += P->size;
}

void TFrameIndex::DropTail() {
  Learning& l = fLearn;
  for (AVPacket*& p : l.tail) Av().av_packet_free(&p);
  l.tail.clear();
  l.tailBytes = 0;
  l.tailFirst = -1;
  l.lastKeyAt = 0;
}

void TFrameIndex::LearnTail() {
  Learning& l = fLearn;
  // From the key frame before the last one (or the stream's first): a
  // group decoded from its own key frame may not give the frames that
  // refer to the group before (an open group's), which come last.
  if (l.tailFirst < 0 || l.tail.empty() || !l.dec || (l.lastKeyAt == 0 && l.tailFirst != fKeys.front())) return;
  // Decoded whole or not at all: a tail decoded in part tells nothing.
  if (!Afford(static_cast<int64_t>(l.tail.size()))) return;
  if (!l.frame) l.frame = Av().av_frame_alloc();
  if (!l.frame) return;
  // The last packet a frame came out of; those after it gave none.
  int64_t last = -1;
  const auto take = [&] {
    while (Av().avcodec_receive_frame(l.dec, l.frame) == 0) {
      if (l.frame->pts != AV_NOPTS_VALUE) last = std::max(last, l.frame->pts);
      NoteShown(l.frame->pts, l.frame, false);
      Av().av_frame_unref(l.frame);
    }
  };
  Spend(static_cast<int64_t>(l.tail.size()));
  for (AVPacket* p : l.tail) {
    Av().avcodec_send_packet(l.dec, p);
    take();
  }
  Av().avcodec_send_packet(l.dec, nullptr);
  take();
  Av().avcodec_flush_buffers(l.dec);
  ForgetFlagged();
  const auto n = static_cast<int64_t>(fPackets.size());
  if (last >= l.tailFirst && last < n)
    for (int64_t s = last + 1; s < n; ++s) {
      Packet& p = fPackets[static_cast<size_t>(s)];
      p.dropped = true;
    }
  DropTail();
}

void TFrameIndex::TakeLearned() {
  Learning& l = fLearn;
  while (!l.done && Av().avcodec_receive_frame(l.dec, l.frame) == 0) {
    l.framePixels = std::max<int64_t>(l.framePixels, int64_t{l.frame->width} * l.frame->height);
    const int64_t x = l.frame->pts;
    NoteShown(x, l.frame, true);
    Av().av_frame_unref(l.frame);
    if (x == AV_NOPTS_VALUE || x < 0 || x >= static_cast<int64_t>(fPackets.size()) ||
        fPackets[static_cast<size_t>(x)].discard)
      continue;
    // Frames whose packets' times do not come out in their order (a packet
    // giving two frames, as the MPEG-4 decoder does with the first frame
    // of a stream that begins after its key frame; times that are the
    // decoding order) are counted as frames without times are.
    if (!l.untimed && !l.disorder && !l.out.empty() &&
        fPackets[static_cast<size_t>(x)].pts <= fPackets[static_cast<size_t>(l.out.back())].pts)
      l.disorder = true;
    if (l.untimed || l.disorder) {
      // Without times, a frame of the second key frame's group tells all.
      if (!l.draining && l.nextKey >= 0 && x >= l.nextKey) {
        l.told = true;
        EndLearning();
        return;
      }
      l.out.push_back(x);
      continue;
    }
    // With times, the frames shown before the first key frame come out
    // before it (those its group shows before it among them): once it, or
    // a frame shown after it, is out, those that did not come out never do.
    // A few frames more tell whether they come out in the order of their
    // times (packed B-frames do not: their packets' times are those of the
    // packets after them), or the second key frame's group, where sooner.
    // (Where a packet without a time comes later, the frames are counted
    // and what was learned before the second key frame is all there is.)
    l.out.push_back(x);
    if (l.keyOutAt < 0 && l.firstKey >= 0 &&
        fPackets[static_cast<size_t>(x)].pts >= fPackets[static_cast<size_t>(l.firstKey)].pts)
      l.keyOutAt = static_cast<int64_t>(l.out.size());
    if (!l.draining && l.keyOutAt >= 0 &&
        (static_cast<int64_t>(l.out.size()) >= l.keyOutAt + kOrderChecked || (l.nextKey >= 0 && x >= l.nextKey))) {
      EndLearning();
      return;
    }
  }
}

void TFrameIndex::EndLearning() {
  if (fLearn.done) return;
  fLearn.done = true;
  if (fLearn.dec) Av().avcodec_flush_buffers(fLearn.dec);
  ForgetFlagged();
}

void TFrameIndex::Learn() {
  Learning& l = fLearn;
  const auto n = static_cast<int64_t>(fPackets.size());
  const bool toTheEnd = l.dec && !l.done;
  if (toTheEnd) {
    // The stream ended while learning: every frame the decoder still holds.
    l.draining = true;
    Av().avcodec_send_packet(l.dec, nullptr);
    TakeLearned();
    EndLearning();
  }
  if (l.disorder) fTimed = false;
  if (l.out.empty() || fKeys.empty()) return;  // nothing came out: nothing learned
  // Learning went by the packets' times (they came out in their order)
  // though the frames are counted without them (times that come again, two
  // recordings joined end to end; a packet without a time after learning
  // ended): what the times taught holds for the packets decoded by then.
  const bool byTimes = !l.untimed && !l.disorder;
  if (fTimed || byTimes) {
    // Frames come out in the order of their times: a packet shown before
    // the last frame out that gave none gives none (a mid-group start's
    // packets before the key frame; an open group's leading pictures, which
    // refer to pictures before the file), and where the stream was decoded
    // to its end, no packet that gave none does. Counted without times, only
    // the packets up to the last one a frame came out of are judged: a
    // later recording's times start again.
    const int64_t last = fPackets[static_cast<size_t>(l.out.back())].pts;
    const int64_t judged = fTimed || toTheEnd ? n : *std::max_element(l.out.begin(), l.out.end()) + 1;
    std::vector<bool> shown(static_cast<size_t>(n), false);
    for (const int64_t x : l.out) shown[static_cast<size_t>(x)] = true;
    for (int64_t s = 0; s < judged; ++s) {
      Packet& p = fPackets[static_cast<size_t>(s)];
      if (!p.discard && !shown[static_cast<size_t>(s)] && (toTheEnd || p.pts < last)) p.dropped = true;
    }
  } else {
    // The packets decoded before the second key frame that gave no frame
    // (where decoding got that far, or all of them where it went to the
    // stream's end; else only those before the first key frame, when the
    // first frame out was no earlier), and those that gave two.
    int64_t upTo = toTheEnd ? n : fKeys.size() > 1 ? fKeys[1] : n;
    if (!l.told && !toTheEnd) upTo = l.out.front() >= fKeys.front() ? fKeys.front() : 0;
    std::vector<int> shown(static_cast<size_t>(upTo), 0);
    for (const int64_t x : l.out)
      if (x < upTo) ++shown[static_cast<size_t>(x)];
    for (int64_t s = 0; s < upTo; ++s) {
      if (shown[static_cast<size_t>(s)] == 0) fPackets[static_cast<size_t>(s)].dropped = true;
      for (int extra = 1; extra < shown[static_cast<size_t>(s)]; ++extra) fExtra.push_back(s);
    }
  }
  if (!fTimed) {
    // The frames came out from the stream's start in the order they are
    // shown: a key frame's place among them is its number.
    for (size_t j = 0; j < l.out.size(); ++j) {
      const auto k = std::lower_bound(fKeys.begin(), fKeys.end(), l.out[j]);
      const auto i = static_cast<size_t>(k - fKeys.begin());
      if (k != fKeys.end() && *k == l.out[j] && fKeyDisplay[i] < 0) fKeyDisplay[i] = static_cast<int64_t>(j);
    }
  }
  // Where learning stopped before the stream's end, the packets after the
  // last one the decoder gives a frame of (a recording cut short, whose last
  // packet lost its end), learned from the last group.
  if (!toTheEnd) LearnTail();
  DropTail();
  // A key frame that gave no frame is no start for decoding.
  for (size_t i = 0; i < fKeys.size(); ++i)
    if (fPackets[static_cast<size_t>(fKeys[i])].dropped) fKeyUnclean[i] = true;
}

bool TFrameIndex::Finish() {
  const auto n = static_cast<int64_t>(fPackets.size());
  fKeys.clear();
  fBySignature.clear();
  fDropped.clear();
  fExtra.clear();
  fPosOrdered = n > 0;
  for (int64_t s = 0; s < n; ++s) {
    const Packet& p = fPackets[static_cast<size_t>(s)];
    if (p.key) fKeys.push_back(s);
    fPosOrdered = fPosOrdered && p.pos >= 0 && (s == 0 || p.pos > fPackets[static_cast<size_t>(s - 1)].pos);
    if (p.pts == AV_NOPTS_VALUE && p.dts == AV_NOPTS_VALUE && p.pos < 0) continue;
    auto [it, added] = fBySignature.emplace(Hash(p.pts, p.dts, p.pos), s);
    if (!added) it->second = -1;
  }
  fKeyDisplay.assign(fKeys.size(), -1);
  fKeyUnclean.assign(fKeys.size(), false);
  if (!fKeys.empty() && fKeys.front() == 0) fKeyDisplay.front() = 0;
  fTimed = n > 0 && std::all_of(fPackets.begin(), fPackets.end(), [](const Packet& p) { return p.pts != AV_NOPTS_VALUE; });
  if (fTimed) {
    // Times that come again (two recordings joined end to end, each timed
    // from its start) order no frames: what the first packets' decoding
    // taught by times would drop every later packet timed before the last
    // frame it saw.
    std::vector<int64_t> times;
    for (const Packet& p : fPackets)
      if (!p.discard) times.push_back(p.pts);
    std::sort(times.begin(), times.end());
    fTimed = std::adjacent_find(times.begin(), times.end()) == times.end();
  }
  if (fTimed) {
    // Nor do times that go back past a key frame (a recording joined after
    // a later part of itself or of another): a decoder gives the frames of
    // each group of pictures after those of the groups before it, while
    // times would place them among those.
    std::vector<int64_t> after(static_cast<size_t>(n) + 1, std::numeric_limits<int64_t>::max());
    for (int64_t s = n; s-- > 0;) {
      const Packet& p = fPackets[static_cast<size_t>(s)];
      after[static_cast<size_t>(s)] =
          std::min(after[static_cast<size_t>(s) + 1], p.discard ? after[static_cast<size_t>(s) + 1] : p.pts);
    }
    int64_t before = std::numeric_limits<int64_t>::min();
    for (int64_t s = 0; s < n && fTimed; ++s) {
      const Packet& p = fPackets[static_cast<size_t>(s)];
      if (p.key && s > 0 && after[static_cast<size_t>(s)] <= before) fTimed = false;
      if (!p.discard) before = std::max(before, p.pts);
    }
  }
  Learn();
  // Presentation times order the frames when every packet has one of its
  // own; discarded packets and those the decoder showed no frame of are no
  // frames. Without them frames count in the decoder's order, one a packet
  // less those that give none, more those that give two.
  std::vector<int64_t> order;
  for (int64_t s = 0; s < n; ++s) {
    const Packet& p = fPackets[static_cast<size_t>(s)];
    if (!p.discard && !p.dropped) order.push_back(s);
    else fDropped.push_back(s);
  }
  if (fTimed) {
    std::stable_sort(order.begin(), order.end(), [this](int64_t a, int64_t b) {
      return fPackets[static_cast<size_t>(a)].pts < fPackets[static_cast<size_t>(b)].pts;
    });
    for (size_t d = 1; d < order.size() && fTimed; ++d)
      fTimed = fPackets[static_cast<size_t>(order[d])].pts != fPackets[static_cast<size_t>(order[d - 1])].pts;
  }
  fDisplay.clear();
  fPtsOfDisplay.clear();
  fSerialOf.clear();
  fFrames = fTimed ? static_cast<int64_t>(order.size())
                   : n - static_cast<int64_t>(fDropped.size()) + static_cast<int64_t>(fExtra.size());
  if (fTimed) {
    fDisplay.assign(static_cast<size_t>(n), -1);
    fPtsOfDisplay.resize(order.size());
    fSerialOf = order;
    for (size_t d = 0; d < order.size(); ++d) {
      fDisplay[static_cast<size_t>(order[d])] = static_cast<int64_t>(d);
      fPtsOfDisplay[d] = fPackets[static_cast<size_t>(order[d])].pts;
    }
  }
  AtStart();
  fSerial = -1;  // the pass read to the end
  fNext = -1;
  return fFrames > 0;
}

int64_t TFrameIndex::FramesBefore(int64_t Serial) const {
  return Serial - (std::lower_bound(fDropped.begin(), fDropped.end(), Serial) - fDropped.begin()) +
         (std::lower_bound(fExtra.begin(), fExtra.end(), Serial) - fExtra.begin());
}

AVRational TFrameIndex::FrameRate(const AVStream* St) const {
  AVRational rate = St->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = St->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return AVRational{0, 1};
  const AVRational tb = St->time_base;
  if (tb.num <= 0 || tb.den <= 0) return rate;
  // The step every packet's decoding time is a multiple of, over packets
  // that follow one another with times (a packet without one holds frames
  // of an unknown span).
  int64_t step = 0, last = AV_NOPTS_VALUE, gap = 0;
  for (const Packet& p : fPackets) {
    if (p.dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && p.dts > last && !p.discard &&
        !__builtin_sub_overflow(p.dts, last, &gap))
      step = std::gcd(step, gap);
    last = p.dts;
  }
  // Frames per second the times allow: tb.den / (step x tb.num). Where it
  // is less than the container's rate, the container counts ticks that
  // hold no frame.
  int64_t num = tb.den, den = 0, lhs = 0, rhs = 0;
  if (step <= 0) {
    // No packets' times seen (a quick look, a file beyond a budget of
    // them): FFmpeg's estimate from the first packets, the base rate, where
    // the container counts a tick a frame (AVI) and the base rate is less.
    const AVRational base = St->r_frame_rate;
    const bool tickAFrame = int64_t{tb.num} * rate.num == int64_t{tb.den} * rate.den;
    return tickAFrame && base.num > 0 && base.den > 0 && av_cmp_q(base, rate) < 0 ? base : rate;
  }
  if (__builtin_mul_overflow(step, int64_t{tb.num}, &den)) return rate;
  if (__builtin_mul_overflow(num, int64_t{rate.den}, &lhs) || __builtin_mul_overflow(int64_t{rate.num}, den, &rhs) ||
      lhs >= rhs)
    return rate;
  const int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num > INT32_MAX || den > INT32_MAX) return rate;
  return AVRational{static_cast<int>(num), static_cast<int>(den)};
}

int64_t TFrameIndex::PtsOf(int64_t Display) const {
  if (!fTimed || Display < 0 || Display >= Count()) return AV_NOPTS_VALUE;
  return fPtsOfDisplay[static_cast<size_t>(Display)];
}

int64_t TFrameIndex::FrameAt(int64_t Ts) const {
  if (!fTimed) return -1;
  const auto it = std::upper_bound(fPtsOfDisplay.begin(), fPtsOfDisplay.end(), Ts);
  return it == fPtsOfDisplay.begin() ? 0 : (it - fPtsOfDisplay.begin()) - 1;
}

int64_t TFrameIndex::Recognise(const AVPacket* P) const {
  if (P->pts == AV_NOPTS_VALUE && P->dts == AV_NOPTS_VALUE && P->pos < 0) return -1;
  const auto sized = [&](int64_t Serial) {
    return Serial >= 0 && fPackets[static_cast<size_t>(Serial)].size == P->size ? Serial : -1;
  };
  const auto it = fBySignature.find(Hash(P->pts, P->dts, P->pos));
  if (it != fBySignature.end()) return sized(it->second);
  // A container that reads a packet after a seek without the decoding time
  // it had read on (Matroska's first block after a seek): its presentation
  // time and position.
  if (!fPosOrdered || P->pos < 0) return -1;
  const auto at = std::lower_bound(fPackets.begin(), fPackets.end(), P->pos,
                                   [](const Packet& p, int64_t pos) { return p.pos < pos; });
  if (at == fPackets.end() || at->pos != P->pos || at->pts != P->pts) return -1;
  return sized(at - fPackets.begin());
}

namespace {

// Whether the decoder shows F as a key frame: one decoding can start at.
bool ShownAsKey(const AVFrame* F) {
#ifdef AV_FRAME_FLAG_KEY
  return (F->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return F->key_frame != 0;
#endif
}

// Whether frames A and B hold the same picture: size, format and every
// byte of every plane's rows (a palette's colours too).
bool SamePicture(const AVFrame* A, const AVFrame* B) {
  if (A->width != B->width || A->height != B->height || A->format != B->format || A->width <= 0 || A->height <= 0)
    return false;
  const AVPixFmtDescriptor* d = Av().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(A->format));
  if (!d || (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))) return false;
  // Each plane's bytes a row and rows (the chroma planes' subsampled).
  int64_t rowBytes[4] = {0, 0, 0, 0}, rows[4] = {0, 0, 0, 0};
  const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  for (int c = 0; c < d->nb_components; ++c) {
    const AVComponentDescriptor& k = d->comp[c];
    if (k.plane < 0 || k.plane > 3) return false;
    const bool chroma = !rgb && (c == 1 || c == 2);
    const int64_t w = chroma ? -((-int64_t{A->width}) >> d->log2_chroma_w) : A->width;
    const int64_t h = chroma ? -((-int64_t{A->height}) >> d->log2_chroma_h) : A->height;
    rowBytes[k.plane] = std::max(rowBytes[k.plane], w * k.step);
    rows[k.plane] = std::max(rows[k.plane], h);
  }
  if (d->flags & AV_PIX_FMT_FLAG_PAL) rowBytes[1] = 1024, rows[1] = 1;
  for (int i = 0; i < 4; ++i) {
    if (rows[i] == 0) continue;
    if (!A->data[i] || !B->data[i]) return false;
    for (int64_t y = 0; y < rows[i]; ++y)
      if (std::memcmp(A->data[i] + y * A->linesize[i], B->data[i] + y * B->linesize[i],
                      static_cast<size_t>(rowBytes[i])) != 0)
        return false;
  }
  return true;
}

}  // namespace

void TFrameIndex::NoteShown(int64_t Serial, const AVFrame* F, bool InSequence) {
  if (Serial == AV_NOPTS_VALUE || Serial < 0 || Serial >= static_cast<int64_t>(fPackets.size())) return;
  Packet& p = fPackets[static_cast<size_t>(Serial)];
  const auto kept = fFlagged.find(Serial);
  AVPacket* alone = kept != fFlagged.end() ? kept->second : nullptr;
  if (kept != fFlagged.end()) fFlagged.erase(kept);
  if (p.key && p.shown == 0) p.shown = ShownAsKey(F) ? 1 : -1;
  if (p.key && p.shown < 0 && alone && InSequence && !p.tested) {
    p.tested = true;
    if (DecodesAlone(alone, F)) p.shown = 1;

  }
  Av().av_packet_free(&alone);
}

void TFrameIndex::KeepFlagged(const AVPacket* P, int64_t Serial) {
  // A few at a time: these decoders give a packet's frame before the next.
  constexpr size_t kKept = 8;
  if (!fAloneCodec || Serial < 0 || Serial >= static_cast<int64_t>(fPackets.size())) return;
  const Packet& p = fPackets[static_cast<size_t>(Serial)];
  if (!p.key || p.shown > 0 || p.tested || fFlagged.size() >= kKept || fFlagged.count(Serial)) return;
  AVPacket* copy = Av().av_packet_alloc();
  if (copy && Av().av_packet_ref(copy, P) >= 0) {
    fFlagged.emplace(Serial, copy);
    return;
  }
  Av().av_packet_free(&copy);
}

void TFrameIndex::ForgetFlagged() {
  for (auto& [serial, p] : fFlagged) Av().av_packet_free(&p);
  fFlagged.clear();
}

bool TFrameIndex::DecodesAlone(const AVPacket* P, const AVFrame* F) {
  if (!fAloneFrame) fAloneFrame = Av().av_frame_alloc();
  return fAloneFrame && DecodesAloneAs(fAloneCodec, fAloneWidth, fAloneHeight, P, F, fAloneFrame);
}

bool OneReferenceCodec(AVCodecID Id) {
  return Id == AV_CODEC_ID_H261 || Id == AV_CODEC_ID_H263 || Id == AV_CODEC_ID_H263P || Id == AV_CODEC_ID_GIF;
}

bool DecodesAloneAs(const AVCodec* Codec, int Width, int Height, const AVPacket* P, const AVFrame* F, AVFrame* Scratch) {
  // A new decoder each time: H.261's keeps its reference picture through a
  // flush.
  if (!Codec || !Scratch) return false;
  AVCodecContext* alone = Av().avcodec_alloc_context3(Codec);
  bool alike = false;
  if (alone) {
    alone->width = Width;
    alone->height = Height;
    alone->thread_count = 1;
    if (Av().avcodec_open2(alone, Codec, nullptr) >= 0 && Av().avcodec_send_packet(alone, P) >= 0 &&
        Av().avcodec_send_packet(alone, nullptr) >= 0 && Av().avcodec_receive_frame(alone, Scratch) == 0) {
      alike = SamePicture(Scratch, F);
      Av().av_frame_unref(Scratch);
    }
  }
  Av().avcodec_free_context(&alone);
  return alike;
}

bool TFrameIndex::Startable(size_t I) const {
  const int8_t shown = fPackets[static_cast<size_t>(fKeys[I])].shown;
  return !fKeyUnclean[I] && (fAloneCodec ? shown > 0 || fKeys[I] == 0 : shown >= 0);
}

TFrameIndex::Plan TFrameIndex::PlanFor(int64_t Target) const {
  if (fPackets.empty() || fFrames == 0) return {0, 0};
  if (fTimed) {
    // The last key frame decoded before the frame and shown at or before it
    // (a frame shown before its key frame but decoded after it needs the
    // one before).
    // A discarded key frame has no number and is shown before them all.
    const int64_t serial = fSerialOf[static_cast<size_t>(std::clamp<int64_t>(Target, 0, Count() - 1))];
    for (size_t i = static_cast<size_t>(std::upper_bound(fKeys.begin(), fKeys.end(), serial) - fKeys.begin()); i-- > 0;) {
      if (!Startable(i)) continue;
      const int64_t d = fDisplay[static_cast<size_t>(fKeys[i])];
      if (d <= Target) return {fKeys[i], d};
    }
    return {0, 0};
  }
  // A key frame's number is at least its serial less the packets before
  // it that gave no frame: only those up to the frame's number can start
  // it. One whose number is not known yet is learned by decoding from the
  // key frame before it.
  const auto upTo = std::partition_point(fKeys.begin(), fKeys.end(),
                                         [&](int64_t k) { return FramesBefore(k) <= Target; });
  for (size_t i = static_cast<size_t>(upTo - fKeys.begin()); i-- > 0;) {
    if (!Startable(i)) continue;
    if (fKeyDisplay[i] >= 0) {
      if (fKeyDisplay[i] <= Target) return {fKeys[i], fKeyDisplay[i]};
      continue;
    }
    while (i-- > 0)
      if (Startable(i)) return Plan{fKeys[i], fKeyDisplay[i]};
    return Plan{0, 0};
  }
  return {0, 0};
}

void TFrameIndex::AtStart() {
  Av().av_packet_free(&fHeld);
  fFalseStart = false;
  fSerial = 0;
  fEnded = false;
  fAnchor = {0, 0};
  fLearning = false;
  fAnchorOut = true;
  fOut.clear();
  fCount = 0;
  fNext = 0;
}

bool TFrameIndex::Land(AVFormatContext* Fmt, int Stream, int64_t Serial, TLanding From) {
  AVPacket* p = Av().av_packet_alloc();
  if (!p) return false;
  const bool indexed = !fPackets.empty();
  // The serial the next packet has by counting: from the file's start
  // once a packet there is the first one. A seek to the start of a raw
  // stream (MJPEG) lands where its demuxer reads in blocks, at the block
  // after the first, with the times it makes up counted from 0 again: the
  // first packet read is the first only with the first packet's times and
  // position; one newly opened input starts there.
  int64_t counted = From == TLanding::Opened ? 0 : -1;
  bool first = From == TLanding::SoughtToStart;
  bool found = false;
  while (Av().av_read_frame(Fmt, p) >= 0) {
    if (p->stream_index != Stream) {
      Av().av_packet_unref(p);
      continue;
    }
    const int64_t known = indexed ? Recognise(p) : -1;
    if (first) {
      const Packet& start = indexed ? fPackets.front() : Packet{p->pts, p->dts, p->pos, 0, false, false, false, 0, false};
      if (start.pts == p->pts && start.dts == p->dts && start.pos == p->pos) counted = 0;
      first = false;
    }
    const int64_t at = known >= 0 ? known : counted;
    counted = at >= 0 ? at + 1 : -1;
    if (at > Serial) break;  // landed past it
    if (at == Serial) {
      // The key frame itself: recognised, or counted to and a key frame.
      const auto& want = indexed ? fPackets[static_cast<size_t>(Serial)] : Packet{0, 0, 0, 0, false, false, false, 0, false};
      found = !indexed || known == Serial || !want.key || (p->flags & AV_PKT_FLAG_KEY);
      break;
    }
    Av().av_packet_unref(p);
  }
  if (!found) {
    Av().av_packet_free(&p);
    return false;
  }
  Av().av_packet_free(&fHeld);
  fHeld = p;
  fSerial = Serial;
  return true;
}

bool TFrameIndex::SeekFor(AVFormatContext*& Fmt, int Stream, AVCodecContext*& Dec, int64_t Target, bool& Sought) {
  const Plan plan = PlanFor(Target);
  Sought = false;
  // Reading on gets there without a seek: the frames between are on the
  // way and no key frame closer to it is still ahead, or the file's end
  // was read and the drained decoder still holds the frames from the next
  // one on (a seek back would decode them again, and FFmpeg may not give
  // the last ones of an open group of pictures decoded from its key
  // frame).
  if (fNext >= 0 && fNext <= Target && (fEnded || (fSerial >= 0 && (plan.serial <= fSerial || fNext == Target))))
    return true;
  Sought = true;
  fEnded = false;
  fFalseStart = false;
  ForgetFlagged();
  const bool indexed = !fPackets.empty();
  const Packet* key = indexed ? &fPackets[static_cast<size_t>(plan.serial)] : nullptr;
  const auto timeOf = [](const Packet& p) { return p.dts != AV_NOPTS_VALUE ? p.dts : p.pts; };
  const bool byteSeek = !(Fmt->iformat->flags & AVFMT_NO_BYTE_SEEK);
  bool landed = false;
  if (plan.serial > 0 && key) {
    // By the container's time of the key frame; by its byte position; by
    // the time of the key frame before it (a container that lands a group
    // of pictures late).
    const int64_t t = timeOf(*key);
    if (t != AV_NOPTS_VALUE && Av().av_seek_frame(Fmt, Stream, t, AVSEEK_FLAG_BACKWARD) >= 0)
      landed = Land(Fmt, Stream, plan.serial, TLanding::Sought);
    if (!landed && byteSeek && key->pos >= 0 && Av().av_seek_frame(Fmt, Stream, key->pos, AVSEEK_FLAG_BYTE) >= 0)
      landed = Land(Fmt, Stream, plan.serial, TLanding::Sought);
    const auto k = std::lower_bound(fKeys.begin(), fKeys.end(), plan.serial);
    if (!landed && k != fKeys.begin()) {
      const int64_t before = timeOf(fPackets[static_cast<size_t>(*std::prev(k))]);
      if (before != AV_NOPTS_VALUE && Av().av_seek_frame(Fmt, Stream, before, AVSEEK_FLAG_BACKWARD) >= 0)
        landed = Land(Fmt, Stream, plan.serial, TLanding::Sought);
    }
  }
  // From the file's start: by the first packet's time, its first byte, or
  // the smallest time there is.
  const int64_t first = indexed ? timeOf(fPackets.front()) : AV_NOPTS_VALUE;
  if (!landed && first != AV_NOPTS_VALUE && Av().av_seek_frame(Fmt, Stream, first, AVSEEK_FLAG_BACKWARD) >= 0)
    landed = Land(Fmt, Stream, plan.serial, TLanding::SoughtToStart);
  if (!landed && byteSeek && Av().av_seek_frame(Fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0)
    landed = Land(Fmt, Stream, plan.serial, TLanding::SoughtToStart);
  if (!landed && Av().av_seek_frame(Fmt, Stream, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0)
    landed = Land(Fmt, Stream, plan.serial, TLanding::SoughtToStart);
  // A container no seek takes to its first packets (Matroska's go to key
  // frames only: a file that begins before its key frame has frames
  // before the first one) is read again from its start.
  if (!landed && fReopen && fReopen(Fmt)) landed = Land(Fmt, Stream, plan.serial, TLanding::Opened);
  // Decoding from the start of a stream that begins with a packet that is
  // no key frame (or one flagged so whose frame the decoder did not show as
  // one: a stream copy of Xvid that begins with a packed B-frame's
  // placeholder) takes a new decoder, as decoding the file from its start
  // does; elsewhere a flushed one.
  const Packet* front = indexed ? &fPackets.front() : nullptr;
  const bool renew =
      landed && plan.serial == 0 && front && (!front->key || front->shown <= 0) && fRenew && fRenew(Dec);
  if (!renew) Av().avcodec_flush_buffers(Dec);
  fOut.clear();
  fCount = 0;
  if (!landed) {
    fSerial = -1;
    fNext = -1;
    return false;
  }
  fAnchor = plan;
  fLearning = !fTimed && plan.display < 0;
  fAnchorOut = plan.serial == 0;
  fNext = fTimed ? -1 : plan.display;
  return true;
}

bool TFrameIndex::Missed(int64_t Target) {
  if (fPackets.empty() || Target < 0 || Target >= fFrames) return false;
  if (fFalseStart) {
    // Decoding started at no key frame: sought again from one.
    fFalseStart = false;
    fNext = -1;
    return true;
  }
  // The frame was passed before the key frame's number was known: the
  // number learned on the way tells where it starts.
  if (fLearning && fAnchor.display >= 0) {
    fLearning = false;
    fNext = -1;  // sought again
    return true;
  }
  // From the file's start nothing earlier helps. Decoding from the frame's
  // own key frame that did not give it (a packet marked key that is no
  // clean start, a number learned from frames the decoder left out) is
  // tried a key frame earlier too.
  if (fAnchor.serial <= 0) return false;
  const auto k = std::lower_bound(fKeys.begin(), fKeys.end(), fAnchor.serial);
  if (k == fKeys.end() || *k != fAnchor.serial) return false;
  fKeyUnclean[static_cast<size_t>(k - fKeys.begin())] = true;
  fNext = -1;
  return true;
}

int TFrameIndex::ReadPacket(AVFormatContext* Fmt, int Stream, AVPacket* Pkt) {
  if (fFalseStart) return AVERROR_EOF;
  if (fHeld) {
    Av().av_packet_move_ref(Pkt, fHeld);
    Av().av_packet_free(&fHeld);
  } else {
    for (;;) {
      const int r = Av().av_read_frame(Fmt, Pkt);
      if (r < 0) {
        fSerial = -1;
        fEnded = r == AVERROR_EOF;
        return r;
      }
      if (Pkt->stream_index == Stream) break;
      Av().av_packet_unref(Pkt);
    }
    // A packet known by its times and position says where the count is.
    const int64_t known = fPackets.empty() ? -1 : Recognise(Pkt);
    if (known >= 0) fSerial = known;
  }
  // Read on from a start: a flagged packet's frame is decoded in sequence
  // (the start's own is the landing's).
  if (fSerial >= 0 && fSerial != fAnchor.serial) KeepFlagged(Pkt, fSerial);
  const int64_t serial = fSerial;
  if (fSerial >= 0) ++fSerial;
  Pkt->pts = serial >= 0 ? serial : AV_NOPTS_VALUE;
  Pkt->dts = Pkt->pts;
  return 0;
}

int64_t TFrameIndex::DisplayOf(const AVFrame* F) {
  const int64_t x = F->pts;
  const bool valid = x != AV_NOPTS_VALUE && x >= 0 && (fPackets.empty() || x < static_cast<int64_t>(fPackets.size()));
  if (fFalseStart) return -1;
  if (valid && !fPackets.empty()) {
    NoteShown(x, F, x != fAnchor.serial || fAnchor.serial == 0);
    // Decoding started at a packet flagged a key frame that the decoder
    // shows as none: its frames are made of what the decoder held, not of
    // the picture. Sought again, from a key frame shown as one.
    if (x == fAnchor.serial && fAnchor.serial > 0 && fPackets[static_cast<size_t>(x)].shown < 0) {
      fFalseStart = true;
      fNext = -1;
      return -1;
    }
    // Decoding started at a key frame the decoder could not make whole: it
    // concealed the damage with what it held (nothing, after a seek), and
    // the frames after it are made of that. Decoded on from the key frame
    // before, they are the frames of the file's own decode: sought again
    // from there, never from this one.
    if (x == fAnchor.serial && fAnchor.serial > 0 && MediaFrameDamaged(F)) {
      const auto k = std::lower_bound(fKeys.begin(), fKeys.end(), x);
      if (k != fKeys.end() && *k == x) fKeyUnclean[static_cast<size_t>(k - fKeys.begin())] = true;
      fFalseStart = true;
      fNext = -1;
      return -1;
    }
  }
  if (fTimed) {
    if (!valid) {
      fNext = -1;
      return -1;
    }
    const int64_t d = fDisplay[static_cast<size_t>(x)];
    if (d < 0) return -1;  // a discarded packet's: no frame of the clip
    fNext = d + 1;
    return d;
  }
  if (!fAnchorOut) {
    // Frames shown before the key frame decoding started at cannot be
    // decoded without the frames before it: passed over.
    if (!valid || x != fAnchor.serial) return -1;
    fAnchorOut = true;
  }
  // A key frame: a packet flagged one whose frame the decoder shows as one
  // (Xvid's placeholder of a packed B-frame is flagged, and is shown before
  // the key frame before it).
  const auto k = valid ? std::lower_bound(fKeys.begin(), fKeys.end(), x) : fKeys.end();
  const bool isKey = k != fKeys.end() && *k == x && fPackets[static_cast<size_t>(x)].shown > 0;
  const int64_t j = fCount++;
  if (fAnchor.display < 0) {
    // Learning: the first key frame after the one decoding started at
    // tells the numbers. Shown before it are the frames decoded before it
    // and those decoded after it that came out before it.
    fOut.push_back(x);
    if (!isKey || x <= fAnchor.serial) {
      fNext = -1;
      return -1;
    }
    const size_t i = static_cast<size_t>(k - fKeys.begin());
    int64_t d = fKeyDisplay[i];
    if (d < 0)
      d = FramesBefore(x) + std::count_if(fOut.begin(), fOut.end() - 1, [x](int64_t s) { return s > x; });
    fAnchor.display = d - j;
    const auto a = std::lower_bound(fKeys.begin(), fKeys.end(), fAnchor.serial);
    if (a != fKeys.end() && *a == fAnchor.serial) fKeyDisplay[static_cast<size_t>(a - fKeys.begin())] = fAnchor.display;
    fOut.clear();
  }
  const int64_t d = fAnchor.display + j;
  if (isKey && fKeyDisplay[static_cast<size_t>(k - fKeys.begin())] < 0) fKeyDisplay[static_cast<size_t>(k - fKeys.begin())] = d;
  fNext = d + 1;
  return d;
}

}  // namespace plat
