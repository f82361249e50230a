// The frames of a video stream in the order they are shown, found exactly
// in any container (private to this folder): the media reader and the media
// graph's file playback index a stream with it and seek through it.
//
// Frames are numbered as a decoder gives them out when the stream is decoded
// from its start. Every packet is known by its place in the file (its
// serial): the index pass notes each one's times, byte position and whether
// it is a key frame, and a packet read later carries its serial into the
// decoder as its presentation time, which the decoder hands to the frame
// made of it. Where every packet has a presentation time of its own, the
// frame's number is the rank of that time. Where some have none (AVI,
// MPEG program streams), frames count in the order the decoder gives them
// out from a key frame whose number is known; a key frame's number is its
// serial plus the frames decoded after it but shown before it, learned the
// first time decoding passes it.
//
// A packet the container marks as discarded (one before the start of an
// MP4 edit list) is decoded for the frames that refer to it, but the
// decoder drops its frame: it is no frame of the clip and has no number.
// So are the packets a decoder shows no frame of from the stream's start: a
// clip that begins in the middle of a group of pictures (a recording
// started anywhere, a stream copy that keeps the packets before its first
// key frame) starts with packets that refer to frames before the file
// (H.264's give none; HEVC's and MPEG-4's are given, made up from what is
// there), an open group's first frames refer to the group before, and so
// do the leading pictures of an HEVC stream's first key frame. Which ones
// they are is learned in the index pass, which decodes the stream's first
// packets (some containers cannot be sought back to packets before their
// first key frame): with times, the packets shown before the last frame
// out by the time the first key frame came out that gave none; without,
// the packets up to the second key frame the decoder gave no frame of and
// those that gave two (FFmpeg's MPEG-4 decoder gives a frame made up
// before the first one of a stream that begins with a P-frame); with or
// without, those at the stream's end after the last packet its last group
// gives a frame of (a recording cut short). Times that come again (two
// recordings joined end to end) order no frames: they are counted, with
// what their first packets' times taught. Where the frames do not come out in the order of their packets'
// times (a packet giving two, times that are the decoding order), they
// are counted as frames without times are.
//
// A seek goes to the key frame decoding starts from by the container's
// time of it, then by its byte position, then from the file's start (the
// input opened anew where no seek gets there), and each landing is
// checked: packets are recognised by their times, position and size, so a
// container that lands past the key frame, nowhere, or on a piece of it
// is never taken at its word. Nor is its word on key frames: a landing on
// a packet it flags a key frame whose frame the decoder shows as none
// (H.263 and H.261 in AVI and Matroska flag every packet; Xvid's
// placeholder of a packed B-frame, shown before the key frame before it)
// is sought again from the key frame before, and that packet is no start
// from then on. In a stream of one reference picture (H.261, H.263, GIF) a
// flagged packet is a start only once its frame, decoded on from an
// earlier start, came out the same decoded from that packet alone: H.261's
// pictures coded whole carry no type, and its seeks decoded from the start. Decoding from the start of a stream that
// begins with a packet that is no key frame takes a new decoder, as
// decoding the file does. Packets before the key frame are not decoded.
// A key frame of an open group of pictures is no clean start for every
// frame after it: FFmpeg's H.264 decoder started there drops a frame of
// its group (the last of an x264 open-GOP file never comes out), which
// decoding from the key frame before gives. The caller says so (Missed)
// and the index starts such frames a key frame earlier from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/media/ffmpeg_p.h"
#include "platform/media/media.h"

namespace plat {

// The reason a frame the decoder could not make whole (its packet cut short
// or damaged: blocks concealed from other pictures) is refused: it is no
// picture of the clip.
inline constexpr const char* kMediaFrameDamaged = "the frame is damaged: the decoder could not make it whole";
inline bool MediaFrameDamaged(const AVFrame* F) {
  return F->decode_error_flags != 0 || (F->flags & AV_FRAME_FLAG_CORRUPT);
}

// A codec of one reference picture whose pictures carry no type (H.261)
// or whose containers flag every packet a key frame (H.263, GIF): a
// flagged packet is a start only where its frame, decoded on from an
// earlier start, is the same decoded from that packet alone.
bool OneReferenceCodec(AVCodecID Id);
// Whether packet P of a stream of Codec (Width x Height) decoded alone by a
// new decoder gives the picture F holds (Scratch takes the decoder's frame).
bool DecodesAloneAs(const AVCodec* Codec, int Width, int Height, const AVPacket* P, const AVFrame* F, AVFrame* Scratch);

class TFrameIndex {
 public:
  TFrameIndex();
  ~TFrameIndex();
  TFrameIndex(const TFrameIndex&) = delete;
  TFrameIndex& operator=(const TFrameIndex&) = delete;

