/*
 * Translates in both directions between a stored parameters record and the plain values a save
 * dialog can edit, and holds the small tables that tie list positions to samples and bits.
 * IEPreviewsWorkFrom comes first and brings values into the range of their controls; the dialog
 * then changes that copy, and IEPreviewsWriteBack puts the values of one page into the record
 * together with the page's file type. The functions share no changing state. Each table and its
 * inverse count list positions by hand, so a change to one list has to be made in every function
 * that counts along it.
 */
#include "imaging/dialogs/previewrules.h"

#include <algorithm>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/io/ioparams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }
}  // namespace

// Where a list has no entry for the source value, the default set in TIEPreviewsWork stays. Plain
// numbers are clamped instead, so a quality of 130 becomes 100.
TIEPreviewsWork IEPreviewsWorkFrom(const TIOParamsVals& P) {
  TIEPreviewsWork w;
  w.JPEG_Quality = Clamp(P.JPEG_Quality(), 0, 100);
  w.JPEG_Photometric = Clamp(P.JPEG_ColorSpace(), 0, 4);
  // A method past the last list entry is not clamped to that entry: the default ioJPEG_ISLOW
  // stays.
  if (P.JPEG_DCTMethod() <= ioJPEG_FLOAT) w.JPEG_DCTMethod = P.JPEG_DCTMethod();
  w.JPEG_OptimalHuffman = P.JPEG_OptimalHuffman();
  w.JPEG_Smooth = Clamp(P.JPEG_Smooth(), 0, 100);
  w.JPEG_Progressive = P.JPEG_Progressive();
  w.J2000_Rate = std::clamp(P.J2000_Rate(), 0.0, 1.0);
  w.J2000_ColorSpace = Clamp(P.J2000_ColorSpace(), 0, 2);
  w.TIFF_HasLZW = P.TIFF_LZWCompFunc() != nullptr;
  w.TIFF_Compression = P.TIFF_Compression();
  w.TIFF_ImageIndex = Clamp(P.TIFF_ImageIndex(), 0, 1000);
  w.TIFF_PhotometInterpret = Clamp(P.TIFF_PhotometInterpret(), 0, 7);
  w.TIFF_XPos = P.TIFF_XPos();
  w.TIFF_YPos = P.TIFF_YPos();
  w.TIFF_DocumentName = P.TIFF_DocumentName();
  w.TIFF_ImageDescription = P.TIFF_ImageDescription();
  w.TIFF_PageName = P.TIFF_PageName();
  w.TIFF_PageNumber = P.TIFF_PageNumber();
  w.TIFF_PageCount = P.TIFF_PageCount();
  w.TIFF_SamplesPerPixel = P.SamplesPerPixel();
  w.TIFF_BitsPerSample = P.BitsPerSample();
  w.GIF_ImageIndex = Clamp(P.GIF_ImageIndex(), 0, 1000);
  w.GIF_XPos = P.GIF_XPos();
  w.GIF_YPos = P.GIF_YPos();
  w.GIF_DelayTime = P.GIF_DelayTime();
  w.GIF_FlagTranspColor = P.GIF_FlagTranspColor();
  w.GIF_TranspColor = P.GIF_TranspColor();
  w.GIF_Interlaced = P.GIF_Interlaced();
  w.GIF_Background = P.GIF_Background();
  // A GIF holds 1 to 8 bits a pixel; a 16-bit source must not ask for a
  // 65536-entry palette.
  w.GIF_BitsPerSample = Clamp(P.BitsPerSample(), 1, 8);
  w.BMP_Compression = P.BMP_Compression();
  const int32_t s = P.SamplesPerPixel(), b = P.BitsPerSample();
  // The list position follows from samples and bits: 1 x 4 gives entry 1, 3 x 8 gives entry 3. A
  // pair that matches nothing, such as 1 x 16, keeps the default 3, the 16M entry.
  if (s == 1 && b == 1) w.BMP_BitsPerPixel = 0;
  else if (s == 1 && b == 4) w.BMP_BitsPerPixel = 1;
  else if (s == 1 && b == 8) w.BMP_BitsPerPixel = 2;
  else if (s == 3 && (b == 5 || b == 8)) w.BMP_BitsPerPixel = 3;
  w.PCX_Compression = P.PCX_Compression();
  if (s == 1 && b == 1) w.PCX_BitsPerPixel = 0;
  else if (s == 1 && b == 4) w.PCX_BitsPerPixel = 1;
  else if (s == 1 && b == 8) w.PCX_BitsPerPixel = 2;
  else if (s == 3) w.PCX_BitsPerPixel = 3;
  // This list has no 16-colour entry, so a single sample deeper than 1 bit takes the 256 entry: 1
  // x 4 gives 1, and 3 x 8 gives 2.
  w.PNG_Colors = (s == 1 && b == 1) ? 0 : s == 1 ? 1 : 2;
  w.TGA_Colors = w.PNG_Colors;
  w.PNG_Interlaced = P.PNG_Interlaced();
  w.PNG_Background = P.PNG_Background();
  w.PNG_Filter = P.PNG_Filter() <= ioPNG_FILTER_PAETH ? P.PNG_Filter() : 0;
  w.PNG_Compression = Clamp(P.PNG_Compression(), 0, 9);
  w.TGA_Background = P.TGA_Background();
  w.TGA_Compressed = P.TGA_Compressed();
  w.TGA_Name = P.TGA_ImageName();
  w.TGA_Description = P.TGA_Descriptor();
  return w;
}

