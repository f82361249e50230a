/*
 * Keeps palette changes sorted by key as packets are read, and attaches the one in force to a
 * packet about to be decoded, unless fSent shows that the decoder already has it.
 */
#include "platform/media/palettes_p.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/media/ffmpeg_p.h"

namespace plat {

void TPaletteTrack::Note(const AVPacket* P, int64_t Key) {
  size_t n = 0;
  const uint8_t* side = Av().av_packet_get_side_data(P, AV_PKT_DATA_PALETTE, &n);
  if (!side || n < AVPALETTE_SIZE || fChanges.size() >= kMaxPalettes) return;
  auto at = std::lower_bound(fChanges.begin(), fChanges.end(), Key, [](const Change& c, int64_t k) { return c.key < k; });
  if (at != fChanges.end() && at->key == Key) return;
  if (at != fChanges.begin() && std::memcmp(std::prev(at)->bytes.data(), side, AVPALETTE_SIZE) == 0) return;
  fChanges.insert(at, Change{Key, std::vector<uint8_t>(side, side + AVPALETTE_SIZE)});
}

void TPaletteTrack::Give(AVPacket* P, int64_t Key) {
  // The last change at or before Key applies: with changes at 10 and 50, a packet at 30 gets index
  // 0 and one at 5 gets nothing.
  auto at = std::upper_bound(fChanges.begin(), fChanges.end(), Key, [](int64_t k, const Change& c) { return k < c.key; });
  if (at == fChanges.begin()) return;
  const int64_t index = std::prev(at) - fChanges.begin();
  size_t n = 0;
  // The packet brings its own palette, so only the index is recorded.
  if (Av().av_packet_get_side_data(P, AV_PKT_DATA_PALETTE, &n)) {
    fSent = index;
    return;
  }
  if (index == fSent) return;
  uint8_t* side = Av().av_packet_new_side_data(P, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
  if (!side) return;
  std::memcpy(side, fChanges[static_cast<size_t>(index)].bytes.data(), AVPALETTE_SIZE);
  fSent = index;
}

}  // namespace plat
