/*
 * Holds the ordered list of image formats and, in a separate store, the codecs, probes and
 * availability test that do the work. The functions in a built-in entry carry only a format id;
 * calling one goes through IEFormatRead or IEFormatWrite, which look the codec up at that moment,
 * so codecs may be installed before or after the list is built. IEInitializeIORegistry resets the
 * settings and builds the list and IEFinalizeIORegistry empties it, while the installed codecs,
 * probes and LZW hooks outlive both.
 */
#include "imaging/io/formatregistry.h"

#include <array>
#include <cstdio>
#include <map>
#include <vector>

#include "imaging/io/codechooks.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/quantizer.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

// The hooks start as constants, before any dynamic initialiser runs, so a coder that installs
// itself during static initialisation is not overwritten.
TGIFLZWDecompFunc IEGIFLZWDecoderHook = nullptr;
TGIFLZWCompFunc IEGIFLZWEncoderHook = nullptr;
TTIFFLZWDecompFunc IETIFFLZWDecoderHook = nullptr;
TTIFFLZWCompFunc IETIFFLZWEncoderHook = nullptr;

// IEInitializeIORegistry assigns these settings again, so a value stored before start-up is lost.
bool IEAVIFileInitialized = false;
std::string IEDebugLogName;
int32_t IEVectorObjectsTIFFTag = 40101;
bool IEBufferedRelativePosition = false;
int32_t IEMetafileMaxSide = 8000;
// Null before start-up and after shut-down; in between it points to an empty vector.
std::unique_ptr<std::vector<TIEIOPlugin>> IEPluginList;

namespace {

// Built on first use, so it can be called from static initialisers. The entries are held by
// pointer: one returned by a lookup survives growth of the vector and dies when its entry is
// removed or the list is cleared or rebuilt.
std::vector<std::unique_ptr<TIEFileFormatInfo>>& Registry() {
  static std::vector<std::unique_ptr<TIEFileFormatInfo>> list;
  return list;
}

// --- Installed codecs -------------------------------------------------------------------

struct CodecHooks {
  // Indexed by TIEFormatProbe; an empty function means not installed.
  std::array<TIEProbeFunc, IEFormatProbeCount> probes;
  TIEFindJpegStartFunc findJpegStart;
  std::function<bool()> wicAvailable;
  std::map<int32_t, TIEFormatCodec> codecs;
};

// Kept apart from the registry so that clearing or rebuilding the list loses no codec.
CodecHooks& Hooks() {
  static CodecHooks hooks;
  return hooks;
}

// The name a "not available" error gives a format.
std::string FormatName(int32_t FileType) {
  // ioGIF gives "The CompuServe Bitmap format"; an id without an entry, such as 15, gives "File
  // format 15".
  if (const TIEFileFormatInfo* e = IEFileFormatByType(FileType)) return "The " + e->FullName + " format";
  return "File format " + std::to_string(FileType);
}

// A codec that is not installed: when no codec at all is, the program most
// likely forgot the formats library's start-up, so the error names it.
[[noreturn]] void RaiseCodecMissing(const std::string& What) {
  // A codec stored with both functions empty does not count as installed.
  for (const auto& [id, codec] : Hooks().codecs)
    if (codec.Read || codec.Write) RaiseNotAvailable(What);
  RaiseNotStarted(What, "ie::IERegisterFormatCodecs()");
}

// --- The built-in entries, in registry order ------------------------------------------------

struct BuiltinEntry {
  int32_t id;
  const char* fullName;
  const char* extensions;
  // False leaves the entry's function empty, meaning the direction does not exist; true with no
  // codec installed raises an error on the call instead.
  bool read;
  bool write;
  TPreviewParams page;
};

// The order matters: lookups return the first match and the dialog masks follow it. Extensions are
// compared as whole tokens, so they take no dots or spaces. ioBMPRAW has none, so it is found by
// id only and stays out of the masks.
const BuiltinEntry kBuiltin[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, {ppTIFF}},
    {ioGIF, "CompuServe Bitmap", "GIF", true, true, {ppGIF}},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, {ppJPEG}},
    {ioPCX, "PaintBrush", "PCX", true, true, {ppPCX}},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, {ppBMP}},
    {ioBMPRAW, "Raw Bitmap", "", true, true, {}},
    {ioICO, "Windows Icon", "ICO", true, true, {}},
    {ioCUR, "Windows Cursor", "CUR", true, false, {}},
    {ioPNG, "Portable Network Graphics", "PNG", true, true, {ppPNG}},
    {ioDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", true, false, {}},
    {ioWMF, "Windows Metafile", "WMF", true, false, {}},
    {ioEMF, "Enhanced Windows Metafile", "EMF", true, false, {}},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, {ppTGA}},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true, {}},
    {ioWBMP, "Wireless Bitmap", "WBMP", true, true, {}},
    {ioJP2, "JPEG2000", "JP2", true, true, {ppJ2000}},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, {ppJ2000}},
    {ioPS, "PostScript Level 2", "PS;EPS", false, true, {}},
    {ioPDF, "Adobe PDF", "PDF", false, true, {}},
    {ioDCX, "Multipage PCX", "DCX", true, true, {}},
    {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG;RW2;IIQ;ARW;CR3;NRW;SRW;RWL;3FR;ARI;CAP;DCS;DRF;EIP;ERF;FFF;K25;KDC;MDC;MEF;MOS;PTX;PXN;STI", true, false, {}},
    {ioPSD, "Photoshop PSD", "PSD", true, true, {}},
    {ioIEV, "Vectorial objects", "IEV", true, true, {}},
    {ioLYR, "Layers", "LYR", true, true, {}},
    {ioALL, "Layers and objects", "ALL", true, true, {}},
};
// Kept out of kBuiltin because it joins the list only when IEIsWICAvailable answers true.
const BuiltinEntry kHDPhoto = {ioHDP, "Microsoft HD Photo", "WDP;HDP;JXR", true, true, {}};

