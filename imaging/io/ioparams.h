// TIOParamsVals: the parameters record of one image - what a reader found in
// a file (size, bits, resolution, palette, pages and frames, format options,
// metadata) and what a writer is to produce.
//
// The value fields come from the one field table (ioparamfields.h, EXIF rows
// in exiffields.h); each has a getter Name() and, unless read-only, a setter
// SetName(v). Setters with side effects, in the order they apply them:
//   SetDpiX / SetDpiY   store; EXIF_XResolution / EXIF_YResolution take the
//                       value; the owner's attached view (when it implements
//                       TIEViewResolution) gets LockUpdate, SetDPIX / SetDPIY,
//                       UnLockUpdateEx
//   SetDpi              SetDpiX, then SetDpiY
//   the six index fields (ImageIndex, TIFF_, DCX_, GIF_, ICO_, CUR_ImageIndex)
//                       one shared setter: all six take the value
//   the five count fields (ImageCount, TIFF_ImageCount, GIF_ImageCount,
//                       AVI_FrameCount, MEDIAFILE_FrameCount) likewise
//   SetEnableAdjustOrientation  also the TIFF_ and JPEG_ flags
//   SetGetThumbnail     also JPEG_GetExifThumbnail and RAW_GetExifThumbnail
//   SetJPEG_GetExifThumbnail    also GetThumbnail
//   SetTIFF_Orientation / SetEXIF_Orientation   each also the other
//   SetEXIF_XResolution / SetEXIF_YResolution   SetDpiX / SetDpiY with the
//                       value truncated toward zero, then the exact value
//   the 24 tagged EXIF setters  store, then keep the field's tag code in
//                       EXIF_Tags (removed when the value is the unset one)
//   the GPS setters     store, then mark the field's GPS tag in EXIF_GPSTags
//                       (whatever the value: a position of 0 is a position)
//
// The record owns its metadata objects; the colour profiles and the
// annotations are created on first read of their property. It has no lock:
// one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/io/annotations.h"
#include "imaging/io/dicomtags.h"
#include "imaging/io/exifblocks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparamfields.h"
#include "imaging/io/ioparamtypes.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/makernote.h"
#include "imaging/io/paramsowner.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/lists.h"

namespace ie {

class TIEBitmap;
class TIOParamsVals;
void IECopyEXIF(const TIOParamsVals* Source, TIOParamsVals* Dest, bool WithThumbnail);

// How a field of type T is passed to and from its accessors.
template <typename T>
using TIOParamArg = std::conditional_t<std::is_same_v<T, std::string>, const T&, T>;

class TIOParamsVals : public TObject {
 public:
  // The record of the component IEIO (nullptr: a record without owner), with
  // its owned objects and every field at its default.
  explicit TIOParamsVals(TIOParamsOwner* IEIO = nullptr);
  ~TIOParamsVals() override;

