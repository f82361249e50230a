// The read sweep: every way the library reads a file (a load of every format,
// the grid's loads and its save, the TIFF, GIF, DCX and JPEG editors and the
// EXIF injections, undo, layers files, the settings file) run again and
// again with one read failing: the N-th read of the files in the entry's
// folder, for every N (CI: the first and last ones and a fixed part
// between; IE_FULL_SWEEPS=1: every N), with EIO, and twice more cut short:
// to half of what it asked and to one byte less. Every run checks that its fault fired. The temporary files of the image stores and of the undo
// snapshots are made in that folder, so their reads fail in turn too.
//
// Each run either succeeds with exactly what the run without a fault gave,
// or fails with the cause (the system's "Input/output error"); the file it
// read is as it was (an editor that failed left it alone); and nothing
// crashes (the sanitizers watch). A short read is no failure at all: the
// file has not ended.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/formats/codecframe.h"
#include "imaging/formats/dicom/dicom.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/formats/hdp/hdp.h"
#include "imaging/formats/hdp/wic.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/png/png.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/raw/raw.h"
#include "imaging/formats/rawpixels/rawpixels.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tiff/tiffifd.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/dicomtags.h"
#include "imaging/model/streamstrings.h"
#include "imaging/model/containers.h"
#include "imaging/model/iostreams.h"
#include "imaging/formats/registry.h"
#include "imaging/io/detect.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/iometafile.h"
#include "imaging/io/iounit.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/printparams.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffcore.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/filebuffer.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/hashstream.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"
#include "imaging/processing/dialogparams.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/inifiles.h"
#include "platform/core/lists.h"
#include "platform/core/streams.h"
#include "tests/io/metafile/mfbuild.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingreads.h"
#include "tests/support/faultshim.h"
#include "tests/support/sweepcredit.h"
#include "tests/support/sweepsize.h"
#include "tests/support/temporaryfolder.h"
#include "tests/support/testdata.h"

using namespace ie;
using testsupport::TFailingReads;

namespace {

namespace fs = std::filesystem;

// --- What a run gives -------------------------------------------------------

// "ok <digest of what it made>" or "failed <the reason>".
struct TOutcome {
  bool Ok = false;
  std::string Text;
};

TOutcome Ok(const std::string& Digest) { return {true, Digest}; }
TOutcome Failed(const std::string& Why) { return {false, Why}; }

uint64_t Fnv(const void* Data, size_t Size, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const uint8_t*>(Data);
  for (size_t i = 0; i < Size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string Hex(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Size, format and the bytes of every pixel (rows without their padding),
// the alpha channel's too, and the palette of a palette image.
std::string Digest(TIEBitmap* B) {
  if (B == nullptr || B->IsEmpty()) return "empty";
  uint64_t h = Fnv(nullptr, 0);
  const auto rows = [&](TIEBitmap* b) {
    const auto n = static_cast<size_t>((int64_t{b->Width()} * b->BitCount() + 7) / 8);
    for (int32_t y = 0; y < b->Height(); ++y) h = Fnv(b->GetScanLine(y), n, h);
  };
  rows(B);
  if (B->HasAlphaChannel()) rows(B->AlphaChannel());
  if (B->PixelFormat() == ie8p)
    for (int32_t i = 0; i < B->PaletteLength(); ++i) {
      const TRGB c = B->GetPalette(i);
      h = Fnv(&c, sizeof c, h);
    }
  return std::to_string(B->Width()) + "x" + std::to_string(B->Height()) + "/" + std::to_string(B->PixelFormat()) +
         (B->HasAlphaChannel() ? "a" : "") + "/" + Hex(h);
}

std::string FileDigest(const std::string& Path) {
  // The sweep's own look at what the run wrote: no call of the run.
  const testsupport::TShimPaused paused;
  if (!fs::exists(Path)) return "no file";
  const std::string s = testsupport::ReadAll(Path);
  return std::to_string(s.size()) + "/" + Hex(Fnv(s.data(), s.size()));
}

// A load by the I/O component: the picture, or Aborting with its reason.
TOutcome LoadOutcome(TRedarAzIO& IO, TIEBitmap& Image) {
  if (IO.Aborting()) return Failed("aborting: " + IO.LoadError());
  return Ok(Digest(&Image));
}

// Every image of the grid, and whether its load ended early; an image that
// holds the placeholder of a load that failed gives that load's error.
TOutcome GridOutcome(TRedarAzMView& Grid) {
  std::string out;
  for (int32_t i = 0; i < Grid.ImageCount(); ++i) {
    TIEBitmap b;
    Grid.CopyToIEBitmap(i, &b);  // loads an image whose file is read when asked for
    if (!Grid.ImageLoadError(i).empty()) return Failed("image " + std::to_string(i) + ": " + Grid.ImageLoadError(i));
    out += Digest(&b) + " ";
  }
  if (Grid.MIO()->Aborting()) return Failed("aborting after " + out);
  return Ok(out);
}

// --- The fixtures -----------------------------------------------------------

// A small picture with a pattern (and, with Alpha, an alpha channel).
// (Large enough that its files take more than one read of the readers' buffers.)
void Picture(TIEBitmap& B, int32_t Seed, bool Alpha = false, int32_t W = 72, int32_t H = 48) {
  B.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 19 + Seed * 7), uint8_t(y * 23 + Seed), uint8_t((x ^ y) * 11)});
  if (Alpha)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) B.SetAlpha(x, y, uint8_t(255 - x * 9));
}

// The fixture files, made once by the library's own writers (and a few
// taken from the test data) in a folder of their own: name -> bytes.
class TFixtures {
 public:
  static const std::string& Bytes(const std::string& Name) {
    static TFixtures f;
    const auto it = f.fFiles.find(Name);
    if (it == f.fFiles.end()) throw plat::Exception("no fixture " + Name);
    return it->second;
  }

 private:
  TFixtures() {
    const std::string dir = fDir.Path().string() + "/";
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    auto save = [&](const std::string& Name, int32_t Seed, bool Alpha, const std::function<void(TIOParamsVals&)>& Set) {
      Picture(b, Seed, Alpha);
      io->Params().ResetInfo();
      if (Set) Set(io->Params());
      io->SaveToFile(dir + Name);
      EXPECT_FALSE(io->Aborting()) << Name;
      Take(dir, Name);
    };
    save("pic.bmp", 1, false, nullptr);
    save("pic.png", 2, true, nullptr);
    save("pic.jpg", 3, false, [](TIOParamsVals& P) {
      P.SetEXIF_HasEXIFData(true);
      P.SetEXIF_Make("Sweep");
      P.SetEXIF_Model("Reader");
    });
    // A JPEG whose Photoshop block goes over two APP13 segments, as
    // Photoshop writes a large one: a URL, a resource of 100 KB and the
    // IPTC records (the injections read the whole block and keep it).
    save("photoshop.jpg", 14, false, [](TIOParamsVals& P) {
      const auto resource = [](uint16_t Id, const std::string& Data) {
        std::string r = "8BIM";
        r += char(Id >> 8), r += char(Id & 0xFF), r += std::string(2, '\0');
        for (int i = 3; i >= 0; --i) r += char(Data.size() >> (8 * i));
        return r + Data + (Data.size() % 2 ? std::string(1, '\0') : std::string());
      };
      std::string large(100000, '\0');
      for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
      const std::string block = std::string("Photoshop 3.0\0", 14) + resource(0x040B, "https://example.org/sweep") +
                                resource(0x0FA0, large);
      IESetPhotoshopBlockInMarkers(*P.JPEG_MarkerList(), std::vector<uint8_t>(block.begin(), block.end()));
      P.IPTC_Info()->AddStringItem(2, 90, "Sweep");
      P.IPTC_Info()->AddStringItem(2, 25, "reader");
    });
    save("pic.pcx", 4, false, nullptr);
    save("pic.tga", 5, true, nullptr);
    save("pic.ppm", 6, false, nullptr);
    save("pic.wbmp", 7, false, nullptr);
    save("pic.j2k", 8, false, nullptr);
    save("pic.jp2", 9, false, nullptr);
    save("pic.wdp", 10, false, nullptr);
    // Run-length bitmaps: palette pictures.
    for (const char* rle : {"rle8.bmp", "rle4.bmp"}) {
      Picture(b, 11, false);
      b.SetPixelFormat(ie8p);
      io->Params().ResetInfo();
      io->Params().SetBitsPerSample(std::string(rle) == "rle8.bmp" ? 8 : 4);
      io->Params().SetSamplesPerPixel(1);
      io->Params().SetBMP_Compression(ioBMP_RLE);
      io->SaveToFile(dir + rle);
      EXPECT_FALSE(io->Aborting()) << rle;
      Take(dir, rle);
    }
    // Three pages or frames.
    for (const char* multi : {"pages.tif", "frames.gif", "pages.dcx"}) {
      const std::string name = dir + multi;
      for (int32_t page = 0; page < 3; ++page) {
        Picture(b, 20 + page, false, 40 - page, 30 + page);
        io->Params().ResetInfo();
        io->Params().SetImageIndex(page);
        io->Params().SetTIFF_ImageIndex(page);
        io->Params().SetGIF_ImageIndex(page);
        if (page == 0)
          io->SaveToFile(name);
        else if (std::string(multi) == "pages.tif")
          io->InsertToFileTIFF(name);
        else if (std::string(multi) == "frames.gif")
          io->InsertToFileGIF(name);
        else
          io->InsertToFileDCX(name);
        EXPECT_FALSE(io->Aborting()) << multi << " " << page;
      }
      Take(dir, multi);
    }
    // A layers file of two layers.
    {
      TRedarAzView view(nullptr);
      Picture(b, 30, false);
      view.IEBitmap()->Assign(&b);
      view.Update();
      const int32_t l = view.LayersAdd(5, 4, ie24RGB, 2, 3);
      view.Layer(l)->Bitmap()->Fill(static_cast<double>(0x204080));
      view.LayersSaveToFile(dir + "two.lyr", -1);
      Take(dir, "two.lyr");
    }
    // A settings file.
    plat::WriteFileAtomic(dir + "px2012.ini",
                          "[Plexaro 2012]\nVersion=2012\nThumbsSize=185\nAutoTime=3\n\n[Window]\nLeft=10\n");
    Take(dir, "px2012.ini");
    // Metafiles.
    {
      mftest::Wmf w;
      w.Window(0, 0, 40, 20).Brush(0, 0x0000FF).Select(0).Rectangle(0, 0, 10, 20);
      fFiles["pic.wmf"] = ToString(w.Bytes(0, 0, 40, 20, 96));
      mftest::Emf e;
      e.Brush(1, 0, 0xFF0000).Select(1).Rectangle(0, 0, 21, 21);
      fFiles["pic.emf"] = ToString(e.Bytes(20, 20));
    }
    // The JPEG behind the header a stream save puts before a picture.
    {
      plat::TMemoryStream m;
      const int64_t at = IEBeginStreamHeader(&m);
      m.WriteBuffer(fFiles["pic.jpg"].data(), static_cast<int64_t>(fFiles["pic.jpg"].size()));
      IEEndStreamHeader(&m, at, iehJFIF);
      fFiles["headed.jpg"] = std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
    }
    // A camera file of the CIFF kind (pic.crw): the root heap holds the
    // preview (pic.jpg) and a heap of image properties that holds a smaller
    // JPEG and the maker's and model's names.
    {
      Picture(b, 12, false, 24, 16);
      io->Params().ResetInfo();
      io->SaveToFile(dir + "thumb.jpg");
      EXPECT_FALSE(io->Aborting());
      const std::string thumb = testsupport::ReadAll(dir + "thumb.jpg");
      const std::string properties = CiffHeap({{0x2008, thumb}, {0x080A, std::string("Sweep\0Camera\0", 13)}});
      fFiles["pic.crw"] = std::string("II\x1a\0\0\0HEAPCCDR\x02\0\x01\0\0\0\0\0\0\0\0\0", 26) +
                          CiffHeap({{0x2007, fFiles["pic.jpg"]}, {0x300A, properties}});
    }
    // Formats the library does not write: files of the test data.
    for (const auto& [name, data] : std::map<std::string, std::string>{
             {"pic.ico", "formats/ico/multi.ico"},
             {"pic.cur", "formats/ico/pointer.cur"},
             {"frames.dcm", "formats/dicom/mf8.dcm"},
             {"rle.dcm", "formats/dicom/mr_rle.dcm"},
             {"deflated.dcm", "formats/dicom/deflated.dcm"},
             {"jpeg.dcm", "formats/dicom/grey12_jpeg.dcm"},
             {"cfa.nef", "formats/raw/cfa.dng"},
             {"shot.crw", "formats/raw/ciff.crw"},
             {"note.dng", "formats/raw/cfa_makernote.dng"}})
      fFiles[name] = ToString(testsupport::ReadTestFile(testsupport::TestDataFile(data)));
    // The stored forms of the parameter records, a profile, a selection, a
    // view's state, a grid's snapshot and the vector objects' files.
    {
      TIOParamsVals params;
      params.SetEXIF_HasEXIFData(true);
      params.SetEXIF_Make("Stored");
      // (Its marker and IPTC lists are read by their own stream readers.)
      params.JPEG_MarkerList()->AddMarker(0xFE, "stored comment", 14);
      params.IPTC_Info()->AddStringItem(2, 120, "stored caption");
      params.SaveToFile(dir + "params.iep");
      Take(dir, "params.iep");
      TIOPrintPreviewParams print;
      print.SetProperty("MARGINTOP", "2.5");
      print.SaveToFile(dir + "print.ipp");
      Take(dir, "print.ipp");
      TIPDialogParams dialog;
      dialog.SaveToFile(dir + "dialog.idp");
      Take(dir, "dialog.idp");
      TIEICC icc;
      icc.Assign_sRGBProfile();
      plat::TFileStream out(dir + "srgb.icc", plat::fmCreate);
      icc.SaveToStream(&out, true);
    }
    Take(dir, "srgb.icc");
    {
      TRedarAzView view(nullptr);
      Picture(b, 31, false);
      view.IEBitmap()->Assign(&b);
      view.Update();
      view.Select(3, 4, 40, 30);
      view.SaveSelectionToFile(dir + "area.sel");
      Take(dir, "area.sel");
      view.SaveState(dir + "view.state");
      Take(dir, "view.state");
    }
    {
      TRedarAzMView grid(nullptr);
      for (int32_t seed : {32, 33, 34}) {
        Picture(b, seed, false, 30, 20);
        grid.AppendImage(&b);
      }
      grid.SaveSnapshot(dir + "grid.snap");
      Take(dir, "grid.snap");
    }
    {
      TRedarAzVect vect(nullptr);
      Picture(b, 35, false);
      vect.IEBitmap()->Assign(&b);
      vect.AddNewObject(iekBOX, TRect{2, 3, 20, 15}, 0x00FF00);
      vect.AddNewObject(iekELLIPSE, TRect{10, 5, 40, 30}, 0x0000FF);
      vect.SaveToFileIEV(dir + "objects.iev");
      Take(dir, "objects.iev");
      vect.SaveToFileAll(dir + "all.all", ioPNG);
      Take(dir, "all.all");
      plat::WriteFileAtomic(dir + "objects.tif", fFiles["pages.tif"]);
      vect.SaveObjectsToTIFF(dir + "objects.tif", 1);
      Take(dir, "objects.tif");
    }
    {
      TGraphFilter filter;
      for (int32_t i = 0; i < 9; ++i) filter.Values[i / 3][i % 3] = i - 4;
      filter.Divisor = 3;
      IESaveGraphFilter(dir + "edges.flt", filter);
      Take(dir, "edges.flt");
    }
    // The stored forms of the parts of the library's files: a bitmap's raw
    // block, the IPTC and marker lists, a layer, an image store, DICOM
    // tags and the strings of the parameter and objects files.
    {
      const auto stored = [&](const std::string& Name, const std::function<void(TStream*)>& Save) {
        plat::TMemoryStream m;
        Save(&m);
        fFiles[Name] = std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
      };
      Picture(b, 39, true, 30, 20);
      stored("bitmap.raw", [&](TStream* S) { b.SaveRAWToBufferOrStream(nullptr, S); });
      stored("iptc.bin", [](TStream* S) {
        TIEIPTCInfoList l;
        l.AddStringItem(2, 120, "stored caption");
        l.AddStringItem(2, 25, "keyword");
        l.SaveToStream(S);
      });
      stored("markers.bin", [](TStream* S) {
        TIEMarkerList l;
        l.AddMarker(0xFE, "stored comment", 14);
        l.SaveToStream(S);
      });
      stored("layer.bin", [&](TStream* S) {
        TRedarAzView view(nullptr);
        view.IEBitmap()->Assign(&b);
        view.Update();
        view.LayerSaveInfo(0, S, true);
      });
      stored("store.bin", [&](TStream* S) {
        TIEVirtualImageList list("sweep", false);
        list.AddIEBitmap(&b);
        list.SaveToStream(S);
      });
      stored("tags.bin", [](TStream* S) {
        TIEDICOMTags tags;
        const std::string name = "Sweep^Patient";
        auto data = std::make_unique<uint8_t[]>(name.size() + 1);
        std::memcpy(data.get(), name.c_str(), name.size() + 1);
        tags.AddTag(0x0010, 0x0010, "PN", std::move(data), static_cast<int32_t>(name.size()));
        tags.SaveToStream(S);
      });
      stored("ansi.bin", [](TStream* S) { IEWriteAnsiString(S, std::string(3000, 'a')); });
      stored("wide.bin", [](TStream* S) { IEWriteWideString(S, "wide \xc3\xa9 text"); });
      stored("list.bin", [](TStream* S) {
        plat::TStringList l;
        l.Add("first");
        l.Add("second");
        IEWriteStringList(S, &l);
      });
    }
    // Raw pixels without a header: the loads are told the layout.
    Picture(b, 38, false);
    io->Params().ResetInfo();
    io->SaveToFileBMPRAW(dir + "pixels.raw");
    EXPECT_FALSE(io->Aborting());
    Take(dir, "pixels.raw");
    plat::WriteFileAtomic(dir + "lines.txt", "one\ntwo\nthree\n");
    Take(dir, "lines.txt");
    fFiles["shapes.dxf"] = ToString(testsupport::ReadTestFile(testsupport::TestDataFile("vector/dxf/shapes.dxf")));
    // PSD through ImageMagick (a document with a layer).
    const std::string psd = dir + "pic.psd";
    EXPECT_EQ(std::system(("convert -size 12x8 gradient:red-blue -size 12x8 xc:'#30a050' -depth 8 '" + psd + "'").c_str()),
              0);
    Take(dir, "pic.psd");
  }
  static std::string ToString(const std::vector<uint8_t>& V) { return std::string(V.begin(), V.end()); }
  // A CIFF heap of records (type, bytes): the records' data, then the
  // directory (a count and 10 bytes a record: type, size, offset in the
  // heap), then the directory's offset in the heap's last 4 bytes.
  static std::string CiffHeap(const std::vector<std::pair<uint16_t, std::string>>& Records) {
    const auto put = [](std::string& S, uint64_t V, int N) {
      for (int i = 0; i < N; ++i) S += static_cast<char>(V >> (8 * i));
    };
    std::string heap, dir;
    put(dir, Records.size(), 2);
    for (const auto& [type, data] : Records) {
      put(dir, type, 2);
      put(dir, data.size(), 4);
      put(dir, heap.size(), 4);
      heap += data;
    }
    const size_t at = heap.size();
    heap += dir;
    put(heap, at, 4);
    return heap;
  }
  void Take(const std::string& Dir, const std::string& Name) { fFiles[Name] = testsupport::ReadAll(Dir + Name); }