std::unique_ptr<TIEFileFormatInfo> MakeEntry(const BuiltinEntry& b) {
  auto e = std::make_unique<TIEFileFormatInfo>();
  e->FileType = b.id;
  e->FullName = b.fullName;
  e->Extensions = b.extensions;
  e->InternalFormat = true;
  e->DialogPage = b.page;
  if (b.read) e->ReadFunction = IEReadPlaceholder(b.id);
  if (b.write) e->WriteFunction = IEWritePlaceholder(b.id);
  // Always answers false, so a walk that asks each entry's TryFunction never matches a built-in
  // one.
  e->TryFunction = IETryPlaceholder;
  return e;
}

// Calls fn(token) for each ";"-separated extension of an entry, in order.
template <typename F>
void ForEachExtension(const std::string& Extensions, F fn) {
  size_t start = 0;
  while (start < Extensions.size()) {
    const size_t semi = Extensions.find(';', start);
    const size_t end = semi == std::string::npos ? Extensions.size() : semi;
    // Empty tokens are skipped: "A;;B;" calls fn for A and B only.
    if (end > start) fn(Extensions.substr(start, end - start));
    // Needed for the last token: npos + 1 wraps to 0 and would start the walk again.
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
}

}  // namespace

// --- Placeholders -----------------------------------------------------------------------

TIEReadImageStream IEReadPlaceholder(int32_t FileType) {
  // The id is captured by value, so a copy of this function still works after its entry is gone.
  return [FileType](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEFormatRead(FileType, Stream, Bitmap, IOParams, Progress, Preview);
  };
}

TIEWriteImageStream IEWritePlaceholder(int32_t FileType) {
  return [FileType](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    IEFormatWrite(FileType, Stream, Bitmap, IOParams, Progress);
  };
}

bool IETryPlaceholder(TStream*, int32_t) { return false; }

// --- Codec hooks ------------------------------------------------------------------------

void IESetFormatProbe(TIEFormatProbe Probe, TIEProbeFunc Func) {
  // A probe number out of range is ignored.
  if (Probe < IEFormatProbeCount) Hooks().probes[Probe] = std::move(Func);
}

bool IEFormatProbeInstalled(TIEFormatProbe Probe) {
  return Probe < IEFormatProbeCount && static_cast<bool>(Hooks().probes[Probe]);
}

bool IERunFormatProbe(TIEFormatProbe Probe, TStream* Stream) {
  // False therefore means either no match or no probe installed.
  if (!IEFormatProbeInstalled(Probe)) return false;
  return Hooks().probes[Probe](Stream);
}

void IESetFindJpegStart(TIEFindJpegStartFunc Func) { Hooks().findJpegStart = std::move(Func); }

// Gives -1 while no finder is installed, whatever the stream holds.
int64_t IEFindJpegStart(TStream* Stream, bool Search) {
  const auto& f = Hooks().findJpegStart;
  return f ? f(Stream, Search) : -1;
}