  // --- Value fields (generated from the field table) ------------------------
#define IE_IOP_GETTER(Fam, Type, Name, Def, Flags, ...) \
  TIOParamArg<Type> Name() const { return f##Name; }
#define IE_IOP_PLAIN(Fam, Type, Name, Def, Flags) \
  IE_IOP_GETTER(Fam, Type, Name, Def, Flags)      \
  void Set##Name(TIOParamArg<Type> v) { f##Name = v; }
#define IE_IOP_CUSTOM(Fam, Type, Name, Def, Flags) \
  IE_IOP_GETTER(Fam, Type, Name, Def, Flags)       \
  void Set##Name(TIOParamArg<Type> v);
#define IE_IOP_TAGGED(Fam, Type, Name, Unset, Flags, Code) \
  IE_IOP_GETTER(Fam, Type, Name, Unset, Flags)             \
  void Set##Name(Type v) { SetTagged(f##Name, v, static_cast<Type>(Unset), Code); }
  IE_IOPARAMS_FIELDS(IE_IOP_PLAIN, IE_IOP_CUSTOM, IE_IOP_GETTER, IE_IOP_TAGGED)
#undef IE_IOP_GETTER
#undef IE_IOP_PLAIN
#undef IE_IOP_CUSTOM
#undef IE_IOP_TAGGED

  // Further names of fields above.
  int32_t Dpi() const { return fDpiX; }
  void SetDpi(int32_t v);
  int32_t JPEG_OriginalWidth() const { return fOriginalWidth; }
  void SetJPEG_OriginalWidth(int32_t v) { fOriginalWidth = v; }
  int32_t JPEG_OriginalHeight() const { return fOriginalHeight; }
  void SetJPEG_OriginalHeight(int32_t v) { fOriginalHeight = v; }

  // --- The owner and the owned objects ---------------------------------------
  TIOParamsOwner* RedarAzIO() const { return fRedarAzIO; }
  TStringList* GIF_Comments() const { return fGIF_Comments.get(); }
  TStringList* PNG_TextKeys() const { return fPNG_TextKeys.get(); }
  TStringList* PNG_TextValues() const { return fPNG_TextValues.get(); }
  TStringList* PXM_Comments() const { return fPXM_Comments.get(); }
  TIEMarkerList* JPEG_MarkerList() const { return fJPEG_MarkerList.get(); }
  TIEIPTCInfoList* IPTC_Info() const { return fIPTC_Info.get(); }
  TIEDICOMTags* DICOM_Tags() const { return fDICOM_Tags.get(); }
  TIETagsHandler* EXIF_MakerNote() const { return fEXIF_MakerNote.get(); }
  // The EXIF tag codes that hold a value, in the order first added.
  const std::vector<int32_t>& EXIF_Tags() const { return fEXIF_Tags; }
  // The GPS tags that were read or set: bit n for GPS tag n (the fields of
  // each tag in exiffields.h). The EXIF writer writes these tags only.
  uint32_t EXIF_GPSTags() const { return fEXIF_GPSTags; }
  void SetEXIF_GPSTags(uint32_t v) { fEXIF_GPSTags = v; }
  // The tags of the EXIF block read that no field holds, in the order read;
  // the EXIF writer writes them back.
  const std::vector<TIEEXIFOtherTag>& EXIF_OtherTags() const { return fEXIF_OtherTags; }
  void SetEXIF_OtherTags(std::vector<TIEEXIFOtherTag> v) { fEXIF_OtherTags = std::move(v); }
  // The tags that fields hold, as the block read stored them; the EXIF
  // writer writes each back as it was while its fields print the same
  // (TIEEXIFStoredTag).
  const std::vector<TIEEXIFStoredTag>& EXIF_StoredTags() const { return fEXIF_StoredTags; }
  void SetEXIF_StoredTags(std::vector<TIEEXIFStoredTag> v) { fEXIF_StoredTags = std::move(v); }
  // The EXIF thumbnail, or nullptr. A bitmap stored here belongs to the record.
  TIEBitmap* EXIF_Bitmap() const { return fEXIF_Bitmap.get(); }
  void SetEXIF_Bitmap(std::unique_ptr<TIEBitmap> v);
  // The thumbnail's JPEG bytes as the block read held them, and the digest
  // (IEEXIFThumbnailCheck) of EXIF_Bitmap as read from them (0: not
  // decoded, as a thumbnail larger than a thumbnail is not). A save writes
  // these bytes while EXIF_Bitmap is still the picture read (or, when
  // nothing was decoded, still empty); ResetEXIF drops them.
  const std::vector<uint8_t>& EXIF_ThumbnailJpeg() const { return fEXIF_ThumbnailJpeg; }
  uint64_t EXIF_ThumbnailCheck() const { return fEXIF_ThumbnailCheck; }
  void SetEXIF_ThumbnailJpeg(std::vector<uint8_t> Jpeg, uint64_t Check) {
    fEXIF_ThumbnailJpeg = std::move(Jpeg);
    fEXIF_ThumbnailCheck = Check;
  }
  // Why the maker note was left out of the last EXIF block written from
  // the record (a note that could neither be moved with certainty nor kept
  // where its offsets stay true, or too large for the block); empty when it
  // was written or there was none.
  const std::string& EXIF_MakerNoteLeftOut() const { return fEXIF_MakerNoteLeftOut; }
  void SetEXIF_MakerNoteLeftOut(std::string Why) { fEXIF_MakerNoteLeftOut = std::move(Why); }
  // Why the EXIF thumbnail was left out of the last JPEG EXIF block written
  // from the record (with it the block passed what a JPEG segment holds);
  // empty when it was written or there was none.
  const std::string& EXIF_ThumbnailLeftOut() const { return fEXIF_ThumbnailLeftOut; }
  void SetEXIF_ThumbnailLeftOut(std::string Why) { fEXIF_ThumbnailLeftOut = std::move(Why); }
  // Why the record holds no file's metadata: a read of the parameters that
  // failed (its metadata reset and nothing read in their place), the load's
  // error; empty once a read succeeds or the record is reset or copied from
  // another. The metadata injections write nothing from such a record.
  const std::string& MetadataUnread() const { return fMetadataUnread; }
  void SetMetadataUnread(std::string Why) { fMetadataUnread = std::move(Why); }
  // The image resources block of the TIFF page read (tag 34377): its bytes
  // and its type (BYTE or UNDEFINED) as stored, none when empty. The TIFF
  // writer writes them back as they were, but for the IPTC resource (see
  // FollowIPTC); ResetInfo empties them.
  const std::vector<uint8_t>& TIFF_ImageResources() const { return fTIFF_ImageResources; }
  uint16_t TIFF_ImageResourcesType() const { return fTIFF_ImageResourcesType; }
  // FollowIPTC: the page's IPTC records were read from its own IPTC tag, so
  // the block's IPTC resource, a copy of them, follows an edit of IPTC_Info
  // when the page is written (a block whose IPTC resource is the page's only
  // IPTC, which IPTC_Info does not show, stays as stored).
  void SetTIFF_ImageResources(std::vector<uint8_t> Data, uint16_t Type, bool FollowIPTC = false) {
    fTIFF_ImageResources = std::move(Data);
    fTIFF_ImageResourcesType = Type;
    fTIFF_ImageResourcesFollowIPTC = FollowIPTC;
  }
  bool TIFF_ImageResourcesFollowIPTC() const { return fTIFF_ImageResourcesFollowIPTC; }

  // Created on first read: the annotations (their parent is this record), the
  // input profile (empty), the output profile (sRGB) and the default profile
  // (empty, assumed for files without one).
  TIEImagingAnnot* ImagingAnnot();
  TIEICC* InputICCProfile();
  TIEICC* OutputICCProfile();
  TIEICC* DefaultICCProfile();
  // Whether the lazily created objects exist, without creating them.
  bool HasImagingAnnot() const { return fImagingAnnot != nullptr; }
  bool HasInputICCProfile() const { return fInputICC != nullptr; }
  bool HasOutputICCProfile() const { return fOutputICC != nullptr; }
  bool HasDefaultICCProfile() const { return fDefaultICC != nullptr; }

  // The LZW coders the GIF and TIFF codecs call (the hooks' values when the
  // defaults were set).
  TTIFFLZWDecompFunc TIFF_LZWDecompFunc() const { return fTIFF_LZWDecompFunc; }
  void SetTIFF_LZWDecompFunc(TTIFFLZWDecompFunc v) { fTIFF_LZWDecompFunc = v; }
  TTIFFLZWCompFunc TIFF_LZWCompFunc() const { return fTIFF_LZWCompFunc; }
  void SetTIFF_LZWCompFunc(TTIFFLZWCompFunc v) { fTIFF_LZWCompFunc = v; }
  TGIFLZWDecompFunc GIF_LZWDecompFunc() const { return fGIF_LZWDecompFunc; }
  void SetGIF_LZWDecompFunc(TGIFLZWDecompFunc v) { fGIF_LZWDecompFunc = v; }
  TGIFLZWCompFunc GIF_LZWCompFunc() const { return fGIF_LZWCompFunc; }
  void SetGIF_LZWCompFunc(TGIFLZWCompFunc v) { fGIF_LZWCompFunc = v; }

  // --- Palette -----------------------------------------------------------------
  // The palette of the file read (ColorMapCount entries), or nullptr.
  const TRGB* ColorMap() const { return fColorMap.get(); }
  TRGB* ColorMap() { return fColorMap.get(); }
  int32_t ColorMapCount() const { return fColorMapCount; }
  // Replaces the palette by a copy of Count entries (none for Count <= 0).
  void SetColorMap(const TRGB* Colors, int32_t Count);
  void FreeColorMap();

  // Sizes and bit counts of the images an icon file holds or is to hold.
  TIOICOSizes ICO_Sizes{};
  TIOICOBitCount ICO_BitCount{};

  // --- EXIF arrays ---------------------------------------------------------------
  // Element index of the array; an index outside it reads the unset value
  // and is ignored when written. They never touch EXIF_Tags.
  double EXIF_WhitePoint(int32_t index) const;
  void SetEXIF_WhitePoint(int32_t index, double v);
  double EXIF_PrimaryChromaticities(int32_t index) const;
  void SetEXIF_PrimaryChromaticities(int32_t index, double v);
  double EXIF_YCbCrCoefficients(int32_t index) const;
  void SetEXIF_YCbCrCoefficients(int32_t index, double v);
  double EXIF_ReferenceBlackWhite(int32_t index) const;
  void SetEXIF_ReferenceBlackWhite(int32_t index, double v);
  int32_t EXIF_ISOSpeedRatings(int32_t index) const;
  void SetEXIF_ISOSpeedRatings(int32_t index, int32_t v);

  // --- Operations ------------------------------------------------------------------
  // Every field to its default (see the field table), in the fixed order of
  // the families; the lazily created objects are freed.
  void SetDefaultParams();
  // Clears what a reader found besides the image itself (metadata, texts, the
  // input profile); sizes, counts and options stay. Every load calls it.
  void ResetInfo();
  // Every EXIF field to its unset value, the tag list, the GPS tags, the
  // other tags kept, the thumbnail and the maker note emptied, and the first
  // A fitted load (IEAskFittedLoad): the next load delivers the picture
  // resampled to FittedWidth x FittedHeight (as its reader meets it, before
  // an orientation turn) where its reader fits the rows as it decodes them
  // and decodes at least that size; 0 x 0: none. Neither stored nor copied.
  int32_t FittedWidth() const { return fFittedWidth; }
  int32_t FittedHeight() const { return fFittedHeight; }
  void SetFittedLoad(int32_t Width, int32_t Height) {
    fFittedWidth = Width;
    fFittedHeight = Height;
  }
  // EXIF APP1 marker deleted.
  void ResetEXIF();
  // Copies Source into the record (not the owner, the JPEG warnings or the
  // media-file frame delay).
  void Assign(const TIOParamsVals* Source);
  // Copies only the encoding options.
  void AssignCompressionInfo(const TIOParamsVals* Source);
  // Rebuilds EXIF_Bitmap as a 160-pixel-wide copy of the owner's image; with
  // no owner or an empty image the thumbnail is dropped.
  void UpdateEXIFThumbnail();
  // The description text of the format: "<full name> (<EXT>)" and the words
  // of its options.
  std::string FileTypeStr() const;

  // The stored form (version 45; every earlier version is read; a newer or
  // damaged stream raises EReadError and leaves the record as it was) and the
  // access by keyword (ioparams_keywords.cpp lists the keywords).
  void SaveToStream(TStream* Stream);
  void LoadFromStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);
  void LoadFromFile(const std::string& FileName);
  std::string GetProperty(const std::string& Prop);
  void SetProperty(const std::string& Prop, const std::string& Value);

