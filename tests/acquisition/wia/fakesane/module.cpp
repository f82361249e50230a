// A stand-in for SANE's library (libsane.so.1) with one scanner, "fake",
// whose behaviour the environment variable IE_FAKE_SANE chooses at each
// sane_start (comma-separated words):
//   three-pass     colour comes as three frames (green, blue, red)
//   io-error-first the first scan of each opening fails with an I/O error
//   empty-reads    sane_read answers no bytes, forever
//   jammed         sane_read answers that the paper jammed
//   feeder=N       the document feeder holds N pages (default 3): with the
//                  feeder as the source, sane_start after the last page
//                  answers that it is empty, and the feeder is filled again
//   jam-page=K     feeding page K of a feeder batch jams (sane_start)
//   cancel-page=K  the scan of page K of a feeder batch is cancelled at the
//                  scanner (sane_read, after the first rows)
//   hang-read      sane_read never answers until the test calls
//                  fake_sane_release_reads()
//   crash-read     sane_read brings the process down (a backend's crash)
//   reader-thread  each page has a reader thread, as SANE's backends have
//                  (their thread helper): it asks for asynchronous
//                  cancellation, and the scanner cancels it when the page's
//                  last bytes are read (as SANE's test backend does) while
//                  its last work holds a lock for a moment (as freeing its
//                  buffer holds the allocator's)
// Pages are 40 x 30 pixels of a fixed pattern, grey or colour at 8 bits;
// each page of a feeder batch differs from the one before. Like SANE's
// backends, the scanner refuses option calls from sane_start until
// sane_cancel (also between the pages of a feeder batch).
// The tests load it in place of SANE, and scanimage reads it too (through
// LD_LIBRARY_PATH), so both sides scan the same scanner. It is built
// without the sanitizers: scanimage is not. With IE_FAKE_SANE_STATE naming
// a file (state.h), the script and what the tests read back are in that
// file, which the tests map too (SANE runs in a process of its own);
// otherwise (scanimage) the script is IE_FAKE_SANE.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/acquisition/wia/fakesane/state.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kWidth = 40, kHeight = 30;

constexpr const char* kFlatbed = "Flatbed";
constexpr const char* kFeeder = "Automatic Document Feeder";

struct Scanner {
  SANE_Word resolution = 100;
  char mode[8] = "Gray";
  char source[32] = "Flatbed";
  int scans = 0;      // pages started since the opening
  int fed = 0;        // pages of the current feeder batch started
  int frame = -1;     // the frame being sent (0 to 2 in three passes), -1 none
  bool threePass = false, failRead = false, emptyReads = false, jammed = false, cancelled = false, hang = false;
  bool crash = false;
  std::vector<SANE_Byte> data;  // the frame's bytes
  size_t sent = 0;
  pthread_t reader{};
  bool readerRunning = false;
};

// The state the tests read: the file they share, else this process's own.
fakesane::TState& State() {
  static fakesane::TState* state = [] {
    const char* name = std::getenv("IE_FAKE_SANE_STATE");
    if (name && *name) {
      const int fd = ::open(name, O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        void* map = ::mmap(nullptr, sizeof(fakesane::TState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map != MAP_FAILED) return static_cast<fakesane::TState*>(map);
      }
    }
    static fakesane::TState own{};
    own.ReaderType = -1;
    const char* script = std::getenv("IE_FAKE_SANE");
    std::strncpy(own.Script, script ? script : "", sizeof own.Script - 1);
    return &own;
  }();
  return *state;
}

std::string Script() { return std::string(State().Script, strnlen(State().Script, sizeof State().Script)); }

bool Has(const char* word) {
  const std::string s = "," + Script() + ",";
  return s.find(std::string(",") + word + ",") != std::string::npos;
}

// The number after "word=" in the script, or Default.
int Number(const char* word, int Default) {
  const std::string s = "," + Script();
  const std::string key = std::string(",") + word + "=";
  const size_t at = s.find(key);
  return at == std::string::npos ? Default : std::atoi(s.c_str() + at + key.size());
}

bool FromFeeder(const Scanner& s) { return std::strcmp(s.source, kFeeder) == 0; }

// The reader threads of reader-thread: whether one is in its last work
// (holding its lock) and the scanner's cancel sent.
std::atomic<bool> gReaderInside{false};
std::atomic<bool> gReaderCancelSent{false};

void* ReaderMain(void*) {
  int old = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
  // Asked again, the answer is the type now in force.
  int type = -1;
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &type);
  State().ReaderType = type;
  // The last work: pure computation (no cancellation point) under a lock.
  gReaderInside = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!gReaderCancelSent.load() && std::chrono::steady_clock::now() < until) {
  }
  gReaderInside = false;
  return nullptr;
}

void StartReader(Scanner& s) {
  gReaderCancelSent = false;
  s.readerRunning = pthread_create(&s.reader, nullptr, ReaderMain, nullptr) == 0;
}