// Each page ends by setting its file type, so the record also takes on the format of that page. A
// Page without a branch, such as ppALL when the dialog has no active page, leaves the record
// untouched.
void IEPreviewsWriteBack(TPreviewParam Page, const TIEPreviewsWork& W, TIOParamsVals& P) {
  auto colors = [&P](TIESamplesBits sb) {
    P.SetBitsPerSample(sb.Bits);
    P.SetSamplesPerPixel(sb.Samples);
  };
  switch (Page) {
    case ppJPEG:
      P.SetJPEG_Quality(W.JPEG_Quality);
      P.SetJPEG_ColorSpace(static_cast<TIOJPEGColorspace>(W.JPEG_Photometric));
      P.SetJPEG_DCTMethod(static_cast<TIOJPEGDctMethod>(W.JPEG_DCTMethod));
      P.SetJPEG_OptimalHuffman(W.JPEG_OptimalHuffman);
      P.SetJPEG_Smooth(W.JPEG_Smooth);
      P.SetJPEG_Progressive(W.JPEG_Progressive);
      P.SetFileType(ioJPEG);
      break;
    case ppTIFF:
      P.SetTIFF_Compression(static_cast<TIOTIFFCompression>(W.TIFF_Compression));
      P.SetImageIndex(W.TIFF_ImageIndex);
      P.SetTIFF_PhotometInterpret(static_cast<TIOTIFFPhotometInterpret>(W.TIFF_PhotometInterpret));
      P.SetTIFF_XPos(W.TIFF_XPos);
      P.SetTIFF_YPos(W.TIFF_YPos);
      P.SetTIFF_DocumentName(W.TIFF_DocumentName);
      P.SetTIFF_ImageDescription(W.TIFF_ImageDescription);
      P.SetTIFF_PageName(W.TIFF_PageName);
      P.SetTIFF_PageNumber(W.TIFF_PageNumber);
      P.SetTIFF_PageCount(W.TIFF_PageCount);
      P.SetSamplesPerPixel(W.TIFF_SamplesPerPixel);
      P.SetBitsPerSample(W.TIFF_BitsPerSample);
      P.SetFileType(ioTIFF);
      break;
    case ppGIF:
      P.SetImageIndex(W.GIF_ImageIndex);
      P.SetGIF_XPos(W.GIF_XPos);
      P.SetGIF_YPos(W.GIF_YPos);
      P.SetGIF_DelayTime(W.GIF_DelayTime);
      P.SetGIF_FlagTranspColor(W.GIF_FlagTranspColor);
      P.SetGIF_TranspColor(W.GIF_TranspColor);
      P.SetGIF_Interlaced(W.GIF_Interlaced);
      P.SetGIF_Background(W.GIF_Background);
      P.SetBitsPerSample(W.GIF_BitsPerSample);
      P.SetFileType(ioGIF);
      break;
    case ppBMP:
      P.SetBMP_Compression(static_cast<TIOBMPCompression>(W.BMP_Compression));
      colors(IEBMPColors(W.BMP_BitsPerPixel));
      P.SetFileType(ioBMP);
      break;
    case ppPCX:
      P.SetPCX_Compression(static_cast<TIOPCXCompression>(W.PCX_Compression));
      colors(IEBMPColors(W.PCX_BitsPerPixel));
      P.SetFileType(ioPCX);
      break;
    case ppPNG:
      colors(IEPNGColors(W.PNG_Colors));
      P.SetPNG_Background(W.PNG_Background);
      P.SetPNG_Interlaced(W.PNG_Interlaced);
      P.SetPNG_Filter(static_cast<TIOPNGFilter>(W.PNG_Filter));
      P.SetPNG_Compression(W.PNG_Compression);
      P.SetFileType(ioPNG);
      break;
    case ppTGA:
      colors(IEPNGColors(W.TGA_Colors));
      P.SetTGA_Background(W.TGA_Background);
      P.SetTGA_Compressed(W.TGA_Compressed);
      P.SetTGA_ImageName(W.TGA_Name);
      P.SetTGA_Descriptor(W.TGA_Description);
      P.SetFileType(ioTGA);
      break;
    case ppJ2000:
      // Entry 0, the grey one, is stored as a single sample; both colour entries need three.
      colors(W.J2000_ColorSpace == 0 ? TIESamplesBits{1, 8} : TIESamplesBits{3, 8});
      P.SetJ2000_ColorSpace(static_cast<TIOJ2000ColorSpace>(Clamp(W.J2000_ColorSpace, 0, 2)));
      P.SetJ2000_Rate(W.J2000_Rate);
      P.SetFileType(ioJ2K);
      break;
    default:
      break;
  }
}