 private:
  friend const std::vector<TIOParamsField>& IEIOParamsFields();
  friend void IECopyEXIF(const TIOParamsVals* Source, TIOParamsVals* Dest, bool WithThumbnail);

  // Defaults and copies of one family of value fields (generated).
  void DefaultFamily(TIOParamsFamily Family);
  void CopyFamily(const TIOParamsVals& Source, TIOParamsFamily Family);
  // The shared setters of the six index and five count fields.
  void SetIndexFields(int32_t v);
  void SetCountFields(int32_t v);
  // The owner's attached view when it takes resolutions, else nullptr.
  TIEViewResolution* AttachedView() const;
  void AddEXIFTag(int32_t Code);
  void RemoveEXIFTag(int32_t Code);
  template <typename V>
  void SetTagged(V& Field, V Value, V Unset, int32_t Code);
  void ResetEXIFArrays();
  // The stored form after its version number (ioparams_stream.cpp).
  void LoadStreamBody(TStream* Stream, int32_t Version, bool DecodeBlock);

#define IE_IOP_FIELD(Fam, Type, Name, Def, Flags, ...) Type f##Name{};
  IE_IOPARAMS_FIELDS(IE_IOP_FIELD, IE_IOP_FIELD, IE_IOP_FIELD, IE_IOP_FIELD)
#undef IE_IOP_FIELD