  testsupport::TempDir fDir;
  std::map<std::string, std::string> fFiles;
};

// --- The entries ------------------------------------------------------------

struct TEntry {
  using TRun = std::function<TOutcome(const std::string& Path, const std::string& Folder)>;
  TEntry(std::string AName, std::string AFixture, TRun ARun, bool AEdits = false, std::string AMade = "",
         int32_t APages = 0)
      : Name(std::move(AName)),
        Fixture(std::move(AFixture)),
        Run(std::move(ARun)),
        Edits(AEdits),
        Made(std::move(AMade)),
        Pages(APages) {}
  std::string Name;
  std::string Fixture;  // the file the run is given (in the sweep's folder)
  // Runs the entry on Path (a copy of the fixture); Folder is the sweep's
  // folder, where the run may make files of its own.
  TRun Run;
  bool Edits = false;  // the entry changes Path when it succeeds
  // The file the run makes or edits, judged once, after the run without a
  // fault, by an independent reader (every run with a fault that succeeds
  // must then make the same bytes): its name in the folder ("" for Path),
  // and the pages the reader must find in it.
  std::string Made;
  int32_t Pages = 0;
};

// The picture of Path written by the HD Photo writer, opened by Open, as
// out.wdp of Folder: the file it wrote, or why it stopped.
TOutcome WicWritten(const std::string& Path, const std::string& Folder,
                    const std::function<bool(TIEWICWriter&, const std::string&, std::unique_ptr<plat::TFileStream>&)>& Open) {
  TIEBitmap b;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->LoadFromFile(Path);
  if (io->Aborting()) return Failed(io->LoadError());
  const std::string out = Folder + "out.wdp";
  std::unique_ptr<plat::TFileStream> stream;
  {
    TIEWICWriter w;
    if (!Open(w, out, stream)) return Failed("not opened: " + w.LastError());
    TIOParamsVals p;
    if (!w.PutFrame(&b, &p)) return Failed("frame refused: " + w.LastError());
    if (!w.Close()) return Failed(w.LastError());
  }
  stream.reset();
  return Ok(FileDigest(out));
}

TOutcome LoadWith(const std::string& Path, const std::function<void(TRedarAzIO&, const std::string&)>& Load) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  Load(*io, Path);
  return LoadOutcome(*io, image);
}

TOutcome Load(const std::string& Path, const std::string&) {
  return LoadWith(Path, [](TRedarAzIO& IO, const std::string& P) { IO.LoadFromFile(P); });
}

TOutcome GridLoad(const std::string& Path, const std::string&) {
  TRedarAzMView grid(nullptr);
  grid.MIO()->LoadFromFile(Path);
  return GridOutcome(grid);
}

// An editor's result: the file it wrote (and what it answered).
TOutcome Edited(bool Answer, const std::string& Path, TRedarAzIO* IO = nullptr) {
  if (!Answer) return Failed("refused" + (IO != nullptr ? ": " + IO->LoadError() + IO->InjectionError() : ""));
  return Ok(FileDigest(Path));
}


// The same through a stream of the file (the stream reads the file as the
// entry asks, so its reads fail in turn too).
TOutcome LoadStreamWith(const std::string& Path, const std::function<void(TRedarAzIO&, TStream*)>& Load) {
  return LoadWith(Path, [&](TRedarAzIO& IO, const std::string& P) {
    plat::TFileStream in(P, plat::fmOpenRead);
    Load(IO, &in);
  });
}

// The layout of the raw pixels fixture: 72 x 48, three 8-bit samples.
void RawLayout(TRedarAzIO& IO) {
  IO.IEBitmap()->Allocate(72, 48, ie24RGB);
  IO.Params().SetWidth(72);
  IO.Params().SetHeight(48);
  IO.Params().SetBitsPerSample(8);
  IO.Params().SetSamplesPerPixel(3);
}

// A grid filled by Load: its pictures, or Aborting.
TOutcome GridWith(const std::function<void(TRedarAzMView&)>& Load) {
  TRedarAzMView grid(nullptr);
  Load(grid);
  return GridOutcome(grid);
}

// The parameters a read found: the file type, size and the EXIF maker.
TOutcome ParamsOutcome(TRedarAzIO& IO) {
  if (IO.Params().FileType() == 0) return Failed("file type 0: " + IO.LoadError());
  return Ok(std::to_string(IO.Params().FileType()) + "/" + std::to_string(IO.Params().Width()) + "x" +
            std::to_string(IO.Params().Height()) + "/" + IO.Params().EXIF_Make());
}

// A record as it stores itself again.
std::string StoredDigest(const std::function<void(TStream*)>& Save) {
  plat::TMemoryStream m;
  Save(&m);
  return Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size())));
}
std::string FileDigestOf(const TIPDialogParams& V) {
  return StoredDigest([&](TStream* S) { V.SaveToStream(S); });
}
std::string FileDigestOf(const TIEICC& V) {
  return StoredDigest([&](TStream* S) { V.SaveToStream(S, true); });
}

// A count: the number, or the cause it raised.
TOutcome Counted(int32_t N) { return Ok("count " + std::to_string(N)); }

