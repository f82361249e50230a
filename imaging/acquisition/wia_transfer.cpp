// TIEWia's transfer: the take-picture and synchronise steps, the data
// callback and the decoding of each page into ProcessingBitmap.
#include <atomic>
#include <chrono>
#include <thread>

#include "imaging/acquisition/wia.h"
#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iemask.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"

namespace ie {

namespace {

// With the 100 ms sleep after each round that brings no event, 50 rounds wait about 5 seconds,
// plus the time the synchronise commands take.
constexpr int32_t kSynchronizeRounds = 50;

// The parameters a non-JPEG page passes on.
void CopyPageParams(const TIOParamsVals& From, TIOParamsVals& To, bool Whole) {
  // Callers pass Whole for a JPEG page, whose parameters replace the target's altogether. For
  // other pages only the six fields below are overwritten and the rest of To keeps its values.
  if (Whole) {
    To.Assign(&From);
    return;
  }
  To.SetDpiX(From.DpiX());
  To.SetDpiY(From.DpiY());
  To.SetBitsPerSample(From.BitsPerSample());
  To.SetSamplesPerPixel(From.SamplesPerPixel());
  To.SetWidth(From.Width());
  To.SetHeight(From.Height());
}

}  // namespace

// Decodes into the local page first and assigns it to ProcessingBitmap only on success, so a page
// that fails leaves the earlier picture in place. A false result comes with a text in fLastError;
// Transfer counts it as a failed page and lets the transfer run on.
bool TIEWia::WiaPageReceived(const plat::TDeviceDataHeader& Header, const uint8_t* Data, int64_t DataLen) {
  TCustomMemoryStream stream(const_cast<uint8_t*>(Data), Data ? DataLen : 0);
  TIOParamsVals params;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  // The decoders get only this pointer, so aborting has to outlive them; it is read again once
  // they have returned.
  progress.Aborting = &aborting;
  TIEBitmap page;
  bool decoded = false;
  const bool jpeg = Header.Format == plat::DeviceFormatJPEG;
  const bool bitmap = Header.Format == plat::DeviceFormatMemoryBMP || Header.Format == plat::DeviceFormatBMP;
  if (bitmap && DataLen > 0 && Data) {
    // The bitmap reader fills what is missing with blank rows: a page cut
    // short by the device is refused here instead.
    const int64_t need = IEWiaDibBytesNeeded(Data, DataLen, Header.Format == plat::DeviceFormatBMP);
    // A negative need is refused like a short page. If the header asks for 1000 bytes and 900
    // came, the page ends here, before anything is decoded or saved.
    if (need < 0 || DataLen < need) {
      fLastError = "The device sent an incomplete picture.";
      return false;
    }
  }
  if (DataLen > 0 && Data) {
    try {
      if (Header.Format == plat::DeviceFormatMemoryBMP || Header.Format == plat::DeviceFormatBMP) {
        std::unique_ptr<TIEMask> alpha;
        IEDecodeBMP(&stream, &page, 0, params, progress, false, Header.Format == plat::DeviceFormatMemoryBMP, alpha,
                    true);
        decoded = true;
      } else if (jpeg) {
        IEDecodeJpeg(&stream, nullptr, &page, params, progress, false, false, true, false, true, true, -1,
                     params.IsNativePixelFormat());
        decoded = true;
      }
    } catch (const std::exception&) {
      // A decoder's exception becomes an ordinary failed page here, so it does not pass through
      // the device's callback.
      decoded = false;
    }
  }
  // A decoder that returns normally is not enough: an abort, an empty size or a missing
  // ProcessingBitmap also makes the page fail.
  decoded = decoded && !aborting.load() && page.Width() > 0 && page.Height() > 0 && ProcessingBitmap;
  if (!fSaveTransferBufferAs.empty() && Data && DataLen > 0) {
    try {
      WriteFileAtomic(fSaveTransferBufferAs, Data, DataLen);
    } catch (const std::exception&) {
      // the copy of the raw bytes is a convenience; the page stands without it
    }
  }
  if (!decoded) {
    // An earlier text is kept, so after several undecodable pages the message still tells of the
    // first one.
    if (fLastError.empty())
      fLastError = DataLen > 0 ? "The device sent a picture that could not be decoded." : "The device sent no picture.";
    return false;
  }
  ProcessingBitmap->Assign(&page);
  ++fDecodedPages;
  if (OnGetPage) {
    // The handler may point target at a TIOParamsVals to receive the page's parameters. With null
    // or an object of another type the cast gives null and nothing is copied.
    TObject* target = nullptr;
    OnGetPage(ProcessingBitmap, target, params.DpiX(), params.DpiY());
    if (auto* p = dynamic_cast<TIOParamsVals*>(target)) CopyPageParams(params, *p, jpeg);
  }
  ProcessingInfo.DPIX = params.DpiX();
  ProcessingInfo.DPIY = params.DpiY();
  if (auto* io = dynamic_cast<TRedarAzIO*>(fOwner)) CopyPageParams(params, io->Params(), jpeg);
  return true;
}

// Runs in a fixed order: connect, resolve the item, optionally take a picture, set the transfer
// properties, receive the pages through WiaPageReceived, then choose the error text. It returns
// true only if at least one page was decoded and none failed.
bool TIEWia::Transfer(TIEWiaItem* item, bool MultiPage) {
  fLastError.clear();
  fDecodedPages = 0;
  int32_t failedPages = 0;
  if (!fManager) {
    fLastError = "No device manager.";
    return false;
  }
  EnsureWiaConnected();
  if (!fRoot) {
    fLastError = "There is no connected camera or scanner.";
    return false;
  }
  if (item && !Owns(item)) {
    fLastError = "The picture belongs to an earlier connection to the device.";
    return false;
  }
  // Finding no item is an error only when no picture is to be taken, since the take-picture step
  // can still supply the source.
  const bool found = ResolveWiaItem(item, false);
  if (!found && !fTakePicture) {
    fLastError = "The device holds no picture.";
    return false;
  }
  const bool camera = fDeviceType == iewDigitalCamera;
  TIEWiaItem* source = item;
  std::shared_ptr<TIEWiaItem> taken;  // the picture the take-picture command made
  if (fTakePicture) {
    // Both are reset before the command, so that whatever ProcessEvents leaves in them belongs to
    // this picture.
    fLastEvent = ieeNone;
    fCreatedItem.clear();
    std::string newPath;
    fDevice->Command("/", plat::dcTakePicture, newPath);
    ProcessEvents();
    if (camera) {
      for (int32_t round = 0; round < kSynchronizeRounds; ++round) {
        std::string ignored;
        fDevice->Command("/", plat::dcSynchronize, ignored);
        ProcessEvents();
        if (fLastEvent != ieeNone) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // The item list is refreshed before the last item is looked up, as the new picture is not in
      // the old list. That item is the fallback when neither the command nor an event names a
      // path.
      UpdateItems();
      TIEWiaItem* last = nullptr;
      if (ResolveWiaItem(last, true)) source = last;
    }
    if (newPath.empty()) newPath = fCreatedItem;
    if (!newPath.empty()) {
      // taken owns the new item while source is only a raw pointer to it, so taken has to live
      // until the transfer and the possible deletion are over.
      taken = NewItem(newPath);
      uint32_t flags = 0;
      if (fDevice->ItemType(newPath, flags)) taken->ItemType = IEWiaItemTypeFromFlags(flags);
      source = taken.get();
    }
  }
  if (!source) {
    fLastError = "The device holds no picture.";
    return false;
  }
  // The multi-page mode is tried only on request; if the device refuses it, the single-page
  // callback mode is set instead.
  if (!MultiPage || !SetItemProperty(plat::dpTymed, plat::dtyMultiPageCallback, source))
    SetItemProperty(plat::dpTymed, plat::dtyCallback, source);
  const plat::TDeviceGuid format =
      fTransferFormat == ietfJpeg ? plat::DeviceFormatJPEG : plat::DeviceFormatMemoryBMP;
  WriteWiaProperty(plat::dpFormat, IEWiaGuidToText(format), source);

  TWiaDataCallBack callback;
  // The lambdas refer to failedPages and callback, which are locals, so the device has to deliver
  // its pages before its Transfer call returns.
  callback.OnGetPage = [this, &failedPages](const plat::TDeviceDataHeader& h, const uint8_t* d, int64_t n) {
    if (!WiaPageReceived(h, d, n)) ++failedPages;
    return true;  // a page never stops the transfer
  };
  callback.OnProgress = OnProgress;
  const bool ok = fDevice->Transfer(source->This, [&](int32_t m, int32_t p, const plat::TDeviceDataHeader* h,
                                                       const uint8_t* d, int64_t n) {
    return callback.BandedDataCallback(m, p, h, d, n);
  });
  ProcessEvents();
  uint32_t flags = 0;
  // The texts are tried from the most specific down: the device's own error, a lost connection
  // (the root no longer answers), a stopped transfer, and last a transfer that brought no page.
  const std::string deviceError = ok ? std::string() : fDevice->TransferError();
  if (!ok && !deviceError.empty()) {
    // The device says which page failed; the pages before it were handed
    // over.
    fLastError = deviceError;
    if (fDecodedPages > 0)
      fLastError += " " + std::to_string(fDecodedPages) + (fDecodedPages == 1 ? " page" : " pages") + " arrived.";
  } else if (!ok && !fDevice->ItemType("/", flags)) {
    fLastError = "The device is no longer connected.";
  } else if (!ok && fLastError.empty()) {
    fLastError = "The transfer was stopped.";
  } else if (ok && fDecodedPages == 0 && fLastError.empty()) {
    fLastError = "The device sent no picture.";
  }
  // A page that could not be decoded is lost: the transfer failed, even
  // when the pages around it arrived.
  if (ok && failedPages > 0 && fDecodedPages > 0)
    fLastError = std::to_string(failedPages) + (failedPages == 1 ? " page" : " pages") + " of " +
                 std::to_string(failedPages + fDecodedPages) + " could not be used: " + fLastError;
  // With two pages decoded and one failed, the text begins "1 page of 3 could not be used" and the
  // result is false, although the two pages were handed over.
  const bool success = ok && fDecodedPages > 0 && failedPages == 0;
  // Only the picture just taken, and only once it is safely here, is removed.
  if (success && taken && source == taken.get() && fDeleteTakenPicture && camera) DeleteItem(taken.get());
  return success;
}

}  // namespace ie