  TIOParamsOwner* fRedarAzIO = nullptr;
  TTIFFLZWDecompFunc fTIFF_LZWDecompFunc = nullptr;
  TTIFFLZWCompFunc fTIFF_LZWCompFunc = nullptr;
  TGIFLZWDecompFunc fGIF_LZWDecompFunc = nullptr;
  TGIFLZWCompFunc fGIF_LZWCompFunc = nullptr;
  std::unique_ptr<TStringList> fGIF_Comments;
  std::unique_ptr<TStringList> fPNG_TextKeys;
  std::unique_ptr<TStringList> fPNG_TextValues;
  std::unique_ptr<TStringList> fPXM_Comments;
  std::unique_ptr<TIEMarkerList> fJPEG_MarkerList;
  std::unique_ptr<TIEIPTCInfoList> fIPTC_Info;
  std::unique_ptr<TIEDICOMTags> fDICOM_Tags;
  std::unique_ptr<TIEImagingAnnot> fImagingAnnot;
  std::vector<int32_t> fEXIF_Tags;
  uint32_t fEXIF_GPSTags = 0;
  std::vector<TIEEXIFOtherTag> fEXIF_OtherTags;
  std::vector<TIEEXIFStoredTag> fEXIF_StoredTags;
  std::unique_ptr<TIEBitmap> fEXIF_Bitmap;
  std::vector<uint8_t> fEXIF_ThumbnailJpeg;
  uint64_t fEXIF_ThumbnailCheck = 0;
  std::string fEXIF_MakerNoteLeftOut;
  std::string fMetadataUnread;
  std::string fEXIF_ThumbnailLeftOut;
  std::vector<uint8_t> fTIFF_ImageResources;
  uint16_t fTIFF_ImageResourcesType = 0;
  bool fTIFF_ImageResourcesFollowIPTC = false;
  std::unique_ptr<TIETagsHandler> fEXIF_MakerNote;
  std::array<double, 2> fEXIF_WhitePoint{};
  std::array<double, 6> fEXIF_PrimaryChromaticities{};
  std::array<double, 3> fEXIF_YCbCrCoefficients{};
  std::array<double, 6> fEXIF_ReferenceBlackWhite{};
  std::array<int32_t, 2> fEXIF_ISOSpeedRatings{};
  std::unique_ptr<TRGB[]> fColorMap;
  int32_t fColorMapCount = 0;
  std::unique_ptr<TIEICC> fInputICC;
  std::unique_ptr<TIEICC> fOutputICC;
  std::unique_ptr<TIEICC> fDefaultICC;
  int32_t fFittedWidth = 0;
  int32_t fFittedHeight = 0;
};

}  // namespace ie