// Every entry whose run is a single call named with its class, so the
// listing of the library's readers (tools/sweep_entries.py) finds it here.
void ReaderEntries(std::vector<TEntry>& e) {
  using TRun = TEntry::TRun;
  const std::vector<std::tuple<const char*, const char*, TRun>> loads = {
      // TRedarAzIO: each format's file and stream loads.
      {"TRedarAzIO::LoadFromFileBMP", "pic.bmp", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileBMP(N); }); }},
      {"TRedarAzIO::LoadFromStreamBMP", "rle8.bmp", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamBMP(S); }); }},
      {"TRedarAzIO::LoadFromFileCUR", "pic.cur", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileCUR(N); }); }},
      {"TRedarAzIO::LoadFromStreamCUR", "pic.cur", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamCUR(S); }); }},
      {"TRedarAzIO::LoadFromFileDCX", "pages.dcx", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileDCX(N); }); }},
      {"TRedarAzIO::LoadFromStreamDCX", "pages.dcx", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamDCX(S); }); }},
      {"TRedarAzIO::LoadFromFileDICOM", "rle.dcm", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileDICOM(N); }); }},
      {"TRedarAzIO::LoadFromStreamDICOM", "deflated.dcm", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamDICOM(S); }); }},
      {"TRedarAzIO::LoadFromFileGIF", "frames.gif", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileGIF(N); }); }},
      {"TRedarAzIO::LoadFromStreamGIF", "frames.gif", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamGIF(S); }); }},
      {"TRedarAzIO::LoadFromFileHDP", "pic.wdp", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileHDP(N); }); }},
      {"TRedarAzIO::LoadFromStreamHDP", "pic.wdp", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamHDP(S); }); }},
      {"TRedarAzIO::LoadFromFileICO", "pic.ico", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileICO(N); }); }},
      {"TRedarAzIO::LoadFromStreamICO", "pic.ico", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamICO(S); }); }},
      {"TRedarAzIO::LoadFromFileJ2K", "pic.j2k", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileJ2K(N); }); }},
      {"TRedarAzIO::LoadFromStreamJ2K", "pic.j2k", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamJ2K(S); }); }},
      {"TRedarAzIO::LoadFromFileJP2", "pic.jp2", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileJP2(N); }); }},
      {"TRedarAzIO::LoadFromStreamJP2", "pic.jp2", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamJP2(S); }); }},
      {"TRedarAzIO::LoadFromFileJpeg", "pic.jpg", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileJpeg(N); }); }},
      {"TRedarAzIO::LoadFromStreamJpeg", "pic.jpg", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamJpeg(S); }); }},
      {"TRedarAzIO::LoadFromFilePCX", "pic.pcx", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFilePCX(N); }); }},
      {"TRedarAzIO::LoadFromStreamPCX", "pic.pcx", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamPCX(S); }); }},
      {"TRedarAzIO::LoadFromFilePNG", "pic.png", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFilePNG(N); }); }},
      {"TRedarAzIO::LoadFromStreamPNG", "pic.png", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamPNG(S); }); }},
      {"TRedarAzIO::LoadFromFilePSD", "pic.psd", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFilePSD(N); }); }},
      {"TRedarAzIO::LoadFromStreamPSD", "pic.psd", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamPSD(S); }); }},
      {"TRedarAzIO::LoadFromFilePXM", "pic.ppm", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFilePXM(N); }); }},
      {"TRedarAzIO::LoadFromStreamPXM", "pic.ppm", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamPXM(S); }); }},
      {"TRedarAzIO::LoadFromFileRAW", "cfa.nef", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileRAW(N); }); }},
      {"TRedarAzIO::LoadFromStreamRAW", "cfa.nef", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamRAW(S); }); }},
      {"TRedarAzIO::LoadJpegFromFileCRW", "pic.crw", [](const std::string& P, const std::string&) {
         // The larger of the two previews: pic.jpg's 72 x 48.
         const TOutcome o = LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadJpegFromFileCRW(N); });
         return o.Ok && o.Text.rfind("72x48/", 0) != 0 ? Failed("not the larger preview: " + o.Text) : o;
       }},
      {"TRedarAzIO::LoadFromFileTGA", "pic.tga", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileTGA(N); }); }},
      {"TRedarAzIO::LoadFromStreamTGA", "pic.tga", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamTGA(S); }); }},
      {"TRedarAzIO::LoadFromFileTIFF", "pages.tif", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileTIFF(N); }); }},
      {"TRedarAzIO::LoadFromStreamTIFF", "pages.tif", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamTIFF(S); }); }},
      {"TRedarAzIO::LoadFromFileWBMP", "pic.wbmp", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileWBMP(N); }); }},
      {"TRedarAzIO::LoadFromStreamWBMP", "pic.wbmp", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamWBMP(S); }); }},
      {"TRedarAzIO::LoadFromFileBMPRAW", "pixels.raw", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { RawLayout(IO); IO.LoadFromFileBMPRAW(N); }); }},
      {"TRedarAzIO::LoadFromStreamBMPRAW", "pixels.raw", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { RawLayout(IO); IO.LoadFromStreamBMPRAW(S); }); }},
      {"TRedarAzIO::LoadFromFileFormat", "pic.png", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileFormat(N, ioPNG); }); }},
      {"TRedarAzIO::LoadFromStreamFormat", "pic.jpg", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStreamFormat(S, ioJPEG); }); }},
      {"TRedarAzIO::LoadFromStream", "pages.tif", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.LoadFromStream(S); }); }},
      {"TRedarAzIO::MergeMetafile", "pic.emf", [](const std::string& P, const std::string&) {
         TIEBitmap image;
         Picture(image, 37, false, 30, 20);
         auto io = TRedarAzIO::CreateFromBitmap(&image);
         io->MergeMetafile(P, 2, 2, 20, 10);
         return LoadOutcome(*io, image);
       }},
      {"TRedarAzIO::Seek", "pages.tif", [](const std::string& P, const std::string&) { return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.Seek(ieioSeekLast, N); }); }},
      // The parameters alone.
      {"TRedarAzIO::ParamsFromFileFormat", "pages.tif", [](const std::string& P, const std::string&) {
         TIEBitmap image;
         auto io = TRedarAzIO::CreateFromBitmap(&image);
         io->ParamsFromFileFormat(P, ioTIFF);
         return ParamsOutcome(*io);
       }},
      {"TRedarAzIO::ParamsFromStream", "pic.jpg", [](const std::string& P, const std::string&) {
         TIEBitmap image;
         auto io = TRedarAzIO::CreateFromBitmap(&image);
         plat::TFileStream in(P, plat::fmOpenRead);
         io->ParamsFromStream(&in);
         return ParamsOutcome(*io);
       }},
      {"TRedarAzIO::ParamsFromStreamFormat", "pic.png", [](const std::string& P, const std::string&) {
         TIEBitmap image;
         auto io = TRedarAzIO::CreateFromBitmap(&image);
         plat::TFileStream in(P, plat::fmOpenRead);
         io->ParamsFromStreamFormat(&in, ioPNG);
         return ParamsOutcome(*io);
       }},
      // TRedarAzMIO: the grid's loads of a file or a stream.
      {"TRedarAzMIO::LoadFromFileAuto", "pages.tif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFileAuto(P); }); }},
      {"TRedarAzMIO::LoadFromFileFormat", "frames.gif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFileFormat(P, ioGIF); }); }},
      {"TRedarAzMIO::LoadFromFileGIF", "frames.gif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFileGIF(P); }); }},
      {"TRedarAzMIO::LoadFromFileTIFF", "pages.tif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFileTIFF(P); }); }},
      // A grid filled from the sweep's folder, which holds the fixture.
      {"TRedarAzMView::FillFromDirectory", "pic.png", [](const std::string&, const std::string& F) { return GridWith([&](TRedarAzMView& G) { G.FillFromDirectory(F); }); }},
      // A file loaded into a new layer of a view.
      {"TRedarAzView::LayersAdd(const std::string &, int32_t, int32_t)", "pic.png", [](const std::string& P, const std::string&) {
         TRedarAzView view(nullptr);
         const int32_t l = view.LayersAdd(P, 2, 3);
         if (view.IO()->Aborting()) return Failed("aborting: " + view.IO()->LoadError());
         return Ok(Digest(view.Layer(l)->Bitmap()));
       }},
      {"TRedarAzMIO::LoadFromFileICO", "pic.ico", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFileICO(P); }); }},
      {"TRedarAzMIO::LoadFromFileDCX", "pages.dcx", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFileDCX(P); }); }},
      {"TRedarAzMIO::LoadFromFileDICOM", "frames.dcm", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFileDICOM(P); }); }},
      {"TRedarAzMIO::LoadFromStreamGIF", "frames.gif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.MIO()->LoadFromStreamGIF(&in); }); }},
      {"TRedarAzMIO::LoadFromStreamTIFF", "pages.tif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.MIO()->LoadFromStreamTIFF(&in); }); }},
      {"TRedarAzMIO::LoadFromStreamICO", "pic.ico", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.MIO()->LoadFromStreamICO(&in); }); }},
      {"TRedarAzMIO::LoadFromStreamDCX", "pages.dcx", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.MIO()->LoadFromStreamDCX(&in); }); }},
      {"TRedarAzMIO::LoadFromStreamDICOM", "frames.dcm", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.MIO()->LoadFromStreamDICOM(&in); }); }},
      {"TRedarAzMIO::LoadFromStream", "pages.tif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.MIO()->LoadFromStream(&in); }); }},
      {"TRedarAzMIO::LoadFromStreamFormat", "pages.dcx", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.MIO()->LoadFromStreamFormat(&in, ioDCX); }); }},
      // TRedarAzMView: one entry from a file or a stream, a snapshot, and a
      // file whose pages are read when shown.
      {"TRedarAzMView::SetImageFromFile", "pages.tif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.SetImageFromFile(G.AppendImage(), P, 2); }); }},
      {"TRedarAzMView::SetImageFromStream", "pic.png", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { plat::TFileStream in(P, plat::fmOpenRead); G.SetImageFromStream(G.AppendImage(), &in); }); }},
      {"TRedarAzMView::LoadSnapshot", "grid.snap", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { if (!G.LoadSnapshot(P)) throw plat::Exception("refused"); }); }},
      {"TRedarAzMView::LoadFromFileOnDemand", "pages.tif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.LoadFromFileOnDemand(P); }); }},
  };
  for (const auto& [name, fixture, run] : loads) e.push_back({name, fixture, run});
}


// What a vector view holds: its objects as stored, and its picture.
TOutcome VectOutcome(TRedarAzVect& V) {
  plat::TMemoryStream m;
  V.SaveToStreamIEV(&m);
  return Ok(std::to_string(V.ObjectsCount()) + " objects/" + Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size()))) +
            "/" + Digest(V.IEBitmap()));
}

// What a view holds: its picture, its layers and its selection.
TOutcome ViewOutcome(TRedarAzView& V) {
  std::string out;
  for (int32_t i = 0; i < V.LayersCount(); ++i) out += Digest(V.Layer(i)->Bitmap()) + " ";
  plat::TMemoryStream m;
  if (V.Selected()) V.SaveSelectionToStream(&m);
  return Ok(out + "selection " + Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size()))));
}

// A view holding a picture, after Load: what it holds.
TOutcome ViewWith(const std::function<void(TRedarAzView&)>& Load) {
  TRedarAzView v(nullptr);
  TIEBitmap b;
  Picture(b, 31, false);
  v.IEBitmap()->Assign(&b);
  v.Update();
  Load(v);
  return ViewOutcome(v);
}

// A call given a stream of the file.
template <class F>
auto OnStream(const std::string& Path, F Call) {
  plat::TFileStream in(Path, plat::fmOpenRead);
  return Call(&in);
}

// A copy from a stream of the file into memory: its bytes, or refused.
TOutcome Copied(const std::string& Path, const std::function<bool(TStream*, TStream*)>& Copy) {
  plat::TFileStream in(Path, plat::fmOpenRead);
  plat::TMemoryStream out;
  if (!Copy(&in, &out)) return Failed("refused");
  return Ok(Hex(Fnv(out.Memory(), static_cast<size_t>(out.Size()))));
}

TOutcome Refused(bool Answer, const std::string& What) {
  if (!Answer) throw plat::Exception(What + " refused");
  return Ok("");
}

