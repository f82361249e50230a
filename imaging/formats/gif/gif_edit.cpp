// Editing animated GIF files: each operation walks the blocks of the old
// content, builds the new content in memory and writes it back only when the
// walk went well, so damage or a missing encoder never cuts a file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/gif_p.h"
#include "platform/core/filestreams.h"

namespace ie {

using namespace gifdetail;

namespace {

void Report(TProgressRec& Progress, int32_t Percent) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Percent);
}

// Reads the header at the stream's position; false (position restored) when
// it is not a GIF.
bool ReadHeader(TStream* In, uint8_t* Header) {
  const int64_t start = In->Position();
  if (ReadFull(In, Header, 13) && std::memcmp(Header, "GIF", 3) == 0) return true;
  In->SetPosition(start);
  return false;
}

// Writes the header as version 89a and copies the global table (what is
// there of it).
void CopyHeader(TStream* In, TStream* Out, uint8_t* Header) {
  std::memcpy(Header + 3, "89a", 3);
  Out->WriteBuffer(Header, 13);
  if (Header[10] & 0x80) {
    uint8_t table[256 * 3];
    const int64_t n = int64_t{3} << ((Header[10] & 7) + 1);
    Out->WriteBuffer(table, std::max<int64_t>(0, In->Read(table, n)));
  }
}

// The next block's introducer; a byte at or past the end of the input
// stands for the trailer.
uint8_t NextBlock(TStream* In, int64_t Size) {
  uint8_t b;
  if (!ReadByte(In, b) || In->Position() >= Size) return 0x3B;
  return b;
}

// Reads the 9 bytes of an image descriptor after its introducer.
bool ReadDescriptor(TStream* In, uint8_t* D) { return ReadFull(In, D, 9); }

// Copies an image descriptor D (read already) with its local table, the code
// size byte and the image data; false when the input ends inside.
bool CopyImage(TStream* In, TStream* Out, const uint8_t* D) {
  const uint8_t intro = 0x2C;
  Out->WriteBuffer(&intro, 1);
  Out->WriteBuffer(D, 9);
  if (D[8] & 0x80) {
    uint8_t table[256 * 3];
    const int64_t n = int64_t{3} << ((D[8] & 7) + 1);
    if (!ReadFull(In, table, n)) return false;
    Out->WriteBuffer(table, n);
  }
  uint8_t codeSize;
  if (!ReadByte(In, codeSize)) return false;
  Out->WriteBuffer(&codeSize, 1);
  return CopySubBlocks(In, Out);
}

// Skips what belongs to an image descriptor D (read already).
bool SkipImage(TStream* In, const uint8_t* D) {
  if (D[8] & 0x80) In->Seek(int64_t{3} << ((D[8] & 7) + 1), soCurrent);
  uint8_t codeSize;
  return In->Position() < In->Size() && ReadByte(In, codeSize) && SkipSubBlocks(In);
}

// Writes Content over the stream from Start and cuts the stream after it.
void WriteBack(TStream* Stream, int64_t Start, TMemoryStream& Content) {
  Stream->SetPosition(Start);
  Stream->WriteBuffer(Content.Memory(), Content.Size());
  Stream->SetSize(Start + Content.Size());
}

// The new frame: control extension, descriptor with a local table, image
// data from the encoder.
void BuildFrame(const TGIFFrame& F, const TIOParamsVals& IOParams, TGIFLZWCompFunc Encode, TMemoryStream& Out) {
  uint8_t gce[8];
  PutControlExtension(F, IOParams, gce);
  Out.WriteBuffer(gce, 8);
  uint8_t d[10];
  PutDescriptor(F, IOParams, static_cast<uint8_t>(0x80 | (F.Bits - 1)), d);
  Out.WriteBuffer(d, 10);
  Out.WriteBuffer(F.Table, int64_t{3} << F.Bits);
  std::vector<uint8_t> indices = F.Indices;  // the encoder takes a writable array
  Encode(&Out, F.Height, F.Width, IOParams.GIF_Interlaced(), reinterpret_cast<char*>(indices.data()), F.Bits);
}

void LoadFile(const std::string& FileName, TMemoryStream& Data) {
  Data.LoadFromFile(FileName);
  Data.SetPosition(0);
}

}  // namespace