namespace {
// Declared early because the body needs gRegistryStarted, defined further down.
void SyncHDPhotoEntry();
}  // namespace

void IESetWICAvailability(std::function<bool()> Func) {
  Hooks().wicAvailable = std::move(Func);
  // A registry built before (the codecs registered after the unit started)
  // gains or loses the HD Photo entry now.
  SyncHDPhotoEntry();
}

bool IEIsWICAvailable() {
  // Asked afresh on each call; a changed answer reaches the registry only when the list is built
  // or IESetWICAvailability runs.
  const auto& f = Hooks().wicAvailable;
  return f && f();
}

// Replaces both directions together: installing a codec with only Read drops a Write installed
// earlier for that id.
void IESetFormatCodec(int32_t FileType, TIEFormatCodec Codec) { Hooks().codecs[FileType] = std::move(Codec); }

// The result points into the map, so installing other ids leaves it valid. Non-null does not
// promise both directions; test Read or Write before calling.
const TIEFormatCodec* IEFormatCodec(int32_t FileType) {
  auto& codecs = Hooks().codecs;
  const auto it = codecs.find(FileType);
  return it == codecs.end() ? nullptr : &it->second;
}

void IEFormatRead(int32_t FileType, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                  bool Preview) {
  const TIEFormatCodec* c = IEFormatCodec(FileType);
  // RaiseCodecMissing never returns, so c and its Read are set below.
  if (!c || !c->Read) RaiseCodecMissing(FormatName(FileType) + " reader");
  c->Read(Stream, Bitmap, IOParams, Progress, Preview);
}

void IEFormatWrite(int32_t FileType, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                   TProgressRec& Progress) {
  const TIEFormatCodec* c = IEFormatCodec(FileType);
  if (!c || !c->Write) RaiseCodecMissing(FormatName(FileType) + " writer");
  c->Write(Stream, Bitmap, IOParams, Progress);
}

// --- Lookups ----------------------------------------------------------------------------

const std::vector<std::unique_ptr<TIEFileFormatInfo>>& IEFileFormatList() { return Registry(); }

TIEFileFormatInfo* IEFileFormatByType(int32_t FileType) {
  for (auto& e : Registry())
    if (e->FileType == FileType) return e.get();
  return nullptr;
}

int32_t IEFileFormatExtensionCount(int32_t FileType) {
  const TIEFileFormatInfo* e = IEFileFormatByType(FileType);
  // Tested first because the count is separators plus one, which would give 1 for an empty list.
  // "JPG;JPEG;JPE;JIF" has three separators and gives 4.
  if (!e || e->Extensions.empty()) return 0;
  int32_t n = 1;
  for (char c : e->Extensions)
    if (c == ';') ++n;
  return n;
}

std::string IEFileFormatExtension(int32_t FileType, int32_t Index) {
  const TIEFileFormatInfo* e = IEFileFormatByType(FileType);
  if (!e || Index < 0) return {};
  // Tokens are taken from the left; the text running out first gives "".
  std::string rest = e->Extensions;
  // Empty tokens keep their place here, in step with the count: "A;;B" counts 3, and index 1 gives
  // "" while index 2 gives "B".
  for (int32_t i = 0;; ++i) {
    if (rest.empty()) return {};
    const size_t semi = rest.find(';');
    // Without a separator semi is npos and substr takes the whole rest.
    const std::string token = rest.substr(0, semi);
    if (i == Index) return token;
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
  }
}

TIEFileFormatInfo* IEFileFormatByExtension(const std::string& Ext) {
  std::string want = LowerCase(Ext);
  // Only one dot goes: ".JPG" becomes "jpg", but "..jpg" becomes ".jpg", which matches no built-in
  // extension.
  if (!want.empty() && want[0] == '.') want.erase(0, 1);
  if (want.empty()) return nullptr;
  for (auto& e : Registry()) {
    bool found = false;
    // The walk cannot be stopped early, so found keeps an earlier match while the remaining tokens
    // pass.
    ForEachExtension(e->Extensions, [&](const std::string& x) { found = found || LowerCase(x) == want; });
    if (found) return e.get();
  }
  return nullptr;
}