// The readers outside the I/O component's loads: counts, detection, the
// TIFF editor's reads, the views' selections, states and layers, the
// vector objects' files, the parameter records and profiles, the formats'
// file editors, and the platform's own file reads.
void OtherReaderEntries(std::vector<TEntry>& e) {
  using TRun = TEntry::TRun;
  const auto view = ViewWith;
  const auto vect = [](const std::function<void(TRedarAzVect&)>& Load) {
    TRedarAzVect v(nullptr);
    TIEBitmap b;
    Picture(b, 36, false);
    v.IEBitmap()->Assign(&b);
    Load(v);
    return VectOutcome(v);
  };
  const std::vector<std::tuple<const char*, const char*, TRun>> reads = {
      {"IECountImagesInFile", "pages.tif", [](const std::string& P, const std::string&) { return Counted(IECountImagesInFile(P)); }},
      {"IECountGIFImages", "frames.gif", [](const std::string& P, const std::string&) { return Counted(IECountGIFImages(P)); }},
      {"IECountTIFFPages", "pages.tif", [](const std::string& P, const std::string&) { return Counted(IECountTIFFPages(P)); }},
      {"IECountDCXPages", "pages.dcx", [](const std::string& P, const std::string&) { return Counted(IECountDCXPages(P)); }},
      {"IECountICOImages", "pic.ico", [](const std::string& P, const std::string&) { return Counted(IECountICOImages(P)); }},
      {"IECountDICOMFileImages", "frames.dcm", [](const std::string& P, const std::string&) { return Counted(IECountDICOMFileImages(P)); }},
      {"IECountHDPFileFrames", "pic.wdp", [](const std::string& P, const std::string&) { return Counted(IECountHDPFileFrames(P)); }},
      {"IEDetectFileFormat", "pic.jpg", [](const std::string& P, const std::string&) {
         std::string why;
         const int32_t type = IEDetectFileFormat(P, true, why);
         if (!why.empty()) return Failed(why);
         return Ok("type " + std::to_string(type));
       }},
      {"IEDetectStreamFormat", "pic.psd", [](const std::string& P, const std::string&) {
         // Detection never raises: the file stream keeps a read's failure.
         plat::TFileStream in(P, plat::fmOpenRead);
         const int32_t type = IEDetectStreamFormat(&in);
         if (!in.ReadFailure().empty()) return Failed(in.ReadFailure());
         return Ok("type " + std::to_string(type));
       }},
      {"IEDetectStreamFormat, the cause kept", "pic.psd", [](const std::string& P, const std::string&) {
         plat::TFileStream in(P, plat::fmOpenRead);
         std::string why;
         const int32_t type = IEDetectStreamFormat(&in, why);
         if (!why.empty()) return Failed(why);
         if (!in.ReadFailure().empty()) return Failed(in.ReadFailure());
         return Ok("type " + std::to_string(type));
       }},
      // The TIFF editor: a file read from a stream, pages inserted from a
      // file or a stream.
      {"TIETIFFHandler::ReadStream", "pages.tif", [](const std::string& P, const std::string&) {
         TIETIFFHandler h;
         Refused(OnStream(P, [&](TStream* S) { return h.ReadStream(S); }), "ReadStream");
         return Ok(std::to_string(h.GetPagesCount()) + " pages");
       }},
      {"TIETIFFHandler::InsertTIFFFile", "pages.tif", [](const std::string& P, const std::string&) {
         TIETIFFHandler h;
         h.ReadFile(P);  // the file read first, then its pages inserted again
         Refused(h.InsertTIFFFile(P, 1), "InsertTIFFFile");
         return Ok(std::to_string(h.GetPagesCount()) + " pages");
       }},
      {"TIETIFFHandler::InsertTIFFStream", "pages.tif", [](const std::string& P, const std::string&) {
         TIETIFFHandler h;
         Refused(OnStream(P, [&](TStream* S) { return h.InsertTIFFStream(S, 0); }), "InsertTIFFStream");
         return Ok(std::to_string(h.GetPagesCount()) + " pages");
       }},
      {"TIETIFFHandler::InsertPageAsFile", "pic.png", [](const std::string& P, const std::string&) {
         TIETIFFHandler h;
         Refused(h.InsertPageAsFile(P, 0), "InsertPageAsFile");
         return Ok(std::to_string(h.GetPagesCount()) + " pages");
       }},
      {"TIETIFFHandler::InsertPageAsStream", "pic.jpg", [](const std::string& P, const std::string&) {
         TIETIFFHandler h;
         Refused(OnStream(P, [&](TStream* S) { return h.InsertPageAsStream(S, 0); }), "InsertPageAsStream");
         return Ok(std::to_string(h.GetPagesCount()) + " pages");
       }},
      // The views: selections, a state, layers from a stream.
      {"TRedarAzView::LoadSelectionFromFile", "area.sel", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { Refused(V.LoadSelectionFromFile(P, iersNone), "selection"); }); }},
      {"TRedarAzView::LoadSelectionFromStream", "area.sel", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { Refused(OnStream(P, [&](TStream* S) { return V.LoadSelectionFromStream(S, iersNone); }), "selection"); }); }},
      {"TRedarAzView::MergeSelectionFromFile", "area.sel", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { V.Select(1, 1, 5, 5); Refused(V.MergeSelectionFromFile(P), "selection"); }); }},
      {"TRedarAzView::MergeSelectionFromStream", "area.sel", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { V.Select(1, 1, 5, 5); Refused(OnStream(P, [&](TStream* S) { return V.MergeSelectionFromStream(S); }), "selection"); }); }},
      {"TRedarAzView::LoadState", "view.state", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { Refused(V.LoadState(P), "state"); }); }},
      {"TRedarAzView::LayersLoadFromStream", "two.lyr", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { Refused(OnStream(P, [&](TStream* S) { return V.LayersLoadFromStream(S); }), "layers"); }); }},
      // The vector objects' files.
      {"TRedarAzVect::LoadFromFileIEV", "objects.iev", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { Refused(V.LoadFromFileIEV(P), "objects"); }); }},
      {"TRedarAzVect::LoadFromStreamIEV", "objects.iev", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { Refused(OnStream(P, [&](TStream* S) { return V.LoadFromStreamIEV(S); }), "objects"); }); }},
      {"TRedarAzVect::LoadObjectsFromStream", "objects.iev", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { OnStream(P, [&](TStream* S) { V.LoadObjectsFromStream(S); return 0; }); }); }},
      {"TRedarAzVect::LoadFromFileAll", "all.all", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { Refused(V.LoadFromFileAll(P), "objects and picture"); }); }},
      {"TRedarAzVect::LoadFromStreamAll", "all.all", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { Refused(OnStream(P, [&](TStream* S) { return V.LoadFromStreamAll(S); }), "objects and picture"); }); }},
      {"TRedarAzVect::LoadAllFromStream", "all.all", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { OnStream(P, [&](TStream* S) { V.LoadAllFromStream(S); return 0; }); }); }},
      {"TRedarAzVect::LoadObjectsFromTIFF", "objects.tif", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { V.LoadObjectsFromTIFF(P, 1); }); }},
      {"TRedarAzVect::ImportDXF", "shapes.dxf", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { Refused(V.ImportDXF(P), "DXF"); }); }},
      {"TRedarAzVect::SetObjBitmapFromFile", "pic.png", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { Refused(V.SetObjBitmapFromFile(V.AddNewObject(iekBITMAP, TRect{1, 1, 30, 20}, 0), P), "picture"); }); }},
      {"TRedarAzVect::SetObjBitmapFromStream", "pic.jpg", [vect](const std::string& P, const std::string&) { return vect([&](TRedarAzVect& V) { Refused(OnStream(P, [&](TStream* S) { return V.SetObjBitmapFromStream(V.AddNewObject(iekBITMAP, TRect{1, 1, 30, 20}, 0), S, ioJPEG); }), "picture"); }); }},
      // Parameter records and a colour profile.
      {"TIOParamsVals::LoadFromFile", "params.iep", [](const std::string& P, const std::string&) { TIOParamsVals v; v.LoadFromFile(P); return Ok(v.EXIF_Make() + "/" + v.IPTC_Info()->Strings(0) + "/" + std::to_string(v.JPEG_MarkerList()->Count())); }},
      {"TIOParamsVals::LoadFromStream", "params.iep", [](const std::string& P, const std::string&) { TIOParamsVals v; OnStream(P, [&](TStream* S) { v.LoadFromStream(S); return 0; }); return Ok(v.EXIF_Make() + "/" + v.IPTC_Info()->Strings(0) + "/" + std::to_string(v.JPEG_MarkerList()->Count())); }},
      {"TIOPrintPreviewParams::LoadFromFile", "print.ipp", [](const std::string& P, const std::string&) { TIOPrintPreviewParams v; v.LoadFromFile(P); return Ok(v.GetProperty("MARGINTOP")); }},
      {"TIOPrintPreviewParams::LoadFromStream", "print.ipp", [](const std::string& P, const std::string&) { TIOPrintPreviewParams v; OnStream(P, [&](TStream* S) { v.LoadFromStream(S); return 0; }); return Ok(v.GetProperty("MARGINTOP")); }},
      {"TIPDialogParams::LoadFromFile", "dialog.idp", [](const std::string& P, const std::string&) { TIPDialogParams v; v.LoadFromFile(P); return Ok(FileDigestOf(v)); }},
      {"TIPDialogParams::LoadFromStream", "dialog.idp", [](const std::string& P, const std::string&) { TIPDialogParams v; OnStream(P, [&](TStream* S) { v.LoadFromStream(S); return 0; }); return Ok(FileDigestOf(v)); }},
      {"TIEICC::LoadFromFile", "srgb.icc", [](const std::string& P, const std::string&) { TIEICC v; v.LoadFromFile(P); return Ok(FileDigestOf(v)); }},
      {"TIEICC::LoadFromStream", "srgb.icc", [](const std::string& P, const std::string&) { TIEICC v; OnStream(P, [&](TStream* S) { v.LoadFromStream(S, true); return 0; }); return Ok(FileDigestOf(v)); }},
      {"TIEHashStream::LoadFromFile", "pic.bmp", [](const std::string& P, const std::string&) { TIEHashStream h(IE_CALG_MD5, true); h.LoadFromFile(P); return Ok(h.GetHash()); }},
      {"TIEHashStream::LoadFromStream", "pic.png", [](const std::string& P, const std::string&) { TIEHashStream h(IE_CALG_MD5, true); OnStream(P, [&](TStream* S) { h.LoadFromStream(S); return 0; }); return Ok(h.GetHash()); }},
      {"TIEWICReader::Open", "pic.wdp", [](const std::string& P, const std::string&) {
         TIEWICReader r;
         Refused(r.Open(P, ioHDP), "HD Photo reader");
         return Ok(std::to_string(r.FrameCount()) + " frames");
       }},
      // Copies of a JPEG with new metadata, from a stream of the file.
      {"IECopyJpegWithEXIF", "pic.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIOParamsVals v; v.SetEXIF_HasEXIFData(true); v.SetEXIF_Make("Copied"); return IECopyJpegWithEXIF(In, Out, v); }); }},
      {"IECopyJpegWithIPTC", "photoshop.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIOParamsVals v; v.IPTC_Info()->AddStringItem(2, 5, "Copied"); return IECopyJpegWithIPTC(In, Out, v); }); }},
      {"the JPEG tools' IPTC copy", "photoshop.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIEIPTCInfoList l; l.AddStringItem(2, 5, "Copied"); TProgressRec p; return IECopyJpegWithIPTC(In, Out, &l, p); }); }},
      // The marker searches under the injections, and the Photoshop block
      // they read over its two segments.
      {"IEFindJpegSegment", "photoshop.jpg", [](const std::string& P, const std::string&) { return OnStream(P, [](TStream* S) { const std::vector<uint8_t> b = IEFindJpegSegment(S, 0xED, "Photoshop 3.0", 14); return Ok(std::to_string(b.size()) + "/" + Hex(Fnv(b.data(), b.size()))); }); }},
      {"IEFindJpegSegmentAt", "photoshop.jpg", [](const std::string& P, const std::string&) { return OnStream(P, [](TStream* S) { return Ok(std::to_string(IEFindJpegSegmentAt(S, 0xED, "Photoshop 3.0", 14))); }); }},
      {"IEFindJpegPhotoshopBlock", "photoshop.jpg", [](const std::string& P, const std::string&) { return OnStream(P, [](TStream* S) { const std::vector<uint8_t> b = IEFindJpegPhotoshopBlock(S); return Ok(std::to_string(b.size()) + "/" + Hex(Fnv(b.data(), b.size()))); }); }},
      {"TRedarAzIO::InjectJpegEXIFStream", "pic.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIEBitmap b; auto io = TRedarAzIO::CreateFromBitmap(&b); io->Params().SetEXIF_HasEXIFData(true); io->Params().SetEXIF_Make("Copied"); return io->InjectJpegEXIFStream(In, Out); }); }},
      {"TRedarAzIO::InjectJpegIPTCStream", "photoshop.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIEBitmap b; auto io = TRedarAzIO::CreateFromBitmap(&b); io->Params().IPTC_Info()->AddStringItem(2, 5, "Copied"); return io->InjectJpegIPTCStream(In, Out); }); }},
      {"TRedarAzIO::InjectJpegMetaStream", "pic.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIEBitmap b; auto io = TRedarAzIO::CreateFromBitmap(&b); io->Params().SetEXIF_HasEXIFData(true); io->Params().SetEXIF_Make("Copied"); return io->InjectJpegMetaStream(In, Out, iejmEXIF); }); }},
      // A metafile's size, a user filter file, a list of files for the grid.
      {"IEReadMetafileParams", "pic.wmf", [](const std::string& P, const std::string&) { TIOParamsVals v; OnStream(P, [&](TStream* S) { IEReadMetafileParams(S, v); return 0; }); return Ok(std::to_string(v.Width()) + "x" + std::to_string(v.Height())); }},
      {"IELoadGraphFilter", "edges.flt", [](const std::string& P, const std::string&) {
         TGraphFilter f;
         IELoadGraphFilter(P, f);
         return Ok(Hex(Fnv(&f, sizeof f)));
       }},
      {"TRedarAzMIO::LoadFromFiles", "frames.gif", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { G.MIO()->LoadFromFiles(P, true, false); }); }},
      // The formats' file editors called directly.
      {"IERemoveGIFFileFrame", "frames.gif", [](const std::string& P, const std::string&) { return Ok(std::to_string(IERemoveGIFFileFrame(P, 1, false)) + " " + FileDigest(P)); }},
      // The platform's own whole-file reads.
      {"TStrings::LoadFromFile", "lines.txt", [](const std::string& P, const std::string&) { plat::TStringList l; l.LoadFromFile(P); return Ok(l.Text()); }},
      {"TMemoryStream::LoadFromFile", "pic.bmp", [](const std::string& P, const std::string&) { plat::TMemoryStream m; m.LoadFromFile(P); return Ok(Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size())))); }},
  };
  for (const auto& [name, fixture, run] : reads) e.push_back({name, fixture, run});
}

// A codec run on a stream of the file: the picture it gave, or the reason it
// stopped (the stream's read failure first, which a caller of a codec asks
// the stream for: a codec may take a failed read for damaged data).
using TDecode = std::function<void(TStream*, TIEBitmap&, TIOParamsVals&, TProgressRec&)>;
TOutcome Decoded(const std::string& Path, const TDecode& Decode) {
  plat::TFileStream in(Path, plat::fmOpenRead);
  TIEBitmap b;
  TIOParamsVals p;
  std::atomic<bool> aborting{false};
  std::string reason;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.FailReason = &reason;
  Decode(&in, b, p, progress);
  if (aborting) return Failed(!in.ReadFailure().empty() ? in.ReadFailure() : "aborted: " + reason);
  return Ok(Digest(&b) + "/" + std::to_string(p.Width()) + "x" + std::to_string(p.Height()));
}

// A probe or a count of a stream of the file: what it answered, or the
// read failure the stream kept (probes never raise).
TOutcome Probed(const std::string& Path, const std::function<std::string(TStream*)>& Probe) {
  plat::TFileStream in(Path, plat::fmOpenRead);
  const std::string answer = Probe(&in);
  if (!in.ReadFailure().empty()) return Failed(in.ReadFailure());
  return Ok(answer);
}

// An editor of the stream that holds a file, as a caller runs it: over a
// file stream of the caller's copy of the file (its reads fail in turn
// too); the copy it leaves, or the reason it refused.
TOutcome EditedCopy(const std::string& Path, const std::string& Folder, const std::function<std::string(TStream*)>& Edit) {
  const std::string copy = Folder + "copy" + fs::path(Path).extension().string();
  {
    const testsupport::TShimPaused paused;  // the sweep's own copy
    std::ofstream(copy, std::ios::binary) << testsupport::ReadAll(Path);
  }
  std::string refused;
  {
    plat::TFileStream s(copy, plat::fmOpenReadWrite);
    refused = Edit(&s);
    if (!refused.empty() && !s.ReadFailure().empty()) refused = s.ReadFailure();
  }
  if (!refused.empty()) return Failed(refused);
  return Ok(FileDigest(copy));
}

std::string Answer(bool B) { return B ? "yes" : "no"; }

