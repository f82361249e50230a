// The PostScript writer: DSC-conforming Level 2 documents, one image per
// page, scaled to fit the paper and placed at its top-left corner. A
// document is built in three steps (begin, add pages, close) so that several
// images can share one file; IEEncodePS does all three for one image. Image
// data is ASCII85 text: 1-bit images run-length, Group 4 or Group 3 2-D
// coded, colour images run-length coded per channel or JPEG coded. Lines end
// with CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/pagedocs.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/streams.h"

namespace ie {

// The document handle: where the "%%Pages:" line starts and where the next
// page (or the trailer) goes, and the pages written so far.
struct TIEPSDocument {
  int64_t PagesPos = 0;
  int64_t NextPos = 0;
  int32_t Pages = 0;
};

// Writes the header comments (title PS_Title, bounding box from
// PS_PaperWidth x PS_PaperHeight, a page count that each page updates).
std::unique_ptr<TIEPSDocument> IECreatePSDocument(TStream* Stream, TIOParamsVals& IOParams);
// Appends Bitmap (ie1g or ie24RGB; others are converted in a copy) as a page
// with the compression PS_Compression. A page whose encoding fails (abort
// flag) is not written and not counted. JPEG with a 1-bit image writes it
// Group 4 coded; a JPEG colour space other than grey is written as YCbCr,
// grey as one component.
void IEAddPSPage(TIEPSDocument* Handle, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                 TProgressRec& Progress);
// "%%Trailer" and "%%EOF" at the end of the pages; nothing for a null
// handle.
void IEClosePSDocument(TIEPSDocument* Handle, TStream* Stream);
// A one-page document; nothing is written when the page fails.
void IEEncodePS(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// The rows of a 1-bit image (as the bitmap stores them, 1 = white) coded
// with the Group 4 (Group4 true) or Group 3 2-D fax coder, as one block.
// Shared by the PostScript and PDF writers.
std::vector<uint8_t> IEEncodeFaxImage(TIEBitmap* Bitmap, bool Group4, TProgressRec& Progress);
// The bitmap a page shows: Bitmap itself when ie1g or ie24RGB, else an
// ie24RGB copy held in Converted; a bitmap with an alpha channel that is not
// full is shown over white (a copy; a 1-bit one white where alpha is below
// 128). BitsPerSample and SamplesPerPixel are set to the page's (1 and 1, or
// 8 and 3).
TIEBitmap* IEPageBitmap(TIEBitmap* Bitmap, TIOParamsVals& IOParams, std::unique_ptr<TIEBitmap>& Converted);
// Bitmap as a JPEG for a page: CMYK and YCCK, which the page's three
// components would not match, are written as YCbCr (IOParams' colour space
// is given back afterwards).
void IEEncodePageJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Width blue-green-red pixels at Src as red-green-blue at Dst.
void IEPageRowToRGB(const uint8_t* Src, int32_t Width, uint8_t* Dst);
// W x H of the bitmap scaled by the largest factor that fits the paper.
void IEPageImageSize(TIEBitmap* Bitmap, int32_t PaperWidth, int32_t PaperHeight, int32_t& W, int32_t& H);

// The PostScript codec's entries: the one-page writer and the document
// writer of input/output.
void IEInstallPSCodec();
void IERemovePSCodec();

}  // namespace ie