int32_t IEInsertGIFFrame(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  Report(Progress, 0);
  if (IECodecAborting(Progress)) return 0;
  const int64_t start = Stream->Position(), size = Stream->Size();
  uint8_t h[13];
  if (!ReadHeader(Stream, h)) {
    IECodecFail(Progress, "The file a frame is to go into is no GIF file");
    return 0;
  }
  // A failure leaves the stream as it was, with the abort flag set.
  auto fail = [&] {
    IECodecSetAbort(Progress);
    Stream->SetPosition(start);
    return 0;
  };
  const TGIFLZWCompFunc encode = EncoderOf(IOParams);
  TGIFFrame f;
  if (!encode) {
    IECodecFail(Progress, "No GIF encoder is installed (GIF_LZWCompFunc and the encoder hook are empty)");
    return fail();
  }
  if (!PrepareFrame(Bitmap, IOParams, true, Progress, f)) return fail();
  Report(Progress, 30);
  if (IECodecAborting(Progress)) return fail();
  TMemoryStream frame;
  BuildFrame(f, IOParams, encode, frame);

  TMemoryStream out;
  CopyHeader(Stream, &out, h);
  // The new frame goes before frame k; an index past the last frame, or a
  // negative one, appends it (as TIFF pages and DCX pages are appended).
  int32_t k = IOParams.GIF_ImageIndex(), i = 0;
  bool inserted = false;
  auto insert = [&] {
    out.WriteBuffer(frame.Memory(), frame.Size());
    k = -1;
    inserted = true;
    ++i;
  };
  for (bool walking = true; walking;) {
    const uint8_t b = NextBlock(Stream, size);
    if (b == 0x21) {
      uint8_t label = 0;
      ReadByte(Stream, label);
      if (label == 0xF9 && i == k) insert();
      const uint8_t intro[2] = {0x21, label};
      out.WriteBuffer(intro, 2);
      if (!CopySubBlocks(Stream, &out)) return fail();
    } else if (b == 0x2C) {
      // A first frame without a control extension: the new one goes before it.
      if (i == k) insert();
      uint8_t d[9];
      if (!ReadDescriptor(Stream, d) || !CopyImage(Stream, &out, d)) return fail();
      if (i + 1 == k) {
        Report(Progress, 70);
        if (IECodecAborting(Progress)) return fail();
        ++i;
        insert();
      } else {
        ++i;
      }
    } else if (b == 0x3B) {
      if (!inserted) insert();
      out.WriteBuffer(&b, 1);
      walking = false;
    }
  }
  WriteBack(Stream, start, out);
  Report(Progress, 100);
  return i;
}

int32_t IEInsertGIFFileFrame(const std::string& FileName, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                             TProgressRec& Progress) {
  TMemoryStream data;
  LoadFile(FileName, data);
  const int32_t result = IEInsertGIFFrame(&data, Bitmap, IOParams, Progress);
  if (result > 0 && !IECodecAborting(Progress)) WriteFileAtomic(FileName, data.Memory(), data.Size());
  return result;
}

int32_t IERemoveGIFFrame(TStream* Stream, int32_t Index, bool Save, bool* Complete) {
  if (Complete) *Complete = false;
  const int64_t start = Stream->Position(), size = Stream->Size();
  uint8_t h[13];
  if (!ReadHeader(Stream, h)) return 0;
  TMemoryStream out;
  CopyHeader(Stream, &out, h);
  int32_t i = 0, kept = 0;
  bool complete = true;
  for (bool walking = true; walking && complete;) {
    const uint8_t b = NextBlock(Stream, size);
    if (b == 0x21) {
      uint8_t label = 0;
      complete = ReadByte(Stream, label);
      if (!complete) break;
      if (label == 0xF9 && i == Index) {
        complete = SkipSubBlocks(Stream);
      } else {
        const uint8_t intro[2] = {0x21, label};
        out.WriteBuffer(intro, 2);
        complete = CopySubBlocks(Stream, &out);
      }
    } else if (b == 0x2C) {
      // A frame counts once its descriptor is whole, as the reader counts.
      uint8_t d[9];
      complete = ReadDescriptor(Stream, d);
      if (!complete) break;
      if (i == Index) {
        complete = SkipImage(Stream, d);
      } else {
        ++kept;
        complete = CopyImage(Stream, &out, d);
      }
      ++i;
    } else if (b == 0x3B) {
      out.WriteBuffer(&b, 1);
      walking = false;
    }
  }
  if (Complete) *Complete = complete;
  // A GIF without an image is no picture: a removal that would leave none
  // leaves the stream as it was.
  if (Save && complete && kept > 0) WriteBack(Stream, start, out);
  return kept;
}