// The formats' codecs, probes and page editors, and the readers of the
// parts of the library's files, each given a stream of a file.
void StreamReaderEntries(std::vector<TEntry>& e) {
  using TRun = TEntry::TRun;
  const auto decoded = [](TDecode D) {
    return [D](const std::string& P, const std::string&) { return Decoded(P, D); };
  };
  const auto probed = [](std::function<std::string(TStream*)> F) {
    return [F](const std::string& P, const std::string&) { return Probed(P, F); };
  };
  const auto edited = [](std::function<std::string(TStream*)> F) {
    return [F](const std::string& P, const std::string& Folder) { return EditedCopy(P, Folder, F); };
  };
  const auto pages = [](int32_t N) { return N > 0 ? std::string() : std::string("refused"); };
  const auto inserted = [](std::function<int32_t(TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&)> F) {
    return [F](TStream* S) {
      TIEBitmap b;
      Picture(b, 41, false, 20, 12);
      TIOParamsVals p;
      p.SetImageIndex(1);
      p.SetGIF_ImageIndex(1);
      p.SetDCX_ImageIndex(1);
      std::atomic<bool> aborting{false};
      std::string reason;
      TProgressRec r;
      r.Aborting = &aborting;
      r.FailReason = &reason;
      const int32_t n = F(S, &b, p, r);
      return aborting ? "aborted: " + reason : n > 0 ? std::string() : std::string("refused");
    };
  };
  const std::vector<std::tuple<const char*, const char*, TRun>> reads = {
      // The decoders.
      {"IEDecodeBMP", "rle8.bmp", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { std::unique_ptr<TIEMask> m; IEDecodeBMP(S, &B, 0, P, R, false, false, m, false); })},
      {"IEDecodeBMPRAW", "pixels.raw", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) {
         B.Allocate(72, 48, ie24RGB);
         P.SetWidth(72);
         P.SetHeight(48);
         P.SetBitsPerSample(8);
         P.SetSamplesPerPixel(3);
         IEDecodeBMPRAW(S, &B, P, R);
       })},
      {"IEDecodeCUR", "pic.cur", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { std::unique_ptr<TIEMask> m; IEDecodeCUR(S, &B, P, false, R, m, false); })},
      {"IEDecodeICO", "pic.ico", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { std::unique_ptr<TIEMask> m; IEDecodeICO(S, &B, P, false, R, m, false); })},
      {"IEDecodeDCX", "pages.dcx", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { P.SetDCX_ImageIndex(2); IEDecodeDCX(S, &B, P, R, false); })},
      {"IEDecodeDICOM", "frames.dcm", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodeDICOM(S, P, &B, R, false); })},
      {"IEDecodeGIF", "frames.gif", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { std::unique_ptr<TIEMask> m; int32_t n = 0; P.SetGIF_ImageIndex(2); IEDecodeGIF(S, &B, n, P, R, false, m, false); })},
      {"IEDecodeGIFWalk", "frames.gif", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { std::unique_ptr<TIEMask> m; int32_t n = 0; TIEGIFWalk w; P.SetGIF_ImageIndex(1); IEDecodeGIFWalk(S, &B, n, P, R, false, m, false, &w); })},
      {"IEDecodeHDP", "pic.wdp", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodeHDP(S, &B, P, R, false); })},
      {"IEDecodeJ2000", "pic.jp2", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodeJ2000(S, &B, P, R, false); })},
      {"IEDecodeJpeg", "pic.jpg", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodeJpeg(S, nullptr, &B, P, R, false, false, true, false, false, false, -1, false); })},
      {"IEDecodePCX", "pic.pcx", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodePCX(S, &B, P, S->Size(), R, false); })},
      {"IEDecodePNG", "pic.png", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodePNG(S, &B, P, R, false); })},
      {"IEDecodePSD", "pic.psd", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodePSD(S, &B, P, R, false, nullptr); })},
      {"IEDecodePXM", "pic.ppm", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodePXM(S, &B, P, R, false); })},
      {"IEDecodeTGA", "pic.tga", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { std::unique_ptr<TIEMask> m; IEDecodeTGA(S, &B, P, R, false, m, false); })},
      {"IEDecodeTIFF", "pages.tif", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { std::unique_ptr<TIEMask> m; int32_t n = 0; P.SetTIFF_ImageIndex(2); IEDecodeTIFF(&B, S, n, &P, R, false, m, false, false, false, false); })},
      {"IEDecodeWBMP", "pic.wbmp", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodeWBMP(S, &B, P, R, false); })},
      {"IEFormatRead", "frames.gif", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEFormatRead(ioGIF, S, &B, P, R, false); })},
      {"IEFormatOpenFrames", "frames.gif", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) {
         auto frames = IEFormatOpenFrames(ioGIF, S);
         for (int32_t i = 0; i < 3; ++i) {
           P.SetImageIndex(i);
           frames->Read(&B, P, R, false);
         }
       })},
      // Counts and probes.
      {"IECountDCXStreamPages", "pages.dcx", probed([](TStream* S) { return std::to_string(IECountDCXStreamPages(S)); })},
      {"IECountDICOMStreamImages", "frames.dcm", probed([](TStream* S) { return std::to_string(IECountDICOMStreamImages(S)); })},
      {"IECountHDPFrames", "pic.wdp", probed([](TStream* S) { return std::to_string(IECountHDPFrames(S)); })},
      {"IECountICOStreamImages", "pic.ico", probed([](TStream* S) { return std::to_string(IECountICOStreamImages(S)); })},
      {"IECountTIFFStreamPages", "pages.tif", probed([](TStream* S) { return std::to_string(IECountTIFFStreamPages(S)); })},
      {"IEFormatCountPages", "frames.gif", probed([](TStream* S) { return std::to_string(IEFormatCountPages(ioGIF, S)); })},
      {"IEReadGIFLoopCount", "frames.gif", probed([](TStream* S) { return std::to_string(IEReadGIFLoopCount(S)); })},
      // The camera files' codec and metadata readers.
      {"IEDecodeRAW", "shot.crw", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEDecodeRAW(S, &B, P, R, false); })},
      {"IEDetectRAW", "shot.crw", probed([](TStream* S) { return Answer(IEDetectRAW(S)); })},
      {"IEReadCIFFInfo", "shot.crw", probed([](TStream* S) { TIOParamsVals p; return Answer(IEReadCIFFInfo(S, p)) + p.EXIF_Model() + p.EXIF_DateTimeOriginal(); })},
      {"IELoadRAWEXIF", "note.dng", probed([](TStream* S) { TIOParamsVals p; return Answer(IELoadRAWEXIF(S, p)) + p.EXIF_Model(); })},
      {"IEReadDNGMakerNote", "note.dng", probed([](TStream* S) { TIOParamsVals p; return Answer(IEReadDNGMakerNote(S, p)) + std::to_string(p.EXIF_MakerNote()->UnparsedDataLength()); })},
      {"IEExtractRAWJpeg(ie::TIEBitmap *, plat::TStream *)", "shot.crw", probed([](TStream* S) { TIEBitmap b; IEExtractRAWJpeg(&b, S); return Digest(&b); })},
      {"IEExtractRAWJpeg(plat::TStream *, ie::TIEBitmap *, ie::TIOParamsVals &, ie::TProgressRec &)", "shot.crw", decoded([](TStream* S, TIEBitmap& B, TIOParamsVals& P, TProgressRec& R) { IEExtractRAWJpeg(S, &B, P, R); })},
      {"IEDetectCUR", "pic.cur", probed([](TStream* S) { return Answer(IEDetectCUR(S)); })},
      {"IEDetectICO", "pic.ico", probed([](TStream* S) { return Answer(IEDetectICO(S)); })},
      {"IEDetectDCX", "pages.dcx", probed([](TStream* S) { return Answer(IEDetectDCX(S)); })},
      {"IEDetectDICOM", "frames.dcm", probed([](TStream* S) { return Answer(IEDetectDICOM(S)); })},
      {"IEDetectEMF", "pic.emf", probed([](TStream* S) { return Answer(IEDetectEMF(S)); })},
      {"IEDetectWMF", "pic.wmf", probed([](TStream* S) { return Answer(IEDetectWMF(S)); })},
      {"IEDetectHDP", "pic.wdp", probed([](TStream* S) { return Answer(IEDetectHDP(S)); })},
      {"IEDetectHDPhoto", "pic.wdp", probed([](TStream* S) { return Answer(IEDetectHDPhoto(S)); })},
      {"IEDetectJ2K", "pic.j2k", probed([](TStream* S) { return Answer(IEDetectJ2K(S)); })},
      {"IEDetectJP2", "pic.jp2", probed([](TStream* S) { return Answer(IEDetectJP2(S)); })},
      {"IEDetectPNG", "pic.png", probed([](TStream* S) { return Answer(IEDetectPNG(S)); })},
      {"IEDetectPSD", "pic.psd", probed([](TStream* S) { return Answer(IEDetectPSD(S)); })},
      {"IEDetectPXM", "pic.ppm", probed([](TStream* S) { return Answer(IEDetectPXM(S)); })},
      {"IEDetectTGA", "pic.tga", probed([](TStream* S) { return Answer(IEDetectTGA(S)); })},
      {"IEDetectTIFF", "pages.tif", probed([](TStream* S) { return Answer(IEDetectTIFF(S)); })},
      {"IEDetectTIFFCameraRaw", "pages.tif", probed([](TStream* S) { return Answer(IEDetectTIFFCameraRaw(S)); })},
      {"IEDetectAVI", "pic.bmp", probed([](TStream* S) { return Answer(IEDetectAVI(S)); })},
      {"IEIsOldPCXHeader", "pic.pcx", probed([](TStream* S) { return Answer(IEIsOldPCXHeader(S)); })},
      {"IEIsIEVStream", "objects.iev", probed([](TStream* S) { return Answer(IEIsIEVStream(S)); })},
      {"IEIsVectAllStream", "all.all", probed([](TStream* S) { return Answer(IEIsVectAllStream(S)); })},
      {"IETryLYR", "two.lyr", probed([](TStream* S) { return Answer(IETryLYR(S)); })},
      {"IEGetJpegLength", "pic.jpg", probed([](TStream* S) { return std::to_string(IEGetJpegLength(S)); })},
      {"IEJpegFindStart", "pic.jpg", probed([](TStream* S) { return std::to_string(IEJpegFindStart(S, true)); })},
      {"IEFindJpegStart", "pic.jpg", probed([](TStream* S) { return std::to_string(IEFindJpegStart(S, true)); })},
      {"IEFindTIFFHeader", "pages.tif", probed([](TStream* S) { return std::to_string(IEFindTIFFHeader(S)); })},
      {"IEReadPXMToken", "pic.ppm", probed([](TStream* S) { return IEReadPXMToken(S) + " " + IEReadPXMToken(S); })},
      {"IEReadJpegICC", "pic.jpg", probed([](TStream* S) { TIOParamsVals p; IEReadJpegICC(S, p); return std::to_string(p.InputICCProfile()->IsValid()); })},
      {"IELoadEXIFFromTIFFStream", "pages.tif", probed([](TStream* S) { TIOParamsVals p; const bool read = IELoadEXIFFromTIFFStream(S, p); return Answer(read) + "/" + p.EXIF_Make() + "/" + std::to_string(p.EXIF_XResolution()); })},
      {"IEReadJ2KSize", "pic.j2k", probed([](TStream* S) { TJ2KSize z; return Answer(IEReadJ2KSize(S, z)); })},
      // Copies of a JPEG or a TIFF with new metadata, from a stream of the
      // file into memory.
      {"IECopyJpegWithEXIF(plat::TStream *, plat::TStream *, ie::TIOParamsVals &, ie::TProgressRec &)", "pic.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIOParamsVals v; v.SetEXIF_HasEXIFData(true); v.SetEXIF_Make("Copied"); TProgressRec r; return IECopyJpegWithEXIF(In, Out, v, r); }); }},
      {"IECopyJpegWithEXIFBlock", "pic.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { const std::string block("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20); TProgressRec r; return IECopyJpegWithEXIFBlock(In, Out, block.data(), static_cast<int64_t>(block.size()), r); }); }},
      {"IECopyJpegWithSegments", "photoshop.jpg", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"; return IECopyJpegWithSegments(In, Out, iejmXMP, {std::vector<uint8_t>(xmp.begin(), xmp.end())}); }); }},
      {"IEInjectEXIFIntoTIFF", "pages.tif", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIOParamsVals v; v.SetEXIF_HasEXIFData(true); v.SetEXIF_Make("Copied"); return IEInjectEXIFIntoTIFF(In, Out, "", "", 1, v); }); }},
      {"IEInjectTIFFEXIFHook", "pages.tif", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIOParamsVals v; v.SetEXIF_HasEXIFData(true); v.SetEXIF_Artist("Someone"); return IEInjectTIFFEXIFHook(In, Out, "", "", 2, v); }); }},
      {"TRedarAzIO::InjectTIFFEXIF(plat::TStream *, plat::TStream *, int32_t)", "pages.tif", [](const std::string& P, const std::string&) { return Copied(P, [](TStream* In, TStream* Out) { TIEBitmap b; auto io = TRedarAzIO::CreateFromBitmap(&b); io->Params().SetEXIF_HasEXIFData(true); io->Params().SetEXIF_Make("Copied"); return io->InjectTIFFEXIF(In, Out, 0); }); }},
      {"TRedarAzIO::InjectTIFFEXIF(const std::string &, const std::string &, int32_t)", "pages.tif", [](const std::string& P, const std::string& Folder) {
         TIEBitmap b;
         auto io = TRedarAzIO::CreateFromBitmap(&b);
         io->Params().SetEXIF_HasEXIFData(true);
         io->Params().SetEXIF_Make("Copied");
         return Edited(io->InjectTIFFEXIF(P, Folder + "out.tif", 1), Folder + "out.tif", io.get());
       }},
      // The page editors over the stream of the caller's copy of a file.
      {"TRedarAzIO::InsertToStreamTIFF", "pages.tif", edited([](TStream* S) {
         TIEBitmap b;
         Picture(b, 42, false, 20, 12);
         auto io = TRedarAzIO::CreateFromBitmap(&b);
         io->Params().SetTIFF_ImageIndex(1);
         return io->InsertToStreamTIFF(S) > 0 && !io->Aborting() ? std::string() : "refused: " + io->LoadError();
       })},
      {"TRedarAzIO::ReplaceStreamTIFF", "pages.tif", edited([](TStream* S) {
         TIEBitmap b;
         Picture(b, 43, false, 20, 12);
         auto io = TRedarAzIO::CreateFromBitmap(&b);
         io->Params().SetTIFF_ImageIndex(2);
         return io->ReplaceStreamTIFF(S) > 0 && !io->Aborting() ? std::string() : "refused: " + io->LoadError();
       })},
      {"IEInsertTIFFPage", "pages.tif", edited([pages](TStream* S) {
         TIEBitmap b;
         Picture(b, 44, false, 20, 12);
         auto io = TRedarAzIO::CreateFromBitmap(&b);
         plat::TMemoryStream page;
         io->SaveToStreamTIFF(&page);
         page.SetPosition(0);
         return pages(IEInsertTIFFPage(S, &page, 1));
       })},
      {"IERemoveTIFFPage", "pages.tif", edited([pages](TStream* S) { return pages(IERemoveTIFFPage(S, 1)); })},
      {"IERemoveTIFFPages", "pages.tif", edited([pages](TStream* S) { return pages(IERemoveTIFFPages(S, {0, 2})); })},
      {"IEFormatRemovePage", "frames.gif", edited([pages](TStream* S) { return pages(IEFormatRemovePage(ioGIF, S, 1)); })},
      {"IERemoveGIFFrame", "frames.gif", edited([](TStream* S) { bool complete = false; return IERemoveGIFFrame(S, 1, true, &complete) > 0 && complete ? std::string() : std::string("refused"); })},
      {"IEUpdateGIFHeader", "frames.gif", edited([](TStream* S) { IEUpdateGIFHeader(S, 3, 60, 60); return std::string(); })},
      {"IEGrowGIFScreen", "frames.gif", edited([](TStream* S) { IEGrowGIFScreen(S, 60, 60); return std::string(); })},
      {"IEInsertGIFFrame", "frames.gif", edited(inserted([](TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { return IEInsertGIFFrame(S, B, P, R); }))},
      {"IEInsertDCXPage", "pages.dcx", edited(inserted([](TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { return IEInsertDCXPage(S, B, P, R); }))},
      {"IEFormatInsertPage", "pages.tif", edited(inserted([](TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { return IEFormatInsertPage(ioTIFF, S, B, P, R); }))},
      // A GIF file's editor under the I/O component's insert.
      {"IEInsertGIFFileFrame", "frames.gif", [](const std::string& P, const std::string&) {
         TIEBitmap b;
         Picture(b, 45, false, 20, 12);
         TIOParamsVals p;
         p.SetGIF_ImageIndex(1);
         std::atomic<bool> aborting{false};
         std::string reason;
         TProgressRec r;
         r.Aborting = &aborting;
         r.FailReason = &reason;
         const int32_t n = IEInsertGIFFileFrame(P, &b, p, r);
         if (aborting || n <= 0) return Failed("aborted: " + reason);
         return Ok(FileDigest(P));
       }},
      // The readers of the parts of the library's files, and the library's
      // own streams over a file.
      {"TIETIFFHandler::TIETIFFHandler(const std::string &)", "pages.tif", [](const std::string& P, const std::string&) { TIETIFFHandler h(P); return Ok(std::to_string(h.GetPagesCount()) + " pages"); }},
      {"TIETIFFHandler::TIETIFFHandler(plat::TStream *)", "pages.tif", [](const std::string& P, const std::string&) { return OnStream(P, [](TStream* S) { TIETIFFHandler h(S); return Ok(std::to_string(h.GetPagesCount()) + " pages"); }); }},
      {"TIEBitmap::Read(const std::string &, plat::TObject *)", "pic.png", [](const std::string& P, const std::string&) { TIEBitmap b; if (b.Read(P)) return Failed("not read"); return Ok(Digest(&b)); }},
      {"TIEBitmap::Read(plat::TStream *, plat::TObject *)", "pic.tga", [](const std::string& P, const std::string&) { return OnStream(P, [](plat::TFileStream* S) { TIEBitmap b; if (b.Read(S)) return Failed("not read: " + S->ReadFailure()); return Ok(Digest(&b)); }); }},
      {"TIEBufferedReadStream::TIEBufferedReadStream", "pic.bmp", [](const std::string& P, const std::string&) { return OnStream(P, [](TStream* S) { TIEBufferedReadStream r(S, 1000, false); plat::TMemoryStream m; m.CopyFrom(&r, 0); return Ok(Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size())))); }); }},
      {"TIEWideFileStream::TIEWideFileStream", "pic.bmp", [](const std::string& P, const std::string&) { TIEWideFileStream s(P, plat::fmOpenRead); plat::TMemoryStream m; m.CopyFrom(&s, 0); return Ok(Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size())))); }},
      {"IECopyStream", "pic.png", [](const std::string& P, const std::string&) { return OnStream(P, [](TStream* S) { plat::TMemoryStream m; IECopyStream(&m, S, 0); return Ok(Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size())))); }); }},
      {"TIEByteArray::AppendFromStream", "pic.bmp", [](const std::string& P, const std::string&) { return OnStream(P, [](TStream* S) { TIEByteArray a(4096); a.AppendFromStream(S, S->Size()); return Ok(Hex(Fnv(a.Data(), static_cast<size_t>(a.Size())))); }); }},
      {"TRedarAzIO::ImportMetafile(plat::TStream *, int32_t, int32_t, bool)", "pic.wmf", [](const std::string& P, const std::string&) { return LoadStreamWith(P, [](TRedarAzIO& IO, TStream* S) { IO.ImportMetafile(S, 30, 20, true); }); }},
      {"TIEWICReader::Open(plat::TStream *, int32_t)", "pic.wdp", [](const std::string& P, const std::string&) { return OnStream(P, [](plat::TFileStream* S) { TIEWICReader r; if (!r.Open(S, ioHDP)) return Failed("not opened: " + S->ReadFailure()); return Ok(std::to_string(r.FrameCount()) + " frames"); }); }},
      {"TRedarAzMView::LoadSnapshot(plat::TStream *)", "grid.snap", [](const std::string& P, const std::string&) { return GridWith([&](TRedarAzMView& G) { OnStream(P, [&](TStream* S) { return Refused(G.LoadSnapshot(S), "snapshot"); }); }); }},
  };
  // The parts of the library's files, each read from a stream of its stored
  // form: what it stores again.
  const auto view = ViewWith;
  const std::vector<std::tuple<const char*, const char*, TRun>> parts = {
      {"TIEBitmap::LoadRAWFromBufferOrStream", "bitmap.raw", [](const std::string& P, const std::string&) { return OnStream(P, [](plat::TFileStream* S) { TIEBitmap b; if (!b.LoadRAWFromBufferOrStream(nullptr, 0, S)) return Failed("not read: " + S->ReadFailure()); return Ok(Digest(&b)); }); }},
      {"TIEIPTCInfoList::LoadFromStream", "iptc.bin", [](const std::string& P, const std::string&) { TIEIPTCInfoList l; OnStream(P, [&](TStream* S) { l.LoadFromStream(S); return 0; }); return Ok(StoredDigest([&](TStream* S) { l.SaveToStream(S); })); }},
      {"TIEMarkerList::LoadFromStream", "markers.bin", [](const std::string& P, const std::string&) { TIEMarkerList l; OnStream(P, [&](TStream* S) { l.LoadFromStream(S); return 0; }); return Ok(StoredDigest([&](TStream* S) { l.SaveToStream(S); })); }},
      {"TIEDICOMTags::LoadFromStream", "tags.bin", [](const std::string& P, const std::string&) { TIEDICOMTags t; OnStream(P, [&](TStream* S) { t.LoadFromStream(S); return 0; }); return Ok(StoredDigest([&](TStream* S) { t.SaveToStream(S); })); }},
      {"TIEVirtualImageList::LoadFromStream", "store.bin", [](const std::string& P, const std::string&) { TIEVirtualImageList l("sweep", false); Refused(OnStream(P, [&](TStream* S) { return l.LoadFromStream(S); }), "image store"); return Ok(std::to_string(l.GetImageCount()) + "/" + StoredDigest([&](TStream* S) { l.SaveToStream(S); })); }},
      {"IEReadAnsiString", "ansi.bin", [](const std::string& P, const std::string&) { std::string t; OnStream(P, [&](TStream* S) { IEReadAnsiString(S, t); return 0; }); return Ok(t); }},
      {"IEReadWideString", "wide.bin", [](const std::string& P, const std::string&) { std::string t; OnStream(P, [&](TStream* S) { IEReadWideString(S, t); return 0; }); return Ok(t); }},
      {"IEReadStringList", "list.bin", [](const std::string& P, const std::string&) { plat::TStringList l; OnStream(P, [&](TStream* S) { IEReadStringList(S, &l); return 0; }); return Ok(l.Text()); }},
      {"TIELayer::LoadInfo", "layer.bin", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { OnStream(P, [&](TStream* S) { V.Layer(0)->LoadInfo(S); return 0; }); }); }},
      {"TRedarAzView::LayerLoadInfo", "layer.bin", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { OnStream(P, [&](TStream* S) { V.LayerLoadInfo(0, S); return 0; }); }); }},
      {"TRedarAzView::LoadState(plat::TStream *)", "view.state", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { Refused(OnStream(P, [&](TStream* S) { return V.LoadState(S); }), "state"); }); }},
      // The HD Photo writer over a file and over a stream: a picture read
      // from the fixture is written as a new file of the folder.
      {"TIEWICWriter::Open(const std::string &, int32_t)", "rle8.bmp", [](const std::string& P, const std::string& Folder) { return WicWritten(P, Folder, [](TIEWICWriter& W, const std::string& Out, std::unique_ptr<plat::TFileStream>&) { return W.Open(Out, ioHDP); }); }},
      {"TIEWICWriter::Open(plat::TStream *, int32_t)", "rle8.bmp", [](const std::string& P, const std::string& Folder) { return WicWritten(P, Folder, [](TIEWICWriter& W, const std::string& Out, std::unique_ptr<plat::TFileStream>& Keep) { Keep = std::make_unique<plat::TFileStream>(Out, plat::fmCreate); return W.Open(Keep.get(), ioHDP); }); }},
      {"IImageViewServices::LoadSelectionFromStream", "area.sel", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { IImageViewServices& services = V; Refused(OnStream(P, [&](TStream* S) { return services.LoadSelectionFromStream(S, false); }), "selection"); }); }},
      {"TRedarAzView::LoadSelectionFromStream(plat::TStream *, bool)", "area.sel", [view](const std::string& P, const std::string&) { return view([&](TRedarAzView& V) { Refused(OnStream(P, [&](TStream* S) { return V.LoadSelectionFromStream(S, false); }), "selection"); }); }},
  };
  for (const auto& [name, fixture, run] : parts) e.push_back({name, fixture, run});
  for (const auto& [name, fixture, run] : reads) e.push_back({name, fixture, run});
  // The codecs' reading steps and the stream header, each by its own
  // entry point (a step that tells a short read by an abort leaves the
  // reason on the stream, as its callers find it).
  const std::vector<std::tuple<const char*, const char*, TRun>> steps = {
      {"IECodecPeek", "pic.bmp", probed([](TStream* S) {
         uint8_t b[40];
         const bool whole = IECodecPeek(S, b, 40);
         return Answer(whole) + Hex(Fnv(b, sizeof b)) + "@" + std::to_string(S->Position());
       })},
      {"IECodecReadExact", "pic.bmp", probed([](TStream* S) {
         std::vector<uint8_t> b(3000);
         try {
           IECodecReadExact(S, b.data(), 3000);
         } catch (const plat::EAbort&) {
           return std::string("aborted");
         }
         return Hex(Fnv(b.data(), b.size()));
       })},
      {"IECodecReadZeroFilled", "pic.bmp", probed([](TStream* S) {
         std::vector<uint8_t> b(20000);
         const int64_t n = IECodecReadZeroFilled(S, b.data(), 20000);
         return std::to_string(n) + "/" + Hex(Fnv(b.data(), b.size()));
       })},
      {"TIECodecByteReader::TIECodecByteReader", "pic.bmp", probed([](TStream* S) {
         TIECodecByteReader r(S);
         std::string bytes;
         for (int c = r.Get(); c >= 0; c = r.Get()) bytes += static_cast<char>(c);
         return Hex(Fnv(bytes.data(), bytes.size())) + "/" + std::to_string(bytes.size());
       })},
      {"TIEStreamPositionKeeper::TIEStreamPositionKeeper", "pic.bmp", probed([](TStream* S) {
         uint8_t b[64] = {};
         {
           TIEStreamPositionKeeper keep(S);
           S->Seek(100, plat::soBeginning);
           S->Read(b, 64);
         }
         return Hex(Fnv(b, sizeof b)) + "@" + std::to_string(S->Position());
       })},
      {"IEReadStreamHeader", "headed.jpg", probed([](TStream* S) {
         int32_t length = 0;
         const bool found = IEReadStreamHeader(S, iehJFIF, length);
         return Answer(found) + std::to_string(length) + "@" + std::to_string(S->Position());
       })},
      {"IEPCXStreamData", "pic.pcx", probed([](TStream* S) {
         TIEPCXStreamData d;
         const bool found = IEPCXStreamData(S, true, d);
         return Answer(found) + std::to_string(d.BlockSize) + "/" + std::to_string(d.EndPos);
       })},
      {"IERunFormatProbe", "pic.psd", probed([](TStream* S) { return Answer(IERunFormatProbe(iepPSD, S)); })},
      // A page reader moved to another stream of the same file between
      // frames.
      {"TIEFrameReader::Rebind", "frames.gif", [](const std::string& P, const std::string&) {
         plat::TFileStream second(P, plat::fmOpenRead);
         const TOutcome o = Decoded(P, [&second](TStream* S, TIEBitmap& B, TIOParamsVals& V, TProgressRec& R) {
           auto frames = IEFormatOpenFrames(ioGIF, S);
           for (int32_t i = 0; i < 3 && !*R.Aborting; ++i) {
             if (i == 1) frames->Rebind(&second);
             V.SetImageIndex(i);
             frames->Read(&B, V, R, false);
           }
         });
         return !o.Ok && !second.ReadFailure().empty() ? Failed(second.ReadFailure()) : o;
       }},
      {"TIETIFFSource::Open", "pages.tif", probed([](TStream* S) {
         TIETIFFSource t;
         const bool open = t.Open(S, [](const std::string& Why) { throw plat::Exception(Why); });
         return Answer(open) + std::to_string(t.Version) + "/" + std::to_string(t.FirstIFD) + "/" +
                std::to_string(t.Size) + "/" + std::to_string(t.ReadEntries(t.FirstIFD).size());
       })},
      // The IPTC payload of a JPEG whose Photoshop block holds other
      // resources too, which the payload keeps.
      {"IEJpegMetaPayloads", "photoshop.jpg", probed([](TStream* S) {
         TIOParamsVals p;
         p.IPTC_Info()->AddStringItem(2, 120, "new caption");
         std::string refusal;
         std::string digest;
         for (const auto& payload : IEJpegMetaPayloads(iejmIPTC, p, S, &refusal))
           digest += Hex(Fnv(payload.data(), payload.size())) + " ";
         return digest + refusal;
       })},
      // An image store's temporary file (made in the sweep's folder) copied
      // into memory.
      {"TIEFileBuffer::CopyTo", "pic.bmp", [](const std::string&, const std::string& Folder) {
         struct TTempHere {
           std::string Saved = IETemporaryPath;
           ~TTempHere() { IETemporaryPath = Saved; }
         } temp;
         IETemporaryPath = Folder;
         TIEFileBuffer store;
         if (!store.AllocateFile(300000, "sweep", true)) return Failed("refused: " + store.LastError());
         auto* block = static_cast<uint8_t*>(store.Map(0, 300000, TIEDataAccess{iedWrite}));
         for (int32_t i = 0; i < 300000; ++i) block[i] = static_cast<uint8_t>(i * 13 + i / 1000);
         store.UnMap(block);
         plat::TMemoryStream copy;
         store.CopyTo(&copy, 0, 300000);
         return Ok(Hex(Fnv(copy.Memory(), static_cast<size_t>(copy.Size()))));
       }},
      // The image data of the GIF's first frame, found in the fixture's bytes.
      {"IEDecompressGIFLZW", "frames.gif", probed([](TStream* S) {
         const std::string& g = TFixtures::Bytes("frames.gif");
         const auto u8 = [&g](size_t At) { return static_cast<uint8_t>(g.at(At)); };
         const auto table = [&](size_t Packed) { return u8(Packed) & 0x80 ? 3u << ((u8(Packed) & 7) + 1) : 0u; };
         size_t at = 13 + table(10);
         while (u8(at) == 0x21) {  // extensions: label, then sub-blocks
           at += 2;
           while (u8(at) != 0) at += u8(at) + 1u;
           ++at;
         }
         const int32_t width = u8(at + 5) | u8(at + 6) << 8, height = u8(at + 7) | u8(at + 8) << 8;
         const bool interlaced = (u8(at + 9) & 0x40) != 0;
         at += 10 + table(at + 9);
         std::vector<char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
         S->SetPosition(static_cast<int64_t>(at));
         IEDecompressGIFLZW(S, height, width, interlaced, pixels.data());
         return Hex(Fnv(pixels.data(), pixels.size())) + "@" + std::to_string(S->Position());
       })},
      // The platform's reads of a stream.
      {"TStrings::LoadFromStream", "lines.txt", [](const std::string& P, const std::string&) { plat::TStringList l; OnStream(P, [&](TStream* S) { l.LoadFromStream(S); return 0; }); return Ok(l.Text()); }},
      {"TMemoryStream::LoadFromStream", "pic.bmp", [](const std::string& P, const std::string&) { plat::TMemoryStream m; OnStream(P, [&](TStream* S) { m.LoadFromStream(S); return 0; }); return Ok(Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size())))); }},
      {"TStream::CopyFrom", "pic.bmp", [](const std::string& P, const std::string&) { plat::TMemoryStream m; const int64_t n = OnStream(P, [&](TStream* S) { S->SetPosition(10); return m.CopyFrom(S, -1); }); return Ok(std::to_string(n) + "/" + Hex(Fnv(m.Memory(), static_cast<size_t>(m.Size())))); }},
      {"TFileStream::TFileStream", "pic.bmp", [](const std::string& P, const std::string&) {
         plat::TFileStream in(P, plat::fmOpenRead);
         std::string bytes(static_cast<size_t>(in.Size()), '\0');
         in.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
         return Ok(Hex(Fnv(bytes.data(), bytes.size())));
       }},
  };
  for (const auto& [name, fixture, run] : steps) e.push_back({name, fixture, run});
  // (It edits the file it is given.)
  for (TEntry& x : e)
    if (x.Name == "IEInsertGIFFileFrame") x.Edits = true;
}

