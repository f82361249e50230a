// The PDF writer: PDF 1.4 documents, one image per page, each page holding
// one image XObject scaled to fit the paper and placed at its top-left
// corner. A document is built in three steps (begin, add pages, close) with
// the PDF object model of input/output (pdfobjects.h); nothing reaches the
// stream before it is closed. IEEncodePDF does all three for one image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/pdfobjects.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/streams.h"

namespace ie {

// The document handle: every numbered object (the catalog first, then the
// shared resources), the pages, the image and content streams (objects of
// the list) and the resources dictionary with its XObject entries.
struct TIEPDFDocument {
  TIEPDFObjectList Objects;
  TIEPDFPageList Pages;
  std::vector<TIEPDFStreamObject*> Images;
  std::vector<TIEPDFStreamObject*> Contents;
  TIEPDFDictionaryObject* Catalog = nullptr;
  TIEPDFDictionaryObject* Resources = nullptr;
};

// A new document: the catalog (object 1) and the resources dictionary
// (object 2: ProcSet [PDF ImageB] and the XObject dictionary).
std::unique_ptr<TIEPDFDocument> IECreatePDFDocument(TIOParamsVals& IOParams);
// Adds Bitmap (ie1g or ie24RGB; others are converted in a copy) as a page
// with the compression PDF_Compression: its image stream (moved to a
// temporary file), its content stream and its page dictionary. A 1-bit image
// asked for JPEG is Group 3 2-D coded (and PDF_Compression says so); colour
// images with run-length or fax compression are stored uncompressed. A page
// whose encoding fails (abort flag), or LZW without an LZW coder, adds
// nothing. JPEG in CMYK or YCCK is written as YCbCr.
void IEAddPDFPage(TIEPDFDocument* Handle, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Adds the page tree and the information dictionary and writes the whole
// document; nothing for a null handle.
void IEClosePDFDocument(TIEPDFDocument* Handle, TStream* Stream, TIOParamsVals& IOParams);
// A one-page document; nothing is written when the page fails.
void IEEncodePDF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// The PDF codec's entries: the one-page writer and the document writer of
// input/output.
void IEInstallPDFCodec();
void IERemovePDFCodec();

}  // namespace ie
