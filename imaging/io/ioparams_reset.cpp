// TIOParamsVals: defaults, resets and copies. Each works family by family in
// a fixed order; where a step writes a mirrored field through its property,
// later steps may overwrite the mirror.
#include <algorithm>

#include "imaging/io/exifblocks.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "platform/graphics/bitmap.h"

namespace ie {

namespace {

// A default, or nothing for a field that the resets keep.
template <typename T, typename D>
void ApplyDefault(T& field, D&& value, uint32_t flags) {
  if (!(flags & iofKept)) field = static_cast<T>(value);
}

}  // namespace

void TIOParamsVals::DefaultFamily(TIOParamsFamily Family) {
#define IE_IOP_DEFAULT(Fam, Type, Name, Def, Flags, ...) \
  if (Fam == Family) ApplyDefault(f##Name, Def, Flags);
  IE_IOPARAMS_FIELDS(IE_IOP_DEFAULT, IE_IOP_DEFAULT, IE_IOP_DEFAULT, IE_IOP_DEFAULT)
#undef IE_IOP_DEFAULT
}

void TIOParamsVals::CopyFamily(const TIOParamsVals& Source, TIOParamsFamily Family) {
#define IE_IOP_COPY(Fam, Type, Name, Def, Flags, ...) \
  if (Fam == Family && !((Flags)&iofNoAssign)) f##Name = Source.f##Name;
  IE_IOPARAMS_FIELDS(IE_IOP_COPY, IE_IOP_COPY, IE_IOP_COPY, IE_IOP_COPY)
#undef IE_IOP_COPY
}

void TIOParamsVals::SetDefaultParams() {
  // 1. Palette, name, type and sample layout.
  FreeColorMap();
  DefaultFamily(iopfGeneral);  // the fields kept here (size, resolution) follow
  DefaultFamily(iopfPublic);
  // 2. Size and resolution only with an owner.
  if (fRedarAzIO) {
    if (TBitmap* bmp = fRedarAzIO->ParamsPlatformBitmap()) {
      fWidth = bmp->Width();
      fHeight = bmp->Height();
    }
    SetDpiX(IEDefaultImageDpiX);
    SetDpiY(IEDefaultImageDpiY);
  }
  // 3. (index, count and the three flags were stored with the general family)
  // 4. GIF.
  DefaultFamily(iopfGIF);
  SetImageIndex(0);
  fGIF_Comments->Clear();
  // 5. TIFF; the orientation through its property; the coders of the hooks.
  DefaultFamily(iopfTIFF);
  SetTIFF_Orientation(1);
  fTIFF_LZWDecompFunc = IETIFFLZWDecoderHook;
  fTIFF_LZWCompFunc = IETIFFLZWEncoderHook;
  fGIF_LZWDecompFunc = IEGIFLZWDecoderHook;
  fGIF_LZWCompFunc = IEGIFLZWEncoderHook;
  // 6. JPEG.
  DefaultFamily(iopfJPEG);
  fJPEG_MarkerList->Clear();
  SetJPEG_GetExifThumbnail(false);
  // 7. JPEG 2000, BMP, PCX, icons and cursors.
  DefaultFamily(iopfJ2000);
  DefaultFamily(iopfBMP);
  DefaultFamily(iopfPCX);
  DefaultFamily(iopfDCX);
  DefaultFamily(iopfICO);
  ICO_Sizes.fill(TSize{0, 0});
  ICO_Sizes[0] = TSize{64, 64};
  ICO_BitCount.fill(0);
  ICO_BitCount[0] = 8;
  DefaultFamily(iopfCUR);
  // 8. PNG, DICOM, PSD, HD Photo, Targa.
  DefaultFamily(iopfPNG);
  fPNG_TextKeys->Clear();
  fPNG_TextValues->Clear();
  fDICOM_Tags->Clear();
  DefaultFamily(iopfPSD);
  DefaultFamily(iopfHDP);
  DefaultFamily(iopfTGA);
  // 9. Frames.
  SetImageCount(0);
  DefaultFamily(iopfFrames);
  // 10. IPTC, PNM comments, EXIF: EXIF_Orientation and the EXIF resolutions
  // end 0 while TIFF_Orientation and DpiX / DpiY keep theirs.
  fIPTC_Info->Clear();
  fTIFF_ImageResources.clear();
  fTIFF_ImageResourcesType = 0;
  fTIFF_ImageResourcesFollowIPTC = false;
  fPXM_Comments->Clear();
  ResetEXIF();
  // 11. PostScript, PDF, the lazily created objects, camera RAW, raw pixels, XMP.
  DefaultFamily(iopfPS);
  DefaultFamily(iopfPDF);
  fImagingAnnot.reset();
  fInputICC.reset();
  fOutputICC.reset();
  fDefaultICC.reset();
  DefaultFamily(iopfRAW);
  DefaultFamily(iopfBMPRAW);
  DefaultFamily(iopfXMP);
  fMetadataUnread.clear();
}

void TIOParamsVals::ResetInfo() {
  fMetadataUnread.clear();
  fIPTC_Info->Clear();
  fImagingAnnot.reset();
  fJPEG_MarkerList->Clear();
  ResetEXIF();
  fGIF_Comments->Clear();
  fDICOM_Tags->Clear();
  fPNG_TextKeys->Clear();
  fPNG_TextValues->Clear();
  fTIFF_DocumentName.clear();
  fTIFF_ImageDescription.clear();
  fTIFF_PageName.clear();
  fTIFF_ImageResources.clear();
  fTIFF_ImageResourcesType = 0;
  fTIFF_ImageResourcesFollowIPTC = false;
  fTGA_Descriptor.clear();
  fTGA_Author.clear();
  fTGA_ImageName.clear();
  fPXM_Comments->Clear();
  fXMP_Info.clear();
  fInputICC.reset();
}

void TIOParamsVals::ResetEXIF() {
  fEXIF_Tags.clear();
  fEXIF_GPSTags = 0;
  fEXIF_OtherTags.clear();
  fEXIF_StoredTags.clear();
  fEXIF_Bitmap.reset();
  fEXIF_ThumbnailJpeg.clear();
  fEXIF_ThumbnailCheck = 0;
  fEXIF_MakerNoteLeftOut.clear();
  fEXIF_ThumbnailLeftOut.clear();
  DefaultFamily(iopfEXIF);  // EXIF_HasEXIFData false and every unset value
  ResetEXIFArrays();
  fEXIF_MakerNote->Clear();
  // The EXIF block of the file read goes with the EXIF fields; other APP1
  // markers (XMP ...) stay.
  for (int32_t i = 0; i < fJPEG_MarkerList->Count(); ++i) {
    if (fJPEG_MarkerList->GetMarkerType(i) == 0xE1 &&
        IEIsEXIFHeader(fJPEG_MarkerList->GetMarkerData(i), fJPEG_MarkerList->GetMarkerLength(i))) {
      fJPEG_MarkerList->DeleteMarker(i);
      break;
    }
  }
}

void TIOParamsVals::Assign(const TIOParamsVals* Source) {
  if (!Source || Source == this) return;
  const TIOParamsVals& src = *Source;
  // 1-3. General fields; the resolution through its properties.
  CopyFamily(src, iopfGeneral);
  SetDpiX(src.fDpiX);
  SetDpiY(src.fDpiY);
  CopyFamily(src, iopfPublic);
  SetColorMap(src.fColorMap.get(), src.fColorMapCount);
  // 4. TIFF; the index fields from the TIFF index, the orientation through
  // its property.
  CopyFamily(src, iopfTIFF);
  SetImageIndex(src.fTIFF_ImageIndex);
  SetTIFF_Orientation(src.fTIFF_Orientation);
  fTIFF_LZWDecompFunc = src.fTIFF_LZWDecompFunc;
  fTIFF_LZWCompFunc = src.fTIFF_LZWCompFunc;
  // 5. GIF; the index fields from the GIF index, then from the DCX index.
  CopyFamily(src, iopfGIF);
  SetImageIndex(src.fGIF_ImageIndex);
  fGIF_LZWDecompFunc = src.fGIF_LZWDecompFunc;
  fGIF_LZWCompFunc = src.fGIF_LZWCompFunc;
  fGIF_Comments->Assign(src.fGIF_Comments.get());
  SetImageIndex(src.fDCX_ImageIndex);
  // 6. JPEG, JPEG 2000, PCX, BMP.
  CopyFamily(src, iopfJPEG);
  fJPEG_MarkerList->Assign(src.fJPEG_MarkerList.get());
  SetJPEG_GetExifThumbnail(src.fJPEG_GetExifThumbnail);
  CopyFamily(src, iopfJ2000);
  CopyFamily(src, iopfPCX);
  CopyFamily(src, iopfBMP);
  // 7. Icons, then cursors; each brings its index to all six index fields.
  SetImageIndex(src.fICO_ImageIndex);
  CopyFamily(src, iopfICO);
  ICO_Sizes = src.ICO_Sizes;
  ICO_BitCount = src.ICO_BitCount;
  SetImageIndex(src.fCUR_ImageIndex);
  CopyFamily(src, iopfCUR);
  // 8. PNG, DICOM, PSD, HD Photo, Targa.
  CopyFamily(src, iopfPNG);
  fPNG_TextKeys->Assign(src.fPNG_TextKeys.get());
  fPNG_TextValues->Assign(src.fPNG_TextValues.get());
  fDICOM_Tags->Assign(src.fDICOM_Tags.get());
  CopyFamily(src, iopfPSD);
  CopyFamily(src, iopfHDP);
  CopyFamily(src, iopfTGA);
  // 9. Frames: the count fields from the video frame count.
  SetImageCount(src.fAVI_FrameCount);
  fAVI_FrameDelayTime = src.fAVI_FrameDelayTime;
  // 10. IPTC and a TIFF page's image resources.
  fIPTC_Info->Assign(src.fIPTC_Info.get());
  fTIFF_ImageResources = src.fTIFF_ImageResources;
  fTIFF_ImageResourcesType = src.fTIFF_ImageResourcesType;
  fTIFF_ImageResourcesFollowIPTC = src.fTIFF_ImageResourcesFollowIPTC;
  // 11. The lazily created objects follow the source's.
  if (src.fImagingAnnot)
    ImagingAnnot()->Assign(src.fImagingAnnot.get());
  else
    fImagingAnnot.reset();
  auto assignProfile = [](std::unique_ptr<TIEICC>& own, const std::unique_ptr<TIEICC>& other, auto create) {
    if (other)
      create()->Assign(other.get());
    else
      own.reset();
  };
  assignProfile(fInputICC, src.fInputICC, [this] { return InputICCProfile(); });
  assignProfile(fOutputICC, src.fOutputICC, [this] { return OutputICCProfile(); });
  assignProfile(fDefaultICC, src.fDefaultICC, [this] { return DefaultICCProfile(); });
  // 12. PNM comments.
  fPXM_Comments->Assign(src.fPXM_Comments.get());
  // 13. The EXIF part. Its resolution setters bring DpiX and DpiY to the
  // EXIF resolution, as a reader filling a record wants; a copy takes both
  // as the source holds them (a JPEG's JFIF resolution may differ from its
  // EXIF block's), the view told of the resolution through the setters.
  IECopyEXIF(Source, this, true);
  SetDpiX(src.fDpiX);
  SetDpiY(src.fDpiY);
  fEXIF_XResolution = src.fEXIF_XResolution;
  fEXIF_YResolution = src.fEXIF_YResolution;
  // 14. The TIFF orientation as stored in the source.
  fTIFF_Orientation = src.fTIFF_Orientation;
  // 15. PostScript, PDF, camera RAW, raw pixels, XMP.
  CopyFamily(src, iopfPS);
  CopyFamily(src, iopfPDF);
  CopyFamily(src, iopfRAW);
  CopyFamily(src, iopfBMPRAW);
  CopyFamily(src, iopfXMP);
  fMetadataUnread = src.fMetadataUnread;
}

void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals* Source) {
  if (!Source || Source == this) return;
  const TIOParamsVals& s = *Source;
  fBitsPerSample = s.fBitsPerSample;
  fSamplesPerPixel = s.fSamplesPerPixel;
  fTIFF_Compression = s.fTIFF_Compression;
  fTIFF_PhotometInterpret = s.fTIFF_PhotometInterpret;
  fTIFF_PlanarConf = s.fTIFF_PlanarConf;
  SetTIFF_Orientation(s.fTIFF_Orientation);
  fTIFF_LZWDecompFunc = s.fTIFF_LZWDecompFunc;
  fTIFF_LZWCompFunc = s.fTIFF_LZWCompFunc;
  fTIFF_EnableAdjustOrientation = s.fTIFF_EnableAdjustOrientation;
  fTIFF_JPEGQuality = s.fTIFF_JPEGQuality;
  fTIFF_JPEGColorSpace = s.fTIFF_JPEGColorSpace;
  fTIFF_FillOrder = s.fTIFF_FillOrder;
  fTIFF_ZIPCompression = s.fTIFF_ZIPCompression;
  fGIF_Interlaced = s.fGIF_Interlaced;
  fGIF_LZWDecompFunc = s.fGIF_LZWDecompFunc;
  fGIF_LZWCompFunc = s.fGIF_LZWCompFunc;
  fJPEG_ColorSpace = s.fJPEG_ColorSpace;
  fJPEG_Quality = s.fJPEG_Quality;
  fJPEG_DCTMethod = s.fJPEG_DCTMethod;
  fJPEG_CromaSubsampling = s.fJPEG_CromaSubsampling;
  fJPEG_OptimalHuffman = s.fJPEG_OptimalHuffman;
  fJPEG_Smooth = s.fJPEG_Smooth;
  fJPEG_Progressive = s.fJPEG_Progressive;
  fJ2000_ColorSpace = s.fJ2000_ColorSpace;
  fJ2000_Rate = s.fJ2000_Rate;
  fJ2000_ScalableBy = s.fJ2000_ScalableBy;
  fPCX_Version = s.fPCX_Version;
  fPCX_Compression = s.fPCX_Compression;
  fBMP_Version = s.fBMP_Version;
  fBMP_Compression = s.fBMP_Compression;
  fBMP_HandleTransparency = s.fBMP_HandleTransparency;
  fPNG_Interlaced = s.fPNG_Interlaced;
  fPNG_Filter = s.fPNG_Filter;
  fPNG_Compression = s.fPNG_Compression;
  fTGA_Compressed = s.fTGA_Compressed;
  fTGA_GrayLevel = s.fTGA_GrayLevel;
  fPS_Compression = s.fPS_Compression;
  fPDF_Compression = s.fPDF_Compression;
}

}  // namespace ie