  // --- The index pass: every packet of the stream, in file order. --------
  // Dec (opened, nothing decoded yet): the decoder the stream's first
  // packets are decoded with to learn which give no frame; it is flushed
  // when done.
  void Add(const AVPacket* P, AVCodecContext* Dec = nullptr);
  // Ends the pass; false when the stream has no frames.
  bool Finish();
  bool Empty() const { return fPackets.empty(); }
  // The frames of the stream (the packets less those discarded).
  int64_t Count() const { return fFrames; }
  // Whether frames are numbered by the packets' presentation times.
  bool Timed() const { return fTimed; }
  // The presentation time (stream time base) of frame Display; only where
  // Timed(), else AV_NOPTS_VALUE.
  int64_t PtsOf(int64_t Display) const;
  // The frame shown at stream time Ts (the last one presented at or before
  // it, the first before them all); only where Timed(), else -1.
  int64_t FrameAt(int64_t Ts) const;
  // The stream's frame rate: the container's mean rate (its average, else
  // its base rate), unless the packets' times lie further apart than it
  // allows (an H.264 stream copied into AVI at twice its rate, every other
  // tick empty): then the rate their spacing gives. Without packets (or
  // times) to go by, the container's base rate where the container counts
  // a tick a frame and its base rate is less. {0, 1} when unknown.
  AVRational FrameRate(const AVStream* St) const;

  // --- Reading. -----------------------------------------------------------
  // Sets the stream up for reading frame Target next: seeks (when reading
  // on does not reach it sooner; Sought tells) and flushes the decoder.
  // Reading on includes the frames a decoder drained at the file's end
  // still gives out. False when no landing holds the key frame.
  bool SeekFor(AVFormatContext*& Fmt, int Stream, AVCodecContext*& Dec, int64_t Target, bool& Sought);
  // How decoding starts again at the stream's start (none by default):
  // Reopen reads the input again from its first byte where no seek gets
  // there (TMediaFrameBounds::Reopen: Fmt replaced), the last landing on
  // the file's start; Renew opens a new decoder in place of Dec (freed),
  // for a stream that begins with a packet that is no key frame: a
  // flushed decoder does not give the frames a new one gives there
  // (FFmpeg's MPEG-4 decoder, flushed, drops the B-frames after a stream's
  // first P-frame, which it gives when new, as ffmpeg decodes the file).
  void SetRestart(std::function<bool(AVFormatContext*& Fmt)> Reopen, std::function<bool(AVCodecContext*& Dec)> Renew) {
    fReopen = std::move(Reopen);
    fRenew = std::move(Renew);
  }
  // Decoding from where SeekFor set the reading up did not give frame
  // Target (the decoder passed it, or ended without it). True when another
  // SeekFor may give it: a key frame's number was learned on the way, or
  // decoding can start a key frame earlier (which frames that started at
  // this one do from now on), also when it started at the frame's own. False
  // when decoding started at the file's start: the frame cannot be decoded.
  bool Missed(int64_t Target);
  // The SeekFor a frame takes at most, each after a Missed that answered
  // true: the first, one where its key frame's number was learned, and two
  // key frames earlier; landings on packets flagged key frames that are
  // none come on top where the caller counts them (FalseStart), each such
  // packet once in the index's life.
  static constexpr int kMaxSeeksForFrame = 4;
  // The reading stopped because decoding started at a packet flagged a key
  // frame that the decoder showed as none, or whose frame it could not make
  // whole (before Missed).
  bool FalseStart() const { return fFalseStart; }
  // The reading stands at the file's start (just opened, nothing read).
  void AtStart();
  // The decoder was opened anew: the next SeekFor seeks, whatever the
  // reading holds.
  void Forget() { fNext = -1; }
  // Reads the stream's next packet into Pkt (the other streams' are
  // dropped), its serial given as its times; an FFmpeg error code at the
  // end (AVERROR_EOF) or on failure.
  int ReadPacket(AVFormatContext* Fmt, int Stream, AVPacket* Pkt);
  // The number of the frame the decoder gave out (its time the serial
  // ReadPacket gave its packet); -1 for one to pass over (shown before the
  // key frame decoding started at, or not known yet).
  int64_t DisplayOf(const AVFrame* F);
  // The number the next frame given out will have, -1 when not known.
  int64_t Next() const { return fNext; }

