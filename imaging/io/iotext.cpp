// SaveToText: the image encoded in a file format and written as text (a
// Pascal constant, hexadecimal bytes, Base64), or drawn in characters.
#include <cstdio>
#include <string>

#include "imaging/io/redarazio.h"
#include "imaging/model/encodings.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

// Lines of byte items are written once they are longer than this.
constexpr size_t kTextLineLength = 70;

std::string HexByte(uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof(s), "%02X", b);
  return s;
}

// Every byte but the last as Prefix + two hex digits + ",", gathered into
// lines of more than 70 characters each written behind Indent; returns the
// unfinished last line.
std::string ByteLines(const uint8_t* Bytes, size_t Count, const char* Prefix, const char* Indent, std::string& Out) {
  std::string line;
  for (size_t i = 0; i + 1 < Count; ++i) {
    line += Prefix + HexByte(Bytes[i]) + ",";
    if (line.size() > kTextLineLength) {
      Out += Indent + line + "\n";
      line.clear();
    }
  }
  return line;
}

// The identifier of the Pascal form: the file name with its first "."
// replaced by "_".
std::string PascalName(std::string FileName) {
  const size_t dot = FileName.find('.');
  if (dot != std::string::npos) FileName[dot] = '_';
  return FileName;
}

// One character per pixel, dark to light.
constexpr char kArtChars[] = "W@#*+:.,  ";

std::string AsciiArt(TIEBitmap* Bitmap) {
  std::string out;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  out.reserve(static_cast<size_t>(w + 1) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* row = Bitmap->GetPPixels_ie24RGB(0, y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t grey = IERGBToGray(row[x]);
      out += kArtChars[static_cast<int32_t>(grey / 255.0 * 9)];
    }
    out += '\n';
  }
  return out;
}

}  // namespace

void TRedarAzIO::SaveToText(const std::string& FileName, int32_t ImageFormat, TIETextFormat TextFormat) {
  std::string text;
  if (TextFormat == ietfASCIIArt) {
    // Drawn from 24-bit images only; other images give an empty text.
    if (fIEBitmap && fIEBitmap->PixelFormat() == ie24RGB) text = AsciiArt(fIEBitmap);
  } else {
    TMemoryStream encoded;
    SaveToStream(&encoded, ImageFormat);
    const auto* bytes = static_cast<const uint8_t*>(encoded.Memory());
    const auto count = static_cast<size_t>(encoded.Size());
    if (count == 0) {
      // Nothing was encoded: an empty text, reported as a failure.
      SetAborting(true);
    } else if (TextFormat == ietfPascal) {
      const std::string n = PascalName(FileName);
      text = "const\n  " + n + "_Size = " + std::to_string(count) + ";\n  " + n + " : array [0.." + n +
             "_Size-1] of byte = (\n";
      const std::string rest = ByteLines(bytes, count, "$", "    ", text);
      text += "    " + rest + "$" + HexByte(bytes[count - 1]) + ");\n";
    } else if (TextFormat == ietfHEX) {
      text = "\\\\ Size=" + std::to_string(count) + "\n";
      const std::string rest = ByteLines(bytes, count, "0x", "", text);
      text += rest + "0x" + HexByte(bytes[count - 1]) + "\n";
    } else {
      TMemoryStream out;
      encoded.SetPosition(0);
      IEStreamToBase64Text(&encoded, &out, 76);
      text.assign(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
    }
  }
  WriteFileAtomic(FileName, text);
  fParams->SetFileName(FileName);
}

}  // namespace ie