std::string IEFileFormatMasks(bool Readable, bool Writable, bool WithVideo) {
  std::string s;
  for (const auto& e : Registry()) {
    if (e->Extensions.empty()) continue;
    // Looks at the entry's functions, not at the codecs, so a format whose codec is not installed
    // is still listed. With both flags set, one direction is enough.
    const bool wanted = (Writable && e->WriteFunction) || (Readable && e->ReadFunction);
    if (!wanted) continue;
    ForEachExtension(e->Extensions, [&](const std::string& x) { s += "*." + LowerCase(x) + ";"; });
  }
  if (WithVideo) {
    s += "*.avi;";
    if (Readable) s += "*.mpg;*.mpg;*.wmv;";
  }
  // The guard matters: pop_back on an empty string is undefined.
  if (!s.empty()) s.pop_back();
  return s;
}

// Duplicate ids and extensions are accepted, but the earlier entry wins lookups. Entries added
// before IEBuildFileFormats are lost, since it clears the list.
void IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> Item) {
  if (Item) Registry().push_back(std::move(Item));
}

void IERemoveFileFormat(int32_t FileType) {
  auto& list = Registry();
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->FileType == FileType) {
      // Erasing invalidates the iterator, so the walk has to end here.
      list.erase(it);
      return;
    }
}

// MakeEntry gives GIF both directions without looking at the hooks, and setting a hook notifies
// nothing; the entry follows the hooks only once this runs.
void IEUpdateGIFAvailability() {
  TIEFileFormatInfo* e = IEFileFormatByType(ioGIF);
  if (!e) return;
  e->ReadFunction = IEGIFLZWDecoderHook ? IEReadPlaceholder(ioGIF) : TIEReadImageStream();
  e->WriteFunction = IEGIFLZWEncoderHook ? IEWritePlaceholder(ioGIF) : TIEWriteImageStream();
}

void IEBuildFileFormats() {
  // One component made and freed first, as the unit has always done.
  { TRedarAzIO throwaway; }
  auto& list = Registry();
  // Drops entries added by IEAddFileFormat too, so a rebuild starts from the built-in set.
  list.clear();
  for (const BuiltinEntry& b : kBuiltin) list.push_back(MakeEntry(b));
  if (IEIsWICAvailable()) list.push_back(MakeEntry(kHDPhoto));
}

void IEFreeFileFormats() { Registry().clear(); }

// --- Unit start-up and shut-down --------------------------------------------------------

namespace {
bool gRegistryStarted = false;

// The HD Photo entry, last in the registry, once the codec says HD Photo is
// available after the registry was built (a codec taken away later leaves
// the entry, whose loads then name the missing codec, as every format's do).
void SyncHDPhotoEntry() {
  // Before start-up nothing is added, because IEBuildFileFormats asks for availability itself; the
  // id lookup keeps a repeated install from adding a second entry.
  if (gRegistryStarted && IEIsWICAvailable() && IEFileFormatByType(ioHDP) == nullptr)
    Registry().push_back(MakeEntry(kHDPhoto));
}

}  // namespace

bool IEIORegistryStarted() { return gRegistryStarted; }

void IECheckIOStarted() {
  if (!gRegistryStarted)
    throw EInvalidOperation(
        "The input/output unit is not started: call ie::IERegisterIOUnits() and then ie::IELibraryInitialize() "
        "at start-up");
}

void IEInitializeIORegistry() {
  IEUseRTLFileExists = false;
  // The coders are the GIF and TIFF codecs'; they install themselves in these
  // hooks when they are linked in, so the hooks keep what was installed.
  IETemporaryPath.clear();
  IEBuildFileFormats();
  IEAVIFileInitialized = false;
  IEDebugLogName.clear();
  IEColorRowConverterHook = IEConvertColorRow;
  IEApplyInputICCProfile = false;
  IEVectorObjectsTIFFTag = 40101;
  IEPluginList = std::make_unique<std::vector<TIEIOPlugin>>();
  IEQuantizerMethod = -1;
  IEQuantizerQuality = -1;
  IEBufferedRelativePosition = false;
  IEUseColorManagement = true;
  IEMetafileMaxSide = 8000;
  // Set last, so IECheckIOStarted passes only once the list and settings are complete.
  gRegistryStarted = true;
}

void IEFinalizeIORegistry() {
  // Cleared first, so that a later IESetWICAvailability does not put an entry into the emptied
  // list.
  gRegistryStarted = false;
  IEPluginList.reset();
  IEFreeFileFormats();
  IEAVIFileInitialized = false;
  IEDebugLogName.clear();
  IETemporaryPath.clear();
}

}  // namespace ie
