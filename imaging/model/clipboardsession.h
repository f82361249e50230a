// Holds the platform clipboard open for the length of one operation of a
// component (copy, cut, paste), and closes it however the operation ends.
#pragma once

#include "imaging/model/fileutils.h"
#include "platform/services/clipboard.h"

namespace ie {

class TIEClipboardSession {
 public:
  TIEClipboardSession() : fOpen(IEOpenClipboard()) {}
  ~TIEClipboardSession() {
    if (fOpen) plat::CloseClipboard();
  }
  TIEClipboardSession(const TIEClipboardSession&) = delete;
  TIEClipboardSession& operator=(const TIEClipboardSession&) = delete;
  explicit operator bool() const { return fOpen; }

 private:
  bool fOpen;
};

}  // namespace ie