// The entries below run TRedarAzIO::LoadFromFile, TRedarAzIO::LoadFromFileAuto,
// TRedarAzIO::ParamsFromFile, the grid's TRedarAzMIO::LoadFromFile and
// TRedarAzMIO::SaveToFile, the editors and injections, undo,
// TRedarAzView::LayersLoadFromFile and the settings file; ReaderEntries and
// OtherReaderEntries name the rest by class (tools/sweep_entries.py read
// lists every public reader and checks it is named here or in
// not_swept.txt).
std::vector<TEntry> Entries() {
  std::vector<TEntry> e;
  // Loads of every format, by extension; some by content too.
  for (const char* f : {"pic.bmp", "rle8.bmp", "rle4.bmp", "pic.png", "pic.jpg", "pic.pcx", "pic.tga", "pic.ppm",
                        "pic.wbmp", "pic.j2k", "pic.jp2", "pic.wdp", "pages.tif", "frames.gif", "pages.dcx", "pic.ico",
                        "pic.cur", "frames.dcm", "rle.dcm", "deflated.dcm", "jpeg.dcm", "cfa.nef", "pic.psd",
                        "pic.wmf", "pic.emf"})
    e.push_back({std::string("load ") + f, f, Load});
  for (const char* f : {"pic.jpg", "pages.tif", "frames.gif", "pic.png"})
    e.push_back({std::string("load by content ") + f, f, [](const std::string& P, const std::string&) {
                   return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileAuto(N); });
                 }});
  e.push_back({"last page of pages.tif", "pages.tif", [](const std::string& P, const std::string&) {
                 return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) {
                   IO.Params().SetTIFF_ImageIndex(2);
                   IO.LoadFromFileTIFF(N);
                 });
               }});
  e.push_back({"third frame of frames.gif", "frames.gif", [](const std::string& P, const std::string&) {
                 return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) {
                   IO.Params().SetGIF_ImageIndex(2);
                   IO.LoadFromFileGIF(N);
                 });
               }});
  e.push_back({"parameters of pic.jpg", "pic.jpg", [](const std::string& P, const std::string&) {
                 TIEBitmap image;
                 auto io = TRedarAzIO::CreateFromBitmap(&image);
                 io->ParamsFromFile(P);
                 if (io->Params().FileType() == 0) return Failed("file type 0: " + io->LoadError());
                 return Ok(io->Params().EXIF_Make() + "/" + std::to_string(io->Params().Width()));
               }});
  // The grid's loads, and a save that reads the grid's image store back.
  for (const char* f : {"pages.tif", "frames.gif", "pages.dcx", "frames.dcm", "pic.ico"})
    e.push_back({std::string("grid load ") + f, f, GridLoad});
  // Each page, read from the grid's image store, written to a new file.
  for (const auto& [f, out] : std::map<std::string, std::string>{
           {"pages.tif", "out.tif"}, {"frames.gif", "out.gif"}, {"pages.dcx", "out.dcx"}})
    e.push_back({"grid save of " + f, f,
                 [Out = out](const std::string& P, const std::string& Folder) {
                   TRedarAzMView grid(nullptr);
                   grid.MIO()->LoadFromFile(P);
                   if (grid.MIO()->Aborting()) return GridOutcome(grid);
                   const std::string to = Folder + Out;
                   {
                     const testsupport::TShimPaused paused;  // the sweep's own clean-up
                     fs::remove(to);
                   }
                   grid.MIO()->SaveToFile(to);
                   if (grid.MIO()->Aborting()) return Failed("aborting the save");
                   return Ok(FileDigest(to));
                 },
                 false, out, 3});
  // Editors and injections: each changes its file in place, given a picture
  // to insert.
  using TEdit = std::function<bool(TRedarAzIO&, const std::string&)>;
  const struct {
    const char* Name;
    const char* Fixture;
    TEdit Edit;
    int32_t Pages;  // in the edited file
  } edits[] = {
      {"InjectJpegEXIF", "pic.jpg",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetEXIF_HasEXIFData(true);
         IO.Params().SetEXIF_Make("Injected");
         return IO.InjectJpegEXIF(P);
       },
       1},
      {"InjectJpegIPTC", "photoshop.jpg",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().IPTC_Info()->AddStringItem(2, 5, "Swept");
         return IO.InjectJpegIPTC(P);
       },
       1},
      {"TRedarAzIO::InjectJpegMeta", "pic.jpg",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetEXIF_HasEXIFData(true);
         IO.Params().SetEXIF_Make("Meta");
         return IO.InjectJpegMeta(P, iejmEXIF);
       },
       1},
      {"InjectTIFFEXIF", "pages.tif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetEXIF_HasEXIFData(true);
         IO.Params().SetEXIF_Make("Injected");
         return IO.InjectTIFFEXIF(P, 1);
       },
       3},
      {"insert a TIFF page", "pages.tif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetTIFF_ImageIndex(1);
         IO.InsertToFileTIFF(P);
         return !IO.Aborting();
       },
       4},
      {"insert a GIF frame", "frames.gif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetGIF_ImageIndex(1);
         IO.InsertToFileGIF(P);
         return !IO.Aborting();
       },
       4},
      {"replace a TIFF page", "pages.tif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetTIFF_ImageIndex(1);
         IO.ReplaceFileTIFF(P);
         return !IO.Aborting();
       },
       3},
      {"replace a GIF frame", "frames.gif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetGIF_ImageIndex(1);
         IO.ReplaceFileGIF(P);
         return !IO.Aborting();
       },
       3},
      {"insert a DCX page", "pages.dcx",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetImageIndex(1);
         IO.InsertToFileDCX(P);
         return !IO.Aborting();
       },
       4},
      {"remove a TIFF page", "pages.tif", [](TRedarAzIO&, const std::string& P) { return IERemoveTIFFFilePage(P, 1) == 2; },
       2},
      {"remove a GIF frame", "frames.gif",
       [](TRedarAzIO&, const std::string& P) { return IERemoveGIFFileFrameW(P, 1) == 2; }, 2},
  };
  for (const auto& x : edits)
    e.push_back({x.Name, x.Fixture,
                 [Edit = x.Edit](const std::string& P, const std::string&) {
                   TIEBitmap image;
                   Picture(image, 40);
                   auto io = TRedarAzIO::CreateFromBitmap(&image);
                   return Edited(Edit(*io, P), P, io.get());
                 },
                 true, "", x.Pages});
  e.push_back({"TIFF editor", "pages.tif",
               [](const std::string& P, const std::string&) {
                 TIETIFFHandler h;
                 if (!h.ReadFile(P)) return Failed("not read");
                 h.DeletePage(0);
                 h.WriteFile(P);
                 return Ok(FileDigest(P));
               },
               true, "", 2});
  // A metafile drawn into a picture of a size of the caller's.
  e.push_back({"import pic.wmf", "pic.wmf", [](const std::string& P, const std::string&) {
                 return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.ImportMetafile(N, 30, 20, true); });
               }});
  // Undo from a snapshot in a temporary file of the folder.
  e.push_back({"undo", "pic.png", [](const std::string& P, const std::string&) {
                 TIEBitmap image;
                 auto io = TRedarAzIO::CreateFromBitmap(&image);
                 io->LoadFromFile(P);
                 if (io->Aborting()) return Failed("aborting: " + io->LoadError());
                 auto proc = TRedarAzProc::CreateFromBitmap(&image);
                 proc->SetAutoUndo(true);
                 proc->SetUndoLocation(ieFile);
                 proc->Negative();
                 const std::string changed = Digest(&image);
                 try {
                   proc->Undo();
                 } catch (const plat::Exception& x) {
                   // The picture is left as it was.
                   if (Digest(&image) != changed) return Failed("undo changed the picture and failed");
                   throw;
                 }
                 return Ok(Digest(&image));
               }});
  // Layers files.
  e.push_back({"layers file", "two.lyr", [](const std::string& P, const std::string&) {
                 TRedarAzView view(nullptr);
                 if (!view.LayersLoadFromFile(P)) return Failed("refused: " + view.IO()->LoadError());
                 std::string out;
                 for (int32_t i = 0; i < view.LayersCount(); ++i) out += Digest(view.Layer(i)->Bitmap()) + " ";
                 return Ok(out);
               }});
  // The settings file: read, and written back with a change.
  e.push_back({"settings", "px2012.ini", [](const std::string& P, const std::string&) {
                 plat::TIniFile ini(P);
                 if (!ini.ReadError().empty()) return Failed(ini.ReadError());
                 return Ok(ini.ReadString("Plexaro 2012", "Version", "") + "/" +
                           std::to_string(ini.ReadInteger("Plexaro 2012", "ThumbsSize", 0)));
               }});
  // A folder's pictures found by their listing and loaded, as a program
  // lists its photos.
  e.push_back({"TIEDirContent", "pic.png", [](const std::string& P, const std::string& Folder) {
                 TIEDirContent listing(Folder + "*.png");
                 std::string out, name;
                 while (listing.getItem(name, true, false)) {
                   const TOutcome o = Load(Folder + name, Folder);
                   if (!o.Ok) return o;
                   out += name + " " + o.Text + " ";
                 }
                 return out.empty() ? Failed("nothing listed") : Ok(out);
               }});
  e.push_back({"settings written", "px2012.ini",
               [](const std::string& P, const std::string&) {
                 plat::TMemIniFile ini(P);
                 ini.WriteString("Plexaro 2012", "AutoTime", "7");
                 ini.UpdateFile();
                 return Ok(FileDigest(P));
               },
               true});
  ReaderEntries(e);
  OtherReaderEntries(e);
  StreamReaderEntries(e);
  return e;
}

