// IEDownloadURL over libcurl, loaded on the first download.
#include "imaging/io/download.h"

// The calls go through a table of pointers, not curl's type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "imaging/model/fileutils.h"
#include "platform/core/exceptions.h"
#include "platform/core/lazyslot.h"

namespace ie {

// Each download reads these limits once when it sets up its transfer, so a change takes effect
// from the next download on.
std::atomic<int64_t> IEDownloadMaxBytes{IEDownloadDefaultMaxBytes};
std::atomic<int32_t> IEDownloadLowSpeedBytes{IEDownloadDefaultLowSpeedBytes};
std::atomic<int32_t> IEDownloadLowSpeedSeconds{IEDownloadDefaultLowSpeedSeconds};

namespace {

// The functions of libcurl the downloads call.
#define IE_CURL_FUNCS(X)                                                                                          \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_perform)           \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_version_info)
// The same list of names drives the declarations here and the resolving in FillCurl, so a function
// added to the list reaches both.
struct TCurlApi {
  IE_CURL_FUNCS(PLAT_LAZY_DECLARE)
};
void FillCurl(TLazyLibrary& Lib, TCurlApi& Api) {
  IE_CURL_FUNCS(PLAT_LAZY_RESOLVE)
}
// The options set here (CURLOPT_PROTOCOLS_STR ...) need a library at least
// as new as the headers.
std::string CheckCurl(const TCurlApi& Api) {
  const curl_version_info_data* v = Api.curl_version_info(CURLVERSION_NOW);
  // version_num holds one byte each for major, minor and patch, so 8.5.0 is 0x080500 and the shift
  // by 16 leaves 8. A later release of the same major version passes; another major version is
  // refused, as its interface may differ. An empty result means the library fits.
  if (v == nullptr || v->version_num < LIBCURL_VERSION_NUM || (v->version_num >> 16) != LIBCURL_VERSION_MAJOR)
    return std::string("version ") + (v && v->version ? v->version : "unknown") + ", " + LIBCURL_VERSION + " or a later " +
           std::to_string(LIBCURL_VERSION_MAJOR) + ".x needed";
  return "";
}
TLazyApiSlot<TCurlApi>& Curl() {
  static TLazyApiSlot<TCurlApi> slot("the network library libcurl", {"libcurl.so.4"},
                                     FillCurl, CheckCurl);
  return slot;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool AllDigits(const std::string& s) {
  // Five digits at most keep std::stoi from overflowing: the largest value is 99999, and the
  // caller still has to check the port range.
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the libcurl callbacks and IEDownloadURL share during one transfer. The callbacks get it as
// their user pointer and record here why they stopped, since libcurl's result code alone does not
// tell the causes apart.
struct Transfer {
  TStream* stream = nullptr;
  int64_t start = 0;
  int64_t expected = 0;  // 0: unknown
  int64_t maxBytes = 0;  // 0: no cap
  int64_t received = 0;  // the body's bytes so far
  bool tooLarge = false;
  const TIEProgressEvent* onProgress = nullptr;
  TObject* sender = nullptr;
  const std::atomic<bool>* aborting = nullptr;
  bool isHttp = false;
  std::string contentType;
  bool writeFailed = false;
};

// libcurl passes one header line at a time, without a terminating zero, so the length must come
// from size * n. Returning any other number would make libcurl end the transfer.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string line(data, size * n);
  const std::string low = Lower(line);
  auto value = [&](size_t from) {
    std::string v = line.substr(from);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.pop_back();
    size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    return v.substr(i);
  };
  // A new answer (after a redirect) starts again.
  if (low.rfind("http/", 0) == 0) {
    // Without this, the length and type announced by a redirect would be applied to the final
    // answer.
    t->contentType.clear();
    t->expected = 0;
    t->received = 0;
  } else if (low.rfind("content-type:", 0) == 0) {
    // 13 is the length of "content-type:", as 15 is that of "content-length:" below. Names are
    // matched in lower case, but the value keeps the case it was sent in.
    t->contentType = value(13);
  } else if (low.rfind("content-length:", 0) == 0) {
    const std::string v = value(15);
    // Up to 18 digits fit a 64-bit number, so std::stoll cannot overflow. Anything else counts as
    // an unknown length, which turns off the percentages and the final length check.
    t->expected = (!v.empty() && v.size() < 19 && std::all_of(v.begin(), v.end(), ::isdigit)) ? std::stoll(v) : 0;
  }
  return size * n;
}

// Returning less than size * n makes libcurl stop with CURLE_WRITE_ERROR. Abort, size cap and
// failed store all use this way out.
size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const int64_t len = static_cast<int64_t>(size * n);
  if (t->aborting && t->aborting->load()) return 0;
  // A body without a length (or longer than it said) is counted as it
  // comes.
  t->received += len;
  // Tested before the write, so the block that crosses the cap is not stored. With a cap of 1000
  // and 900 bytes received, a block of 200 ends the transfer at 900 stored.
  if (t->maxBytes > 0 && t->received > t->maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  try {
    t->stream->WriteBuffer(data, len);
  } catch (const Exception&) {
    // The exception becomes a flag because it must not unwind through libcurl's C code.
    t->writeFailed = true;
    return 0;
  }
  if (t->expected > 0 && t->onProgress && *t->onProgress) {
    // Counted from the start position, as the stream may have held data before: 512 of 2048 bytes
    // give 25. The result is capped at 100 for a body longer than announced.
    const int64_t got = t->stream->Position() - t->start;
    (*t->onProgress)(t->sender, static_cast<int32_t>(std::min<int64_t>(100, got * 100 / t->expected)));
  }
  return size * n;
}

// A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this
// while no data arrives, so an abort works during a stall, when OnWrite is not reached.
int OnXfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->aborting && t->aborting->load()) ? 1 : 0;
}

// Whether the transfer got as far as a connection (a time-out after it is
// the low-speed limit's, before it the connection's).
bool Connected(const TCurlApi& Api, CURL* C) {
  curl_off_t connect = 0;
  // The connect time stays 0 until a connection is made.
  return Api.curl_easy_getinfo(C, CURLINFO_CONNECT_TIME_T, &connect) == CURLE_OK && connect > 0;
}

void GlobalInit(const TCurlApi& Api) {
  static std::once_flag once;
  // Global set-up must happen once before any handle is made; threads that arrive during the first
  // call wait for it.
  std::call_once(once, [&] { Api.curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  // The clean-up function is reachable only through the loaded table, so the deleter carries a
  // pointer to it.
  const TCurlApi* Api;
  void operator()(CURL* c) const { Api->curl_easy_cleanup(c); }
};

}  // namespace

// Splits an address from left to right: scheme, then everything before the first slash as login,
// host and port, and the rest as path. For u:p@h:8080/a.png after the scheme, that gives user u,
// password p, host h, port 8080 and path /a.png. When the result is false, Parts may be partly
// filled.
bool IEParseDownloadURL(const std::string& URL, TIEURLParts& Parts) {
  Parts = {};
  Parts.Kind = IEGetURLTypeW(URL);
  static constexpr size_t kPrefix[] = {0, 7, 8, 6};
  if (Parts.Kind < 1 || Parts.Kind > 3) return false;
  const std::string rest = URL.substr(kPrefix[Parts.Kind]);
  const size_t slash = rest.find('/');
  // A slash after the host is required, so an address that ends with the host name is refused.
  if (slash == std::string::npos) return false;
  std::string host = rest.substr(0, slash);
  Parts.Path = rest.substr(slash);
  if (const size_t at = host.find('@'); at != std::string::npos) {
    const size_t colon = host.find(':');
    // A login needs both user and password. A first colon after the @ belongs to the port, so
    // u@h:8080 is refused.
    if (colon == std::string::npos || colon > at) return false;
    Parts.User = host.substr(0, colon);
    Parts.Password = host.substr(colon + 1, at - colon - 1);
    host = host.substr(at + 1);
  }
  // The login is already cut off here, so a colon that is left starts the port.
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    Parts.Port = AllDigits(port) ? std::stoi(port) : 80;
    if (Parts.Port <= 0 || Parts.Port > 65535) Parts.Port = 80;
    host = host.substr(0, colon);
  } else {
    Parts.Port = Parts.Kind == 1 ? 80 : Parts.Kind == 2 ? 443 : 21;
  }
  Parts.Host = host;
  return !host.empty();
}

// Takes the password out of an address before it is shown: u:p@h becomes u@h. An address without a
// login, or with a user alone, comes back unchanged.
std::string IEURLForMessages(const std::string& URL) {
  const size_t scheme = URL.find("://");
  if (scheme == std::string::npos) return URL;
  const size_t hostStart = scheme + 3;
  const size_t hostEnd = std::min(URL.find('/', hostStart), URL.size());
  // The search runs backwards from the end of the host part, so an @ in the path is not mistaken
  // for the login's, and a password that itself contains an @ is removed whole.
  const size_t at = URL.rfind('@', hostEnd - 1);
  if (at == std::string::npos || at < hostStart) return URL;
  const size_t colon = URL.find(':', hostStart);
  // A colon behind the @ belongs to the port, so there is no password to remove.
  if (colon == std::string::npos || colon > at) return URL;
  return URL.substr(0, colon) + URL.substr(at);
}

// Parses the address, loads the library, sets up one handle, runs the transfer and then turns its
// outcome into a status text. The call blocks until the transfer ends. The body is written from
// the stream's current position.
bool IEDownloadURL(const std::string& URL, TStream* Stream, const std::string& ProxyAddress,
                   const std::string& ProxyUser, const std::string& ProxyPassword, const TIEProgressEvent& OnProgress,
                   TObject* Sender, const std::atomic<bool>* Aborting, std::string& ExtensionHint,
                   TIEDownloadStatus* Status) {
  TIEDownloadStatus local;
  TIEDownloadStatus& st = Status ? *Status : local;
  st = {};
  ExtensionHint.clear();
  TIEURLParts u;
  if (!Stream || !IEParseDownloadURL(URL, u)) {
    st.Error = "The address is not a valid http, https or ftp address";
    return false;
  }
  // The library is loaded at this point on first use; when that fails, the slot keeps the reason
  // for the status.
  const TCurlApi* api = Curl().TryGet();
  if (api == nullptr) {
    st.Error = Curl().Error();
    return false;
  }
  GlobalInit(*api);
  // The handle is released on every return below through the same function table.
  std::unique_ptr<CURL, CurlFree> curl(api->curl_easy_init(), CurlFree{api});
  if (!curl) {
    st.Error = "The network library could not be started";
    return false;
  }
  CURL* c = curl.get();
  static constexpr const char* kScheme[] = {"", "http", "https", "ftp"};
  std::string path = u.Path;
  if (u.Kind == 3) {
    // The path is relative to the FTP login folder.
    ExtensionHint = Lower(IEExtractFileExtW(path, false));
    // An FTP transfer has no content type, so the hint comes from the path and is cut to ten
    // characters.
    if (ExtensionHint.size() > 10) ExtensionHint.resize(10);
  }
  const std::string host = u.Host.find(':') != std::string::npos ? "[" + u.Host + "]" : u.Host;
  // Rebuilt from the parsed parts with an explicit port, and without the login. libcurl copies
  // string options, so these strings need not outlive the calls.
  const std::string full = std::string(kScheme[u.Kind]) + "://" + host + ":" + std::to_string(u.Port) + path;
  api->curl_easy_setopt(c, CURLOPT_URL, full.c_str());
  api->curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  // Redirects are followed, so they need their own list; otherwise libcurl's default set of
  // schemes would apply to them.
  api->curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  api->curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible)");
  api->curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api->curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for time-outs, which a program with several threads cannot
  // have.
  api->curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Bounds the connection phase only; a running transfer is held by the low-speed limit instead.
  api->curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  api->curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  // The limits are copied once, so the error texts below name the values this transfer really ran
  // with. Negative settings become 0, which turns the limit off.
  const int64_t maxBytes = std::max<int64_t>(0, IEDownloadMaxBytes.load());
  const long lowBytes = std::max<int32_t>(0, IEDownloadLowSpeedBytes.load());
  const long lowSeconds = std::max<int32_t>(0, IEDownloadLowSpeedSeconds.load());
  // Lets libcurl refuse a body whose announced length is too large; OnWrite covers bodies without
  // one.
  if (maxBytes > 0) api->curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  if (lowBytes > 0 && lowSeconds > 0) {
    api->curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, lowBytes);
    api->curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, lowSeconds);
  }
  if (ProxyAddress.empty()) {
    api->curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment either
    if (!u.User.empty() || !u.Password.empty()) {
      api->curl_easy_setopt(c, CURLOPT_USERNAME, u.User.c_str());
      api->curl_easy_setopt(c, CURLOPT_PASSWORD, u.Password.c_str());
    }
  } else {
    api->curl_easy_setopt(c, CURLOPT_PROXY, ProxyAddress.c_str());
    if (!ProxyUser.empty() || !ProxyPassword.empty()) {
      api->curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxyUser.c_str());
      api->curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
    }
  }
  Transfer t;
  t.stream = Stream;
  // The stream need not be empty: progress, length check and clean-up all count from here.
  t.start = Stream->Position();
  t.onProgress = &OnProgress;
  t.sender = Sender;
  t.aborting = Aborting;
  t.isHttp = u.Kind != 3;
  t.maxBytes = maxBytes;
  api->curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  api->curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  api->curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
  api->curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  api->curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnXfer);
  api->curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // libcurl leaves the progress callback uncalled unless this is switched to 0, and OnXfer would
  // then never see an abort.
  api->curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // libcurl writes into this buffer during the transfer. It starts empty so that the generic text
  // can stand in when no detail was given.
  char errbuf[CURL_ERROR_SIZE] = {0};
  api->curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = api->curl_easy_perform(c);
  long code = 0;
  api->curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  if (t.isHttp) {
    st.HttpStatus = static_cast<int32_t>(code);
    // The content type replaces the path as the source of the hint: "image/png" gives "png".
    if (const size_t sl = t.contentType.find('/'); sl != std::string::npos) ExtensionHint = t.contentType.substr(sl + 1);
  }
  bool ok = rc == CURLE_OK;
  if (!ok) {
    // The order matters: an abort seen in OnWrite ends with the same write error as the size cap
    // or a failed store, so the abort flag is asked first and the recorded causes next. libcurl's
    // own text is the last resort.
    if (rc == CURLE_ABORTED_BY_CALLBACK || (rc == CURLE_WRITE_ERROR && Aborting && Aborting->load()))
      st.Error = "The download was aborted";
    else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      st.Error = "The resource is larger than the " + std::to_string(maxBytes) + " bytes a download may have";
    else if (rc == CURLE_OPERATION_TIMEDOUT && lowBytes > 0 && lowSeconds > 0 && Connected(*api, c))
      st.Error = "The transfer was slower than " + std::to_string(lowBytes) + " bytes a second for " +
                 std::to_string(lowSeconds) + " seconds";
    else if (t.writeFailed)
      st.Error = "The downloaded data could not be stored";
    else
      st.Error = errbuf[0] ? errbuf : api->curl_easy_strerror(rc);
  } else if (t.isHttp && code >= 400) {
    // libcurl reports success for an answer such as 404, whose error page is by now in the stream;
    // marking it failed gets that page removed below.
    ok = false;
    st.Error = "The server answered with status " + std::to_string(code);
  } else if (t.expected > 0 && Stream->Position() - t.start < t.expected) {
    // With 1000 bytes announced and 600 stored, the result is a failure even though libcurl
    // reported none.
    ok = false;
    st.Error = "The transfer ended before the announced length";
  }
  if (!ok) {
    // Nothing of a failed download stays in the stream.
    try {
      // Cuts the stream at the start position: earlier data stays, and everything from there on
      // goes.
      Stream->SetSize(t.start);
      Stream->SetPosition(t.start);
    } catch (const Exception&) {
      // Clean-up of a failed download: st.Error already holds its cause.
    }
  } else if (t.expected > 0 && OnProgress) {
    // Reported only for a known length, as OnWrite gives no percentages without one.
    OnProgress(Sender, 100);
  }
  return ok;
}

void IESetNetworkLibraryNamesForTest(std::vector<std::string> Names) { Curl().SetNamesForTest(std::move(Names)); }

}  // namespace ie