  struct Packet {
    int64_t pts, dts, pos;
    int32_t size;
    bool key;
    bool discard;  // the container's: decoded, but its frame is dropped
    bool dropped;  // the decoder showed no frame of it from the stream's start
    // A key frame's: 1 where the decoder showed its frame as a key frame,
    // -1 where it showed it as none, 0 not decoded yet.
    int8_t shown;
    bool tested;  // decoded alone and judged (fAloneCodec's streams)
  };

 private:
  struct Plan {
    int64_t serial;   // the key frame decoding starts at (0: the file's start)
    int64_t display;  // its number, -1 when not known yet
  };
  Plan PlanFor(int64_t Target) const;
  // The serial of a packet known by its times and position alone (or, one
  // read after a seek without the decoding time it had in the pass, by its
  // presentation time and position), -1 when no packet or more than one
  // has them, or when the packet is not of the size it had in the pass (a
  // program stream sought by time gives first a piece of the picture with
  // the times of the whole, then the whole without them).
  int64_t Recognise(const AVPacket* P) const;
  // Reads on from a landing to the packet of serial Serial (kept for
  // ReadPacket); false when the landing is past it or the file ends.
  // From: a seek, a seek to the file's start, or the input newly opened.
  enum class TLanding { Sought, SoughtToStart, Opened };
  bool Land(AVFormatContext* Fmt, int Stream, int64_t Serial, TLanding From);
  static uint64_t Hash(int64_t Pts, int64_t Dts, int64_t Pos);
  // Learning which packets at the stream's start give no frame: the
  // frames the decoder gives out, the end of it (the decoder flushed), and
  // what the learned frames tell at the pass's end.
  void TakeLearned();
  void EndLearning();
  void Learn();
  // The stream's last two groups of pictures are held in the pass (from
  // the key frame before the last; not where they are beyond kLearnLimit
  // packets or kTailBytes) and decoded at its end: the packets after the
  // last one a frame comes out of give none (a program stream's end code
  // that its last packet holds after the last picture is a packet of its
  // own; the last packet of a recording cut short, which lost its end).
  void HoldTail(const AVPacket* P, int64_t Serial, bool Key);
  // MPEG-1 and MPEG-2 video: a sequence header of a new frame size makes
  // the decoder drop the reference picture it holds back (a stream whose
  // size changes, recorded or joined): that packet is marked as giving no
  // frame, as ffmpeg decodes the file.
  void NoteMpegPictures(const AVPacket* P, int64_t Serial);
  struct MpegPictures {
    int width = 0, height = 0;
    bool sawB = false;
    int64_t lastReference = -1;
  };
  MpegPictures fMpeg;
  // MPEG-4 Part 2: a packet whose VOP is not coded gives no frame, unless
  // the decoder holds a packed B-frame, which it gives in its place.
  void NoteMpeg4Vops(const AVPacket* P, const AVCodecContext* Dec);
  struct Mpeg4Vops {
    int timeBits = 0;   // the bits of a VOP's time increment, 0 not known
    bool held = false;  // the decoder holds a packed VOP
  };
  Mpeg4Vops fMpeg4;
  // Dirac: a packet of parse units none of which is a picture (the end of
  // a sequence, which a raw stream's demuxer gives as a packet of its own,
  // timed after the last picture) gives no frame.
  static bool DiracHoldsPicture(const AVPacket* P);
  void DropTail();
  void LearnTail();
  static constexpr int64_t kTailBytes = int64_t{16} << 20;
  // Untimed: the frames the packets before serial Serial give decoding
  // from the stream's start (one a packet, less those that give none, more
  // those that give two).
  int64_t FramesBefore(int64_t Serial) const;
  // The packets decoded at most to learn which give no frame, and the
  // frames after the first key frame's whose order is checked.
  static constexpr int64_t kLearnLimit = 1024;
  // What the pass decodes is held to kMediaPixelsPerByte pixels for each
  // byte of the stream's packets read (a frame of many pixels declared by a
  // few bytes would otherwise be made and cleared for every packet): a
  // packet costs the decoder's frame size. Learning ends where the next
  // packet would pass that budget; the stream's last groups are decoded
  // only where all of them fit in it.
  int64_t PacketPixels() const;
  bool Afford(int64_t Packets) const;
  void Spend(int64_t Packets);
  static constexpr int64_t kOrderChecked = 16;
  struct Learning {
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    bool untimed = false;  // a packet without a presentation time was met
    // Frames came out in another order than their packets' times: they are
    // counted as frames without times are.
    bool disorder = false;
    bool draining = false;  // the stream ended: every frame held is taken
    // With times: the frames out when the first key frame (or one shown
    // after it) came out, -1 before.
    int64_t keyOutAt = -1;
    int64_t firstKey = -1, nextKey = -1;
    std::vector<int64_t> out;  // the serials of the frames out, in order
    bool done = false;
    // The bytes of the packets read, the pixels decoded, and the largest
    // frame the decoder gave out.
    int64_t bytes = 0, spent = 0, framePixels = 0;
    // Without times: the frames out tell all (a frame of the second key
    // frame's group came out, or the stream ended).
    bool told = false;
    // The last two groups of pictures read while packets without times
    // were met (their packets' serials as their times), and the first key
    // frame's serial (-1: none held).
    std::vector<AVPacket*> tail;
    int64_t tailBytes = 0;
    int64_t tailFirst = -1;
    size_t lastKeyAt = 0;  // the place of the last key frame in tail
  };
  Learning fLearn;
  std::function<bool(AVFormatContext*&)> fReopen;
  std::function<bool(AVCodecContext*&)> fRenew;