// --- The sweep --------------------------------------------------------------

TOutcome Guarded(const TEntry& E, const std::string& Path, const std::string& Folder) {
  try {
    return E.Run(Path, Folder);
  } catch (const std::exception& x) {
    return Failed(std::string("raised: ") + x.what());
  }
}

// The public entries an entry of the table runs, where its name is a
// description (tools/sweep_entries.py credits the entries a sweep ran).
std::vector<std::string> EntriesRun(const std::string& Name) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      // Descriptions that start so: a prefix, then the fixture.
      {"load by content ", {"TRedarAzIO::LoadFromFileAuto"}},
      {"load ", {"TRedarAzIO::LoadFromFile"}},
      {"grid load ", {"TRedarAzMIO::LoadFromFile"}},
      {"grid save of ", {"TRedarAzMIO::LoadFromFile", "TRedarAzMIO::SaveToFile"}},
      {"last page of ", {"TRedarAzIO::LoadFromFileTIFF"}},
      {"third frame of ", {"TRedarAzIO::LoadFromFileGIF"}},
      {"parameters of ", {"TRedarAzIO::ParamsFromFile"}},
      {"import pic.wmf", {"TRedarAzIO::ImportMetafile(const std::string &, int32_t, int32_t, bool)"}},
      {"InjectJpegEXIF", {"TRedarAzIO::InjectJpegEXIF"}},
      {"InjectJpegIPTC", {"TRedarAzIO::InjectJpegIPTC"}},
      {"InjectTIFFEXIF", {"TRedarAzIO::InjectTIFFEXIF(const std::string &, int32_t)"}},
      {"insert a TIFF page", {"TRedarAzIO::InsertToFileTIFF"}},
      {"insert a GIF frame", {"TRedarAzIO::InsertToFileGIF"}},
      {"insert a DCX page", {"TRedarAzIO::InsertToFileDCX"}},
      {"replace a TIFF page", {"TRedarAzIO::ReplaceFileTIFF"}},
      {"replace a GIF frame", {"TRedarAzIO::ReplaceFileGIF"}},
      {"remove a TIFF page", {"IERemoveTIFFFilePage"}},
      {"remove a GIF frame", {"IERemoveGIFFileFrameW"}},
      {"TIFF editor", {"TIETIFFHandler::ReadFile", "TIETIFFHandler::WriteFile"}},
      {"layers file", {"TRedarAzView::LayersLoadFromFile"}},
      {"settings written", {"TMemIniFile::TMemIniFile", "TMemIniFile::UpdateFile"}},
      {"settings", {"TIniFile::TIniFile"}},
      {"TIEDirContent", {"TIEDirContent::TIEDirContent"}},
  };
  // Entries of one overload of several.
  static const std::map<std::string, std::string> overloads = {
      {"IECopyJpegWithEXIF", "IECopyJpegWithEXIF(plat::TStream *, plat::TStream *, ie::TIOParamsVals &)"},
      {"IECopyJpegWithIPTC", "IECopyJpegWithIPTC(plat::TStream *, plat::TStream *, ie::TIOParamsVals &)"},
      {"the JPEG tools' IPTC copy",
       "IECopyJpegWithIPTC(plat::TStream *, plat::TStream *, ie::TIEIPTCInfoList *, ie::TProgressRec &)"},
      {"IEDetectFileFormat", "IEDetectFileFormat(const std::string &, bool, std::string &)"},
      {"IEDetectStreamFormat", "IEDetectStreamFormat(plat::TStream *)"},
      {"IEDetectStreamFormat, the cause kept", "IEDetectStreamFormat(plat::TStream *, std::string &)"},
      {"TIEWICReader::Open", "TIEWICReader::Open(const std::string &, int32_t)"},
      {"TRedarAzMView::LoadSnapshot", "TRedarAzMView::LoadSnapshot(const std::string &)"},
      {"TRedarAzView::LoadSelectionFromStream", "TRedarAzView::LoadSelectionFromStream(plat::TStream *, ie::TIERSOptions)"},
      {"TRedarAzView::LoadState", "TRedarAzView::LoadState(const std::string &)"},
  };
  if (const auto it = overloads.find(Name); it != overloads.end()) return {it->second};
  for (const auto& [start, entries] : runs)
    if (Name.rfind(start, 0) == 0) return entries;
  return {Name};
}

