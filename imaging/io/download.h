// Downloads from http, https and ftp addresses (over libcurl).
//
// The address rules: "http://", "https://" or "ftp://" (any case), then a
// host part that must be followed by "/" (the path starts there); the host
// part may carry "user:password@" (an "@" without ":" is refused) and
// ":port" (a port that is not a number is 80; without one 80, 443 or 21).
// With a proxy address the request goes through that proxy with ProxyUser
// and ProxyPassword, and the address's own user name and password are not
// used. Certificates are verified; redirects are followed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// An address taken apart by the rules above. Kind as IEGetURLTypeW: 1 http,
// 2 https, 3 ftp.
struct TIEURLParts {
  int32_t Kind = 0;
  std::string Host;
  int32_t Port = 0;
  std::string Path;  // from the "/" after the host
  std::string User, Password;
};
// False for an address the rules refuse.
bool IEParseDownloadURL(const std::string& URL, TIEURLParts& Parts);

// What a download ended with: the HTTP status (0 for FTP or when no answer
// came) and, on failure, the network error or the reason in words.
struct TIEDownloadStatus {
  int32_t HttpStatus = 0;
  std::string Error;
};

// Writes the resource at URL to Stream from its position. True only when the
// whole resource arrived: a refused address, a connection or transfer error,
// an HTTP status of 400 or more, a transfer shorter than its announced
// length and an abort (Aborting set while it runs) give false, and Stream is
// cut back to where it was. OnProgress (when assigned) receives
// (Sender, percent) while the length is known. ExtensionHint: the
// Content-Type's subtype (text after the first "/") for http and https; the
// lower-case extension of the path (at most 10 characters) for ftp.
bool IEDownloadURL(const std::string& URL, TStream* Stream, const std::string& ProxyAddress,
                   const std::string& ProxyUser, const std::string& ProxyPassword, const TIEProgressEvent& OnProgress,
                   TObject* Sender, const std::atomic<bool>* Aborting, std::string& ExtensionHint,
                   TIEDownloadStatus* Status = nullptr);

// Test hook: later downloads load the network library under these names
// (none: the usual name again).
void IESetNetworkLibraryNamesForTest(std::vector<std::string> Names);

}  // namespace ie
