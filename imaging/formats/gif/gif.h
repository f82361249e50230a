// GIF: the reader of one frame, the one-frame writer, and the editing of
// animated files frame by frame (insert, remove and count, the header with
// its looping block). The image data are coded by the LZW coders of
// giflzw.h, reached through IOParams.GIF_LZWDecompFunc / GIF_LZWCompFunc when
// assigned, else the hooks IEGIFLZWDecoderHook / IEGIFLZWEncoderHook.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

namespace ie {

// Reads frame IOParams.GIF_ImageIndex of the GIF at the stream's position,
// at the frame's own size (composing frames on the logical screen is the
// caller's business): ie1g for a black-and-white table, ie8p with
// IsNativePixelFormat, else ie24RGB. FrameCount and IOParams.ImageCount get
// the number of frames met before the trailer or the point where reading
// stopped. Comments of every frame are collected. With a transparent colour
// and not IgnoreAlpha, AlphaMask (created when null) holds 0 where a pixel
// has the transparent index, and is freed and set to null when no pixel has.
// Never raises for bad data: it sets the abort flag; a frame whose data are
// cut short is delivered with the flag set. The bitmap is untouched when the
// frame is not in the file.
void IEDecodeGIF(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& IOParams,
                 TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Where a walk through an animation stopped, so that reading the frames in
// rising order passes each frame's blocks once. Known once a first walk from
// Origin went through the whole file (Total frames, every frame's comments)
// and delivered its frame whole; NextOffset (from Origin) is where the blocks
// of frame NextFrame begin.
struct TIEGIFWalk {
  bool Known = false;
  int64_t Origin = 0;
  int32_t NextFrame = -1;
  int64_t NextOffset = 0;
  int32_t Total = 0;
  // Every frame's comments, each with the number of frames before it.
  std::vector<std::pair<int32_t, std::string>> Comments;
};

// IEDecodeGIF with a walk: a frame at or after Walk's NextFrame is read from
// there and the walk stops after it; any other read is a whole walk that
// sets Walk up. The results are those of IEDecodeGIF.
void IEDecodeGIFWalk(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& IOParams,
                     TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha,
                     TIEGIFWalk* Walk);

// Writes Bitmap as a complete one-frame GIF at the stream's position: at
// BitsPerSample bits (1 to 8; 2 when a 1-bit image has alpha), the colours
// chosen by the quantizer, pixels whose alpha is below 255 given the last
// table entry as the transparent index. Comments are written one line per
// sub-block run (long lines split, empty lines left out). With no encoder it
// writes nothing and sets the abort flag.
void IEEncodeGIF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Inserts Bitmap as a new frame (with its own control extension and local
// table) at IOParams.GIF_ImageIndex into the GIF held by the stream from its
// position to its end, which is rewritten (version "89a"). Returns the number
// of frames of the new content; 0 when the stream holds no GIF (left
// untouched, no abort) or on failure (abort flag set, stream untouched: no
// encoder, image data cut short). An index past the last frame, or a
// negative one, appends the frame.
int32_t IEInsertGIFFrame(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// The same on a file (rewritten through a temporary file).
int32_t IEInsertGIFFileFrame(const std::string& FileName, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                             TProgressRec& Progress);

// Walks the GIF held by the stream from its position, leaving out frame Index
// and the control extension in front of it (none with -1). Returns the frames
// kept; Complete tells whether the walk reached the trailer or the end of the
// stream without cutting a block. With Save and a complete walk that keeps a
// frame the stream is rewritten from its position and cut to the new
// content (removing the only frame changes nothing).
int32_t IERemoveGIFFrame(TStream* Stream, int32_t Index, bool Save, bool* Complete = nullptr);
// The same on a file: 0 for a file that holds no GIF; with Save the file is
// replaced (through a temporary file) unless the walk met damage or no frame
// would be left (a GIF without an image is no picture).
int32_t IERemoveGIFFileFrame(const std::string& FileName, int32_t Index, bool Save);

// Makes the logical screen of the GIF at the stream's position at least
// Width x Height and its version "89a", changing those header bytes in
// place: the rest, a looping block among it, stays as it is. The position
// is kept. Nothing happens to a stream that holds no GIF.
void IEGrowGIFScreen(TStream* Stream, int32_t Width, int32_t Height);

// Rewrites the GIF held by the stream from its position with version "89a",
// a logical screen of at least Width x Height and one looping block
// ("NETSCAPE2.0", LoopCount; 0 loops for ever) right after the header and
// global table, replacing one found there. Nothing happens to a stream that
// holds no GIF.
void IEUpdateGIFHeader(TStream* Stream, uint16_t LoopCount, int32_t Width, int32_t Height);
void IEUpdateGIFFileHeader(const std::string& FileName, uint16_t LoopCount, int32_t Width, int32_t Height);
// The loop count of the first looping block of the GIF at the stream's
// position (0 loops for ever); -1 when it has none or holds no GIF. The
// position is kept.
int32_t IEReadGIFLoopCount(TStream* Stream);

// Installs the GIF codec into input/output: reader, writer, the LZW coder
// hooks (the string-table encoder), and the frame insert, removal and count.
void IEInstallGIFCodec();
void IERemoveGIFCodec();

}  // namespace ie