bool IEPreviewsPages(TPreviewParams Pages, int32_t FileType, TPreviewParams& Shown) {
  Shown = Pages;
  // With ppAUTO and a JPEG record Shown holds ppAUTO and ppJPEG. A file type without a case adds
  // nothing.
  if (Pages.Contains(ppAUTO)) {
    switch (FileType) {
      case ioTIFF: Shown += ppTIFF; break;
      case ioGIF: Shown += ppGIF; break;
      case ioJPEG: Shown += ppJPEG; break;
      case ioPCX: Shown += ppPCX; break;
      case ioBMP: Shown += ppBMP; break;
      case ioPNG: Shown += ppPNG; break;
      case ioTGA: Shown += ppTGA; break;
      case ioJP2:
      case ioJ2K: Shown += ppJ2000; break;
      default: break;
    }
  }
  // ppAUTO is no page itself, so it is left out of the test: ppAUTO alone with a type that has no
  // page gives false.
  return !(Shown - ppAUTO).Empty();
}

std::vector<std::string> IETIFFCompressionItems(bool WithLZW) {
  // The order fixes the positions the two index functions below count on: JPEG, Packbits and ZIP
  // stand at 6, 7 and 8 with LZW, at 5, 6 and 7 without.
  std::vector<std::string> v{"Uncompressed", "CCITT1D", "G3Fax1D", "G3Fax2D", "G4Fax"};
  if (WithLZW) v.push_back("LZW");
  for (const char* s : {"JPEG", "Packbits", "ZIP"}) v.push_back(s);
  return v;
}

int32_t IETIFFCompressionToIndex(int32_t C, bool WithLZW) {
  const int32_t lzw = WithLZW ? 1 : 0;
  switch (C) {
    // These five constants serve as their own list positions, 0 to 4.
    case ioTIFF_UNCOMPRESSED:
    case ioTIFF_CCITT1D:
    case ioTIFF_G3FAX1D:
    case ioTIFF_G3FAX2D:
    case ioTIFF_G4FAX: return C;
    case ioTIFF_LZW: return WithLZW ? 5 : 6;  // without its compressor: Packbits
    case ioTIFF_JPEG: return 5 + lzw;
    case ioTIFF_PACKBITS: return 6 + lzw;
    case ioTIFF_ZIP: return 7 + lzw;
    default: return 0;
  }
}