// Cancels the page's reader thread once it is in its last work, and
// counts it when it was stopped there (its lock left held).
void FinishReader(Scanner& s) {
  if (!s.readerRunning) return;
  s.readerRunning = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!gReaderInside.load() && std::chrono::steady_clock::now() < until) sched_yield();
  pthread_cancel(s.reader);
  // The cancel reaches the thread before it may leave its last work.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gReaderCancelSent = true;
  pthread_join(s.reader, nullptr);
  if (gReaderInside.exchange(false)) ++State().LocksLeftHeld;
}

bool Colour(const Scanner& s) { return std::strcmp(s.mode, "Color") == 0; }

// The pattern's sample c (0 red, 1 green, 2 blue; 0 for grey) at (x, y) of
// page Page of a feeder batch (0 for the flatbed and the first page).
SANE_Byte Sample(int x, int y, int c, int Page) { return static_cast<SANE_Byte>(x * 7 + y * 13 + c * 85 + Page * 29); }

// Three passes send green, then blue, then red.
constexpr int kPassChannel[3] = {1, 2, 0};

SANE_Frame FrameOf(const Scanner& s) {
  if (!Colour(s)) return SANE_FRAME_GRAY;
  if (!s.threePass) return SANE_FRAME_RGB;
  const int c = kPassChannel[s.frame < 0 ? 0 : s.frame];
  return c == 0 ? SANE_FRAME_RED : c == 1 ? SANE_FRAME_GREEN : SANE_FRAME_BLUE;
}

SANE_Range gResolutions = {25, 600, 1};
SANE_String_Const gModes[] = {"Gray", "Color", nullptr};
SANE_String_Const gSources[] = {kFlatbed, kFeeder, nullptr};
constexpr int kOptions = 4;
SANE_Option_Descriptor gOptions[kOptions];
SANE_Device gDevice = {"fake", "Fake", "Three-pass", "flatbed scanner"};
const SANE_Device* gDevices[] = {&gDevice, nullptr};

void MakeOptions() {
  gOptions[0] = SANE_Option_Descriptor{"", SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT,
                                       SANE_UNIT_NONE, sizeof(SANE_Word), SANE_CAP_SOFT_DETECT,
                                       SANE_CONSTRAINT_NONE, {nullptr}};
  gOptions[1] = SANE_Option_Descriptor{SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                                       SANE_DESC_SCAN_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI, sizeof(SANE_Word),
                                       SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_RANGE,
                                       {nullptr}};
  gOptions[1].constraint.range = &gResolutions;
  gOptions[2] = SANE_Option_Descriptor{SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE,
                                       SANE_TYPE_STRING, SANE_UNIT_NONE, 8,
                                       SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_STRING_LIST,
                                       {nullptr}};
  gOptions[2].constraint.string_list = gModes;
  gOptions[3] = SANE_Option_Descriptor{SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE, SANE_DESC_SCAN_SOURCE,
                                       SANE_TYPE_STRING, SANE_UNIT_NONE, 32,
                                       SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_STRING_LIST,
                                       {nullptr}};
  gOptions[3].constraint.string_list = gSources;
}

}  // namespace

EXPORT SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback) {
  ++State().Sessions;
  State().ScannerProcess = static_cast<int>(::getpid());
  MakeOptions();
  if (version) *version = SANE_VERSION_CODE(1, 0, 0);
  return SANE_STATUS_GOOD;
}

EXPORT void sane_exit() { --State().Sessions; }

EXPORT SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool) {
  *list = gDevices;
  return SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_open(SANE_String_Const name, SANE_Handle* handle) {
  if (name && *name && std::strcmp(name, "fake") != 0) return SANE_STATUS_INVAL;
  *handle = new Scanner;
  ++State().OpenHandles;
  return SANE_STATUS_GOOD;
}

EXPORT void sane_close(SANE_Handle handle) {
  auto* s = static_cast<Scanner*>(handle);
  FinishReader(*s);
  delete s;
  --State().OpenHandles;
}

EXPORT const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle, SANE_Int option) {
  return option >= 0 && option < kOptions ? &gOptions[option] : nullptr;
}