// A folder of its own holding the entry's fixture as it was, made afresh
// before each run.
struct TEntryFolder {
  explicit TEntryFolder(const TEntry& E)
      : Folder(fTemp.Folder()), Path(Folder + E.Fixture), Original(TFixtures::Bytes(E.Fixture)) {
    Fresh();
  }
  void Fresh() const {
    for (const auto& f : fs::directory_iterator(Folder)) fs::remove_all(f.path());
    std::ofstream(Path, std::ios::binary) << Original;
  }

 private:
  testsupport::TTemporaryFolder fTemp;  // first: the members below name its folder

 public:
  const std::string Folder, Path;
  const std::string& Original;
};

// In CI, the reads of an entry that fail besides its first and last ones:
// every kReadEvery-th, and at most about kReadMost of them.
constexpr int64_t kReadEvery = 3, kReadMost = 60;

void Sweep(const TEntry& E) {
  SCOPED_TRACE(E.Name);
  TEntryFolder place(E);
  const std::string& folder = place.Folder;
  const std::string& path = place.Path;
  const std::string& original = place.Original;
  const auto fresh = [&] { place.Fresh(); };
  TOutcome reference;
  int64_t reads = 0;
  {
    TFailingReads count(folder);
    reference = Guarded(E, path, folder);
    reads = TFailingReads::Reads();
  }
  ASSERT_TRUE(reference.Ok) << reference.Text;
  ASSERT_GT(reads, 0);
  if (E.Pages > 0) {
    // ImageMagick reads every page of what the run made, without a word.
    const std::string made = E.Made.empty() ? path : folder + E.Made;
    const std::string pages = testsupport::Capture("identify '" + made + "' 2>&1 >/dev/null; identify -format '%s\\n' '" +
                                                   made + "' 2>/dev/null | wc -l");
    EXPECT_EQ(pages, std::to_string(E.Pages) + "\n") << made;
  }
  const std::string edited = testsupport::ReadAll(path);
  // Every read in turn (CI: the first and last reads and every third
  // between; testsupport::SweepPosition): failed, cut to half and cut by
  // one byte.
  const size_t offset = testsupport::SweepOffset(E.Name.c_str());
  const int64_t stride = testsupport::SweepStride(reads, kReadEvery, kReadMost);
  for (int64_t n = 1; n <= reads; ++n)
    for (const auto kind : {TFailingReads::Error, TFailingReads::Short, TFailingReads::OneShort}) {
      if (!testsupport::SweepPosition(n - 1, reads, stride, static_cast<int64_t>(offset))) continue;
      SCOPED_TRACE(std::string(kind == TFailingReads::Error ? "read " : kind == TFailingReads::Short ? "half read "
                                                                                                     : "one byte short read ") +
                   std::to_string(n) + " of " + std::to_string(reads));
      fresh();
      TOutcome o;
      int64_t failed = 0;
      int64_t asked = 0;
      {
        TFailingReads faults(folder, n, kind);
        o = Guarded(E, path, folder);
        failed = TFailingReads::Failed();
        asked = TFailingReads::Asked();
      }
      // The run met the read the fault was put on (a read of one byte
      // cannot be cut short).
      EXPECT_GE(asked, 0) << "the read was not reached";
      if (kind == TFailingReads::Error || asked >= 2) {
        EXPECT_EQ(failed, 1) << "the fault did not fire";
      }
      const std::string now = testsupport::ReadAll(path);
      if (o.Ok) {
        EXPECT_EQ(o.Text, reference.Text);
        EXPECT_TRUE(now == (E.Edits ? edited : original)) << "the file is neither as it was nor as edited";
      } else {
        EXPECT_EQ(kind, TFailingReads::Error) << "a short read failed: " << o.Text;
        EXPECT_NE(o.Text.find("Input/output error"), std::string::npos) << "failed without the cause: " << o.Text;
        EXPECT_TRUE(now == original) << "a failed run changed the file";
      }
    }
  ::testing::Test::RecordProperty(E.Name, std::to_string(reads) + " reads");
  if (!::testing::Test::HasFailure())
    for (const std::string& name : EntriesRun(E.Name)) testsupport::CreditSweptEntry("read", name);
}

class ReadSweep : public ::testing::TestWithParam<size_t> {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
};

const std::vector<TEntry>& AllEntries() {
  static const std::vector<TEntry> entries = Entries();
  return entries;
}

TEST_P(ReadSweep, EveryReadFailsInTurn) { Sweep(AllEntries()[GetParam()]); }

// --- The same entries under the C library's faults ----------------------------
//
// The fault shim (tests/support/faultshim.c) stands between the program and
// the C library: every file call the program imports (TFaultShim::Kinds():
// opens, reads, writes, seeks, flushes, closes, renames, size changes,
// folder opens and reads, the stat family, access, changes of mode and
// owner, mkdir, rmdir, unlink, link, statfs, posix_fallocate, maps, dup,
// the stdio streams) on the entry's folder fails in turn, below the
// library's own wrappers and in the libraries it calls. A hard fault (EIO;
// for a write a full disk from then on; for a size change a file-size
// limit; for a seek an offset the system cannot take) either leaves the run
// as the one without a fault, or fails it naming the cause: a query that
// failed is never an answer. A legal one (a short read or write, EINTR) is
// no failure at all: the run gives exactly what it gives without it. Every run checks that its fault fired. The test
// runs the program again under the shim (RunSelfUnderShim) when this
// process is not. In CI it takes every fourth entry of the table and of
// each kind of call the first and last positions and every kShimEvery-th
// between, at most about kShimMost (testsupport::SweepPosition);
// IE_FULL_SWEEPS=1 takes every entry at every position. The entries are
// dealt to kShimParts tests, so that the test program's shards share them.
constexpr size_t kShimEntryEvery = 4;
constexpr int64_t kShimEvery = 2, kShimMost = 30;
constexpr int kShimParts = 3;

struct TShimFault {
  const char* Kind;
  const char* Fault;  // "error", "short", "interrupt"
  int Errno;
  bool Once;
};

// The faults each kind of call meets: one that fails, and one a correct
// caller must ride out.
std::vector<TShimFault> ShimFaults(const std::string& Kind) {
  if (Kind == "read") return {{"read", "error", EIO, true}, {"read", "short", 0, true}};
  if (Kind == "write") return {{"write", "error", ENOSPC, false}, {"write", "short", 0, true}};
  if (Kind == "lseek") return {{"lseek", "error", EOVERFLOW, true}};
  if (Kind == "ftruncate") return {{"ftruncate", "error", EFBIG, false}, {"ftruncate", "interrupt", 0, true}};
  if (Kind == "close" || Kind == "rename") return {{Kind == "close" ? "close" : "rename", "error", EIO, true}};
  if (Kind == "open") return {{"open", "error", EIO, true}, {"open", "interrupt", 0, true}};
  if (Kind == "opendir") return {{"opendir", "error", EIO, true}, {"opendir", "interrupt", 0, true}};
  if (Kind == "fsync") return {{"fsync", "error", EIO, true}, {"fsync", "interrupt", 0, true}};
  // A full disk for the calls that take room, too many open files for a
  // duplicate; a failing disk for the rest (the queries among them).
  static const std::map<std::string, int> errors{
      {"fallocate", ENOSPC}, {"fwrite", ENOSPC}, {"fflush", ENOSPC}, {"mkdir", ENOSPC}, {"dup", EMFILE}};
  const auto e = errors.find(Kind);
  static std::map<std::string, std::string> names;  // the kinds' names outlive the table
  const char* kind = names.emplace(Kind, Kind).first->second.c_str();
  return {{kind, "error", e != errors.end() ? e->second : EIO, true}};
}

// What the shim sweep ran: entries, calls counted, runs.
struct TShimFigures {
  int64_t Entries = 0, Calls = 0, Runs = 0;
};

void SweepUnderShim(const TEntry& E, TShimFigures& Figures) {
  SCOPED_TRACE(E.Name);
  TEntryFolder place(E);
  const std::string& folder = place.Folder;
  const std::string& path = place.Path;
  const std::string& original = place.Original;
  const auto fresh = [&] { place.Fresh(); };
  TOutcome reference;
  std::map<std::string, long> calls;
  static const std::vector<std::string> kinds = testsupport::TFaultShim::Kinds();
  {
    testsupport::TFaultShim count(folder);
    reference = Guarded(E, path, folder);
    for (const std::string& k : kinds) calls[k] = testsupport::TFaultShim::Calls(k);
  }
  ASSERT_TRUE(reference.Ok) << reference.Text;
  const std::string edited = testsupport::ReadAll(path);
  ++Figures.Entries;
  const size_t offset = testsupport::SweepOffset(E.Name.c_str());
  for (const std::string& kind : kinds) {
    Figures.Calls += calls[kind];
    for (long at = 0; at < calls[kind]; ++at)
      for (const TShimFault& f : ShimFaults(kind)) {
        if (!testsupport::SweepPosition(at, calls[kind], testsupport::SweepStride(calls[kind], kShimEvery, kShimMost),
                                        static_cast<int64_t>(offset)))
          continue;
        SCOPED_TRACE(kind + " #" + std::to_string(at) + " of " + std::to_string(calls[kind]) + ": " +
                     f.Fault + (f.Errno != 0 ? std::string(" ") + plat::SysErrorMessage(f.Errno) : std::string()));
        fresh();
        TOutcome o;
        long fired = 0;
        {
          testsupport::TFaultShim fault(folder, f.Kind, at, f.Fault, f.Errno, f.Once);
          o = Guarded(E, path, folder);
          fired = testsupport::TFaultShim::Fired();
        }
        ++Figures.Runs;
        EXPECT_GE(fired, 1) << "the fault did not fire";
        const std::string now = testsupport::ReadAll(path);
        const bool legal = std::string(f.Fault) != "error";
        if (o.Ok) {
          EXPECT_EQ(o.Text, reference.Text) << "success with another result";
          EXPECT_TRUE(now == (E.Edits ? edited : original)) << "the file is neither as it was nor as edited";
        } else {
          EXPECT_FALSE(legal) << "a legal short transfer or interruption failed the run: " << o.Text;
          EXPECT_NE(o.Text.find(plat::SysErrorMessage(f.Errno)), std::string::npos)
              << "failed without the cause: " << o.Text;
          EXPECT_TRUE(now == original) << "a failed run changed the file";
        }
        if (::testing::Test::HasFailure()) return;
      }
  }
}

class ShimSweep : public ::testing::TestWithParam<int> {};

TEST_P(ShimSweep, EveryCallOfTheCLibraryFailsInTurn) {
  if (!testsupport::TFaultShim::Loaded()) {
    // This process does not run under the shim: the program runs again
    // under it, this test alone.
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(testsupport::TFaultShim::RunSelfUnderShim(std::string(self->test_suite_name()) + "." + self->name()), 0);
    return;
  }
  IEInitializeRedarAzIO();
  IERegisterFormatCodecs();
  TShimFigures figures;
  const std::vector<TEntry>& entries = AllEntries();
  // The entries taken, dealt to the parts in turn.
  size_t taken = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!testsupport::SweepTakes(i, kShimEntryEvery)) continue;
    if (taken++ % kShimParts != static_cast<size_t>(GetParam())) continue;
    SweepUnderShim(entries[i], figures);
    if (HasFailure()) break;
  }
  IEFinalizeRedarAzIO();
  ::testing::Test::RecordProperty("shim", std::to_string(figures.Entries) + " entries, " +
                                              std::to_string(figures.Calls) + " calls, " +
                                              std::to_string(figures.Runs) + " runs");
  std::printf("shim sweep: %lld entries, %lld calls, %lld runs\n", static_cast<long long>(figures.Entries),
              static_cast<long long>(figures.Calls), static_cast<long long>(figures.Runs));
}

INSTANTIATE_TEST_SUITE_P(Parts, ShimSweep, ::testing::Range(0, kShimParts));

INSTANTIATE_TEST_SUITE_P(Entries, ReadSweep, ::testing::Range<size_t>(0, AllEntries().size()),
                         [](const ::testing::TestParamInfo<size_t>& Info) {
                           std::string name;
                           for (char c : AllEntries()[Info.param].Name)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