int32_t IERemoveGIFFileFrame(const std::string& FileName, int32_t Index, bool Save) {
  TMemoryStream data;
  LoadFile(FileName, data);
  bool complete = false;
  const int32_t kept = IERemoveGIFFrame(&data, Index, Save, &complete);
  if (Save && complete && kept > 0) WriteFileAtomic(FileName, data.Memory(), data.Size());
  return kept;
}

void IEGrowGIFScreen(TStream* Stream, int32_t Width, int32_t Height) {
  const int64_t start = Stream->Position();
  uint8_t h[13];
  if (!ReadHeader(Stream, h)) return;
  const int32_t w = std::clamp<int32_t>(Width, GetU16(h + 6), 65535);
  const int32_t hh = std::clamp<int32_t>(Height, GetU16(h + 8), 65535);
  Stream->SetPosition(start);
  if (w == GetU16(h + 6) && hh == GetU16(h + 8) && std::memcmp(h + 3, "89a", 3) == 0) return;
  std::memcpy(h + 3, "89a", 3);
  PutU16(h + 6, static_cast<uint32_t>(w));
  PutU16(h + 8, static_cast<uint32_t>(hh));
  Stream->WriteBuffer(h, 13);
  Stream->SetPosition(start);
}

void IEUpdateGIFHeader(TStream* Stream, uint16_t LoopCount, int32_t Width, int32_t Height) {
  const int64_t start = Stream->Position();
  uint8_t h[13];
  if (!ReadHeader(Stream, h)) return;
  PutU16(h + 6, static_cast<uint32_t>(std::clamp<int32_t>(Width, GetU16(h + 6), 65535)));
  PutU16(h + 8, static_cast<uint32_t>(std::clamp<int32_t>(Height, GetU16(h + 8), 65535)));
  TMemoryStream out;
  CopyHeader(Stream, &out, h);
  // A looping block right after the header is replaced.
  const int64_t p = Stream->Position();
  uint8_t intro[3], id[11];
  if (ReadFull(Stream, intro, 3) && intro[0] == 0x21 && intro[1] == 0xFF && intro[2] == 11 &&
      ReadFull(Stream, id, 11) && std::memcmp(id, "NETSCAPE2.0", 11) == 0) {
    SkipSubBlocks(Stream);
  } else {
    Stream->SetPosition(p);
  }
  uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0, 0, 0};
  PutU16(loop + 16, LoopCount);
  out.WriteBuffer(loop, 19);
  out.CopyFrom(Stream, -1);
  WriteBack(Stream, start, out);
}

int32_t IEReadGIFLoopCount(TStream* Stream) {
  const int64_t start = Stream->Position(), size = Stream->Size();
  uint8_t h[13];
  if (!ReadHeader(Stream, h)) return -1;
  int32_t count = -1;
  if (h[10] & 0x80) Stream->Seek(int64_t{3} << ((h[10] & 7) + 1), soCurrent);
  for (bool walking = Stream->Position() < size; walking && count < 0;) {
    const uint8_t b = NextBlock(Stream, size);
    if (b == 0x21) {
      // An application extension: its identifier's block, then data
      // sub-blocks, the first of which carries a looping block's count.
      uint8_t label = 0, length = 0, id[255], sub[4];
      if (!ReadByte(Stream, label)) break;
      if (label == 0xFF) {
        if (!ReadByte(Stream, length)) break;
        if (length == 0) continue;  // an empty first block ends the extension
        if (!ReadFull(Stream, id, length)) break;
        const int64_t data = Stream->Position();
        if (length == 11 && std::memcmp(id, "NETSCAPE2.0", 11) == 0 && ReadFull(Stream, sub, 4) && sub[0] == 3 &&
            sub[1] == 1)
          count = GetU16(sub + 2);
        Stream->SetPosition(data);
      }
      walking = SkipSubBlocks(Stream);
    } else if (b == 0x2C) {
      uint8_t d[9];
      walking = ReadDescriptor(Stream, d) && SkipImage(Stream, d);
    } else if (b == 0x3B) {
      walking = false;
    }
  }
  Stream->SetPosition(start);
  return count;
}

void IEUpdateGIFFileHeader(const std::string& FileName, uint16_t LoopCount, int32_t Width, int32_t Height) {
  TMemoryStream data;
  LoadFile(FileName, data);
  uint8_t h[3] = {};
  if (!ReadFull(&data, h, 3) || std::memcmp(h, "GIF", 3) != 0) return;
  data.SetPosition(0);
  IEUpdateGIFHeader(&data, LoopCount, Width, Height);
  WriteFileAtomic(FileName, data.Memory(), data.Size());
}

}  // namespace ie
