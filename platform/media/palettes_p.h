// The palettes of a stream of 8-bit palette frames (private to this folder):
// a container gives a palette once, with the first packet that needs it
// (and again where it changes), so a decoder that starts anywhere else
// after a seek would go on without one: every pixel black. The media reader
// and the graph's file playback keep the palettes met and give the decoder
// the one in force at the packet it decodes.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

struct AVPacket;

namespace plat {

class TPaletteTrack {
 public:
  // Keeps the palette packet P carries, once per key (the packet's place
  // in the file: its serial or its byte position, rising in file order)
  // and only where it changes; a file cannot make it keep more than
  // kMaxPalettes.
  void Note(const AVPacket* P, int64_t Key);
  // P, about to be decoded, carries the palette in force at its key
  // whenever the decoder has another one.
  void Give(AVPacket* P, int64_t Key);
  // The decoder was flushed or sought: it has no palette of ours.
  void Forget() { fSent = -1; }

 private:
  static constexpr size_t kMaxPalettes = 4096;
  struct Change {
    int64_t key = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Change> fChanges;
  int64_t fSent = -1;  // the change the decoder has
};

}  // namespace plat
