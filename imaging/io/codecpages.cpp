// The page operations, the camera RAW preview extraction and the EXIF writer
// the formats install (codechooks.h), and the multi-page document writers
// (pagedocs.h).
#include <map>
#include <memory>

#include "imaging/io/codechooks.h"
#include "imaging/io/pagedocs.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// One process-wide set of callbacks, with maps keyed by file-type id where each format brings its
// own. No lock guards it, so installing must not overlap with lookups or calls on another thread.
struct PageHooks {
  std::map<int32_t, TIEFormatPages> pages;
  TIEExtractRAWJpegFunc extractRAWJpeg;
  TIEEXIFMarkerFunc exifMarker;
  TIEInjectTIFFEXIFFunc injectTIFFEXIF;
  std::map<int32_t, TIEPageDocumentFactory> documents;
};

// The set is built on first use, so a format may install its operations during static
// initialisation, whatever order the source files are initialised in.
PageHooks& Hooks() {
  static PageHooks hooks;
  return hooks;
}

// An id the registry does not know still gives a readable name for the error, such as "File format
// 77".
std::string FormatName(int32_t FileType) {
  if (const TIEFileFormatInfo* e = IEFileFormatByType(FileType)) return "The " + e->FullName + " format";
  return "File format " + std::to_string(FileType);
}

// The installed operation, or a "not available" error naming it.
template <typename F>
const F& PageOp(int32_t FileType, F TIEFormatPages::*Member, const char* What) {
  auto& pages = Hooks().pages;
  const auto it = pages.find(FileType);
  // A missing entry and an entry with this one operation left empty give the same error, so a
  // format may install Count without Insert. Past this check the returned function can be called.
  if (it == pages.end() || !(it->second.*Member)) RaiseNotAvailable(FormatName(FileType) + " " + What);
  return it->second.*Member;
}

}  // namespace

void IESetPageDocumentWriter(int32_t FileType, TIEPageDocumentFactory Factory) {
  // An empty factory removes the entry instead of being stored, so IEBeginPageDocument can call
  // whatever it finds without testing it.
  if (Factory)
    Hooks().documents[FileType] = std::move(Factory);
  else
    Hooks().documents.erase(FileType);
}

std::unique_ptr<TIEPageDocument> IEBeginPageDocument(int32_t FileType, TStream* Stream, TIOParamsVals& IOParams) {
  const auto it = Hooks().documents.find(FileType);
  if (it == Hooks().documents.end()) RaiseNotAvailable(FormatName(FileType) + " document writer");
  return it->second(Stream, IOParams);
}

void IEInstallPageDocumentFormat(int32_t FileType, TIEWriteImageStream OnePage, TIEPageDocumentFactory Factory) {
  TIEFormatCodec codec;
  // Only Write is filled in here. OnePage goes into the codec table, while the factory is kept in
  // this file's own map.
  codec.Write = std::move(OnePage);
  IESetFormatCodec(FileType, codec);
  IESetPageDocumentWriter(FileType, std::move(Factory));
}

// Undoes both halves of IEInstallPageDocumentFormat: an empty codec replaces the writer, and the
// empty factory erases the map entry.
void IERemovePageDocumentFormat(int32_t FileType) {
  IESetFormatCodec(FileType, {});
  IESetPageDocumentWriter(FileType, {});
}

// Replaces the whole entry, so a caller that changes one operation must pass the others again.
void IESetFormatPages(int32_t FileType, TIEFormatPages Pages) { Hooks().pages[FileType] = std::move(Pages); }

// The pointer leads into the map. Installing other formats leaves it valid, and installing this
// format again changes what it shows.
const TIEFormatPages* IEFormatPages(int32_t FileType) {
  auto& pages = Hooks().pages;
  const auto it = pages.find(FileType);
  return it == pages.end() ? nullptr : &it->second;
}

int32_t IEFormatInsertPage(int32_t FileType, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                           TProgressRec& Progress) {
  return PageOp(FileType, &TIEFormatPages::Insert, "page insertion")(Stream, Bitmap, IOParams, Progress);
}

int32_t IEFormatRemovePage(int32_t FileType, TStream* Stream, int32_t Index) {
  return PageOp(FileType, &TIEFormatPages::Remove, "page removal")(Stream, Index);
}

int32_t IEFormatCountPages(int32_t FileType, TStream* Stream) {
  return PageOp(FileType, &TIEFormatPages::Count, "page count")(Stream);
}

namespace {

// Each page read from the file's start through the format's reader.
class TPageByPageReader final : public TIEFrameReader {
 public:
  // The current position counts as the file's start, so the stream must already stand there. The
  // stream is not owned and must outlive the reader or be replaced through Rebind.
  TPageByPageReader(int32_t FileType, TStream* Stream)
      : fFileType(FileType), fStream(Stream), fStart(Stream->Position()) {}
  void Rebind(TStream* Stream) override {
    fStream = Stream;
    fStart = Stream->Position();
  }
  void Read(TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) override {
    // The previous read may have left the stream anywhere, so each one goes back to the start
    // first.
    fStream->SetPosition(fStart);
    IEFormatRead(fFileType, fStream, Bitmap, IOParams, Progress, Preview);
  }

 private:
  int32_t fFileType;
  TStream* fStream;
  int64_t fStart;
};

}  // namespace

std::unique_ptr<TIEFrameReader> IEFormatOpenFrames(int32_t FileType, TStream* Stream) {
  const TIEFormatPages* p = IEFormatPages(FileType);
  // A format's own frame reader comes first; without one, each page costs a fresh read from the
  // start.
  if (p != nullptr && p->Frames) return p->Frames(Stream);
  return std::make_unique<TPageByPageReader>(FileType, Stream);
}

void IESetExtractRAWJpeg(TIEExtractRAWJpegFunc Func) { Hooks().extractRAWJpeg = std::move(Func); }

void IEExtractRAWJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  if (!Hooks().extractRAWJpeg) RaiseNotAvailable("The camera RAW preview extraction");
  Hooks().extractRAWJpeg(Stream, Bitmap, IOParams, Progress);
}

void IESetEXIFMarkerWriter(TIEEXIFMarkerFunc Func) { Hooks().exifMarker = std::move(Func); }

std::vector<uint8_t> IEEXIFMarkerPayload(TIOParamsVals& IOParams, bool PixelsKept) {
  // Installing an empty function uninstalls the writer, and this test then raises instead of
  // calling nothing.
  if (!Hooks().exifMarker) RaiseNotAvailable("The EXIF writer");
  return Hooks().exifMarker(IOParams, PixelsKept);
}

void IESetInjectTIFFEXIF(TIEInjectTIFFEXIFFunc Func) { Hooks().injectTIFFEXIF = std::move(Func); }

bool IEInjectTIFFEXIFHook(TStream* InStream, TStream* OutStream, const std::string& InFileName,
                          const std::string& OutFileName, int32_t PageIndex, TIOParamsVals& IOParams) {
  if (!Hooks().injectTIFFEXIF) RaiseNotAvailable("Injecting EXIF data into TIFF files");
  return Hooks().injectTIFFEXIF(InStream, OutStream, InFileName, OutFileName, PageIndex, IOParams);
}

}  // namespace ie
