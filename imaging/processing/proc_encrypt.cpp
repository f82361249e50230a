// TRedarAzProc: encryption of the whole image and its alpha channel.
#include "imaging/processing/proc_p.h"

namespace ie {

// Encrypts or decrypts the picture in place, then its alpha channel, if it has one, with the same
// key. The passkey forms only derive a key and call the key forms, which do nothing when
// BeginWhole refuses.
void TRedarAzProc::Encrypt(const std::string& Passkey) { Encrypt(IEPasskeyToKey(Passkey)); }

void TRedarAzProc::Decrypt(const std::string& Passkey) { Decrypt(IEPasskeyToKey(Passkey)); }

void TRedarAzProc::Encrypt(const TIECryptKey& key) {
  if (!BeginWhole({}, "Encrypt")) return;
  IEEncryptBitmap(fIEBitmap, key, this, OnProgress);
  if (TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt()) {
    IEEncryptBitmap(alpha, key, this, OnProgress);
    // The alpha bytes have just been rewritten, so the full flag must be brought back in line with
    // them.
    alpha->SyncFull();
  }
  EndWhole();
}

void TRedarAzProc::Decrypt(const TIECryptKey& key) {
  if (!BeginWhole({}, "Decrypt")) return;
  IEDecryptBitmap(fIEBitmap, key, this, OnProgress);
  if (TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt()) {
    IEDecryptBitmap(alpha, key, this, OnProgress);
    alpha->SyncFull();
  }
  EndWhole();
}

}  // namespace ie