  std::vector<Packet> fPackets;
  int64_t fFrames = 0;
  std::vector<int64_t> fKeys;  // serials of the key frames
  // The key frames decoding must not start at (a frame after them was
  // missed starting there).
  std::vector<bool> fKeyUnclean;
  // A landing on a packet flagged a key frame whose frame the decoder
  // showed as none (H.263 and H.261 in AVI and Matroska flag every packet;
  // GIF's deltas; the few bytes Xvid writes in place of a packed B-frame):
  // the reading stops (ReadPacket answers the end, no frame is numbered)
  // until Missed has it sought again, never from that packet.
  bool fFalseStart = false;
  // Whether decoding may start at key frame i (not known to be unclean or
  // no key frame), and what the decoder showed of a key frame's frame (F,
  // made of the packet of serial Serial).
  bool Startable(size_t I) const;
  // InSequence: F was decoded from a start before its packet (not from
  // that packet itself after a seek).
  void NoteShown(int64_t Serial, const AVFrame* F, bool InSequence);
  // A codec of one reference picture whose pictures carry no type (H.261)
  // or whose containers flag every packet (H.263, GIF): its decoder shows
  // a picture coded whole as no key frame (H.261's never carry a type). A
  // packet flagged a key frame whose frame, decoded in sequence, the
  // decoder makes alike from that packet alone is a start all the same;
  // in such a stream no other flagged packet is one (a landing on it gives
  // a picture of whatever the decoder held). The flagged packets read in
  // sequence are kept (fFlagged, by serial) until their frames come out,
  // and decoded alone once each (Packet::tested).
  bool DecodesAlone(const AVPacket* P, const AVFrame* F);
  void KeepFlagged(const AVPacket* P, int64_t Serial);
  void ForgetFlagged();
  std::unordered_map<int64_t, AVPacket*> fFlagged;
  const AVCodec* fAloneCodec = nullptr;
  int fAloneWidth = 0, fAloneHeight = 0;
  AVFrame* fAloneFrame = nullptr;
  // The packets known by their times and position: serial, or -1 for
  // more than one.
  std::unordered_map<uint64_t, int64_t> fBySignature;
  // Every packet has a position, each further on than the one before: a
  // position tells the packet.
  bool fPosOrdered = false;
  bool fTimed = false;
  // Timed: each serial's frame number (-1 for a discarded packet), and
  // each frame's presentation time and serial.
  std::vector<int64_t> fDisplay;
  std::vector<int64_t> fPtsOfDisplay;
  std::vector<int64_t> fSerialOf;
  // Untimed: each key frame's number once known (-1 before), the serials
  // of the packets that give no frame (discarded, or learned to give none)
  // and those of the packets that give a frame more (once for each).
  std::vector<int64_t> fKeyDisplay;
  std::vector<int64_t> fDropped;
  std::vector<int64_t> fExtra;

  // The reading: the packet kept by a landing, the serial the next packet
  // read has (-1 not known), whether the file's end was read (the decoder
  // is drained), the key frame decoding started at (and whether its
  // number was still to be learned then), whether it has come out, the
  // frames given out since (and their serials while the key frame's
  // number is being learned), and the number of the next frame out (-1
  // not known).
  AVPacket* fHeld = nullptr;
  int64_t fSerial = -1;
  bool fEnded = false;
  Plan fAnchor{0, 0};
  bool fLearning = false;
  bool fAnchorOut = true;
  std::vector<int64_t> fOut;
  int64_t fCount = 0;
  int64_t fNext = 0;
};

}  // namespace plat
