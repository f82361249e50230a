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

// The bounds of every download, process-wide settings read when a download
// starts (a program or a test sets them before). IEDownloadMaxBytes: the
// largest resource taken, in bytes (512 MiB by default; 0 or less: no cap);
// a resource that announces more is refused before its body is read, and
// one without a length is stopped when it passes the cap. A transfer that
// moves fewer than IEDownloadLowSpeedBytes bytes a second (100 by default)
// for IEDownloadLowSpeedSeconds seconds in a row (30 by default) is stopped:
// a server that answers nothing, or a byte a second, is not waited for
// without end. A low-speed limit of 0 bytes or 0 seconds is none.
inline constexpr int64_t IEDownloadDefaultMaxBytes = int64_t(512) << 20;
inline constexpr int32_t IEDownloadDefaultLowSpeedBytes = 100;
inline constexpr int32_t IEDownloadDefaultLowSpeedSeconds = 30;
extern std::atomic<int64_t> IEDownloadMaxBytes;
extern std::atomic<int32_t> IEDownloadLowSpeedBytes;
extern std::atomic<int32_t> IEDownloadLowSpeedSeconds;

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
// URL as messages show it: without the password of its host part
// ("http://user:secret@host/a" is "http://user@host/a").
std::string IEURLForMessages(const std::string& URL);

// What a download ended with: the HTTP status (0 for FTP or when no answer
// came) and, on failure, the network error or the reason in words.
struct TIEDownloadStatus {
  int32_t HttpStatus = 0;
  std::string Error;
};

// Writes the resource at URL to Stream from its position. True only when the
// whole resource arrived: a refused address, a connection or transfer error,
// an HTTP status of 400 or more, a transfer shorter than its announced
// length, a resource beyond IEDownloadMaxBytes, a transfer slower than the
// low-speed limit and an abort (Aborting set while it runs) give false, and Stream is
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