int32_t IETIFFIndexToCompression(int32_t I, bool WithLZW) {
  // Above the first five, the tables give the value by I - 5: position 6 is JPEG with LZW and
  // Packbits without. No selection (-1) or a position past the list reads as uncompressed.
  if (I >= 0 && I <= 4) return I;
  static const int32_t with[] = {ioTIFF_LZW, ioTIFF_JPEG, ioTIFF_PACKBITS, ioTIFF_ZIP};
  static const int32_t without[] = {ioTIFF_JPEG, ioTIFF_PACKBITS, ioTIFF_ZIP};
  if (WithLZW && I >= 5 && I <= 8) return with[I - 5];
  if (!WithLZW && I >= 5 && I <= 7) return without[I - 5];
  return ioTIFF_UNCOMPRESSED;
}

TIESamplesBits IETIFFColors(int32_t Entry, int32_t Photometric) {
  // Settled before the table is read, so CMYK gives four samples even for Entry -1; ReadTIFF1 of
  // the dialog relies on this.
  if (Photometric == ioTIFF_CMYK) return {4, 8};
  static const TIESamplesBits t[] = {{1, 1}, {1, 4}, {1, 8}, {1, 16}, {3, 8}};
  return t[Clamp(Entry, 0, 4)];
}

int32_t IETIFFColorEntry(int32_t S, int32_t B) {
  // Odd depths go up to the next entry: 1 x 3 counts as 16 colours, 1 x 6 as 256. A single sample
  // of 9 to 15 bits has no entry, while 4 x 8 shares the 16M one.
  if (S == 1 && B == 1) return 0;
  if (S == 1 && B >= 2 && B <= 4) return 1;
  if (S == 1 && B >= 5 && B <= 8) return 2;
  if (S == 1 && B == 16) return 3;
  if (S >= 3 && B == 8) return 4;
  return -1;
}

int32_t IETIFFCoupleColors(int32_t Photometric, int32_t ColorEntry, int32_t Bits) {
  // RGB with entry 0 becomes 4, while its entry 2 stays 2. BlackIsZero with 8 bits gives 2
  // whatever ColorEntry was.
  if (Photometric >= ioTIFF_CMYK) return 4;
  if (Photometric < 0 || Photometric > ioTIFF_BLACKISZERO) return ColorEntry == 0 ? 4 : ColorEntry;
  return Bits == 1 ? 0 : 2;
}

TIESamplesBits IEBMPColors(int32_t Entry) {
  static const TIESamplesBits t[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}, {3, 8}};
  // The clamp keeps the index inside the table, so no selection (-1) reads as the B/W entry.
  return t[Clamp(Entry, 0, 4)];
}

TIESamplesBits IEPNGColors(int32_t Entry) {
  static const TIESamplesBits t[] = {{1, 1}, {1, 8}, {3, 8}};
  return t[Clamp(Entry, 0, 2)];
}

TIESamplesBits IETIFFSimpleColors(int32_t Entry) {
  static const TIESamplesBits t[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};
  return t[Clamp(Entry, 0, 3)];
}

int32_t IETIFFSimpleColorEntry(int32_t S, int32_t B) {
  // Unlike IETIFFColorEntry, 16M needs exactly three samples here, so a 4 x 8 record has no entry
  // on the simplified page.
  if (S == 1 && B == 1) return 0;
  if (S == 1 && B >= 2 && B <= 4) return 1;
  if (S == 1 && B >= 5 && B <= 8) return 2;
  if (S == 3 && B == 8) return 3;
  return -1;
}

std::string IEPreviewSizeText(int64_t Bytes, TMsgLanguage Language) { return IESizeInWords(Bytes, 102400, Language); }

int32_t IEPalettePickerEntries(int64_t Wanted, int32_t MapCount) {
  // The minimum is taken in 64 bits before narrowing: 16,777,216 wanted of a 256-entry map gives
  // 256.
  if (Wanted < 0 || MapCount <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(Wanted, MapCount));
}


}  // namespace ie