EXPORT SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                       SANE_Int* info) {
  auto* s = static_cast<Scanner*>(handle);
  if (info) *info = 0;
  if (option < 0 || option >= kOptions || !value) return SANE_STATUS_INVAL;
  if (s->frame >= 0) return SANE_STATUS_DEVICE_BUSY;  // SANE answers no option calls while it scans
  if (action == SANE_ACTION_GET_VALUE) {
    if (option == 0) {
      *static_cast<SANE_Word*>(value) = kOptions;
      ++State().OptionCounts;
    }
    if (option == 1) *static_cast<SANE_Word*>(value) = s->resolution;
    if (option == 2) std::memcpy(value, s->mode, sizeof s->mode);
    if (option == 3) std::memcpy(value, s->source, sizeof s->source);
    return SANE_STATUS_GOOD;
  }
  if (action != SANE_ACTION_SET_VALUE || option == 0) return SANE_STATUS_INVAL;
  if (option == 1) {
    const SANE_Word v = *static_cast<SANE_Word*>(value);
    if (v < gResolutions.min || v > gResolutions.max) return SANE_STATUS_INVAL;
    s->resolution = v;
  } else if (option == 3) {
    const char* v = static_cast<const char*>(value);
    if (std::strcmp(v, kFlatbed) != 0 && std::strcmp(v, kFeeder) != 0) return SANE_STATUS_INVAL;
    std::strcpy(s->source, v);
    s->fed = 0;
  } else {
    const char* v = static_cast<const char*>(value);
    if (std::strcmp(v, "Gray") != 0 && std::strcmp(v, "Color") != 0) return SANE_STATUS_INVAL;
    std::strcpy(s->mode, v);
  }
  if (info) *info = SANE_INFO_RELOAD_PARAMS;
  return SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters* p) {
  const auto* s = static_cast<Scanner*>(handle);
  const bool rgb = Colour(*s) && !s->threePass;
  p->format = FrameOf(*s);
  p->last_frame = !Colour(*s) || !s->threePass || s->frame == 2 ? SANE_TRUE : SANE_FALSE;
  p->pixels_per_line = kWidth;
  p->bytes_per_line = kWidth * (rgb ? 3 : 1);
  p->lines = kHeight;
  p->depth = 8;
  return SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_start(SANE_Handle handle) {
  auto* s = static_cast<Scanner*>(handle);
  const bool nextPass = s->frame >= 0 && s->frame < 2 && s->threePass && Colour(*s) && s->sent == s->data.size();
  if (nextPass) {
    ++s->frame;
  } else {
    if (FromFeeder(*s)) {
      // The feeder's pages: one after another until it is empty; then it
      // is filled again for the next batch.
      if (s->fed >= Number("feeder", 3)) {
        s->fed = 0;
        s->frame = -1;
        return SANE_STATUS_NO_DOCS;
      }
      ++s->fed;
      if (s->fed == Number("jam-page", 0)) {
        s->fed = 0;
        s->frame = -1;
        return SANE_STATUS_JAMMED;
      }
    }
    s->threePass = Has("three-pass");
    s->emptyReads = Has("empty-reads");
    s->jammed = Has("jammed");
    s->hang = Has("hang-read");
    s->crash = Has("crash-read");
    s->cancelled = FromFeeder(*s) && s->fed == Number("cancel-page", 0);
    s->failRead = Has("io-error-first") && s->scans == 0;
    ++s->scans;
    s->frame = 0;
  }
  s->data.clear();
  s->sent = 0;
  FinishReader(*s);
  if (Has("reader-thread")) StartReader(*s);
  const bool rgb = Colour(*s) && !s->threePass;
  const int page = FromFeeder(*s) ? s->fed - 1 : 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (rgb) {
        for (int c = 0; c < 3; ++c) s->data.push_back(Sample(x, y, c, page));
      } else {
        s->data.push_back(Sample(x, y, Colour(*s) ? kPassChannel[s->frame] : 0, page));
      }
    }
  return SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
  auto* s = static_cast<Scanner*>(handle);
  *length = 0;
  if (s->frame < 0) return SANE_STATUS_INVAL;
  if (s->crash) ::raise(SIGSEGV);
  if (s->hang) {
    ++State().HeldReads;
    while (!State().Released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --State().HeldReads;
    return SANE_STATUS_IO_ERROR;
  }
  if (s->failRead) return SANE_STATUS_IO_ERROR;
  if (s->jammed) return SANE_STATUS_JAMMED;
  if (s->emptyReads) return SANE_STATUS_GOOD;
  if (s->cancelled && s->sent >= static_cast<size_t>(kWidth)) return SANE_STATUS_CANCELLED;
  if (s->sent >= s->data.size()) return SANE_STATUS_EOF;
  // A few rows at a time, as scanners send them.
  const size_t n = std::min<size_t>({static_cast<size_t>(max), s->data.size() - s->sent, 100});
  std::memcpy(data, s->data.data() + s->sent, n);
  s->sent += n;
  *length = static_cast<SANE_Int>(n);
  // The page's last bytes: its reader is done (and cancelled).
  if (s->sent == s->data.size()) FinishReader(*s);
  return SANE_STATUS_GOOD;
}

EXPORT void sane_cancel(SANE_Handle handle) {
  auto* s = static_cast<Scanner*>(handle);
  FinishReader(*s);
  // The batch is over: the next one starts from a full feeder.
  s->fed = 0;
  s->frame = -1;
  s->data.clear();
  s->sent = 0;
}

EXPORT SANE_Status sane_set_io_mode(SANE_Handle, SANE_Bool non_blocking) {
  return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_get_select_fd(SANE_Handle, SANE_Int*) { return SANE_STATUS_UNSUPPORTED; }

EXPORT SANE_String_Const sane_strstatus(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_GOOD: return "Success";
    case SANE_STATUS_EOF: return "End of file reached";
    case SANE_STATUS_JAMMED: return "Document feeder jammed";
    case SANE_STATUS_NO_DOCS: return "Document feeder out of documents";
    case SANE_STATUS_CANCELLED: return "Operation was cancelled";
    default: return "Error";
  }
}

// scanimage takes this from SANE's library for authorisation, which the
// stand-in never asks for.
EXPORT void* md5_buffer(const char*, size_t, void* result) {
  std::memset(result, 0, 16);
  return result;
}
