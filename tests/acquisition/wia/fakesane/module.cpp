// A stand-in for SANE's library (libsane.so.1) with one scanner, "fake",
// whose behaviour the environment variable IE_FAKE_SANE chooses at each
// sane_start (comma-separated words):
//   three-pass     colour comes as three frames (green, blue, red)
//   io-error-first the first scan of each opening fails with an I/O error
//   empty-reads    sane_read answers no bytes, forever
//   jammed         sane_read answers that the paper jammed
// Pages are 40 x 30 pixels of a fixed pattern, grey or colour at 8 bits.
// The tests load it in place of SANE, and scanimage reads it too (through
// LD_LIBRARY_PATH), so both sides scan the same scanner. It is built
// without the sanitizers: scanimage is not.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kWidth = 40, kHeight = 30;

struct Scanner {
  SANE_Word resolution = 100;
  char mode[8] = "Gray";
  int scans = 0;      // pages started since the opening
  int frame = -1;     // the frame being sent (0 to 2 in three passes), -1 none
  bool threePass = false, failRead = false, emptyReads = false, jammed = false;
  std::vector<SANE_Byte> data;  // the frame's bytes
  size_t sent = 0;
};

bool Has(const char* word) {
  const char* script = std::getenv("IE_FAKE_SANE");
  if (!script) return false;
  const std::string s = std::string(",") + script + ",";
  return s.find(std::string(",") + word + ",") != std::string::npos;
}

bool Colour(const Scanner& s) { return std::strcmp(s.mode, "Color") == 0; }

// The pattern's sample c (0 red, 1 green, 2 blue; 0 for grey) at (x, y).
SANE_Byte Sample(int x, int y, int c) { return static_cast<SANE_Byte>(x * 7 + y * 13 + c * 85); }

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
SANE_Option_Descriptor gOptions[3];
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
}

}  // namespace

EXPORT SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback) {
  MakeOptions();
  if (version) *version = SANE_VERSION_CODE(1, 0, 0);
  return SANE_STATUS_GOOD;
}

EXPORT void sane_exit() {}

EXPORT SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool) {
  *list = gDevices;
  return SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_open(SANE_String_Const name, SANE_Handle* handle) {
  if (name && *name && std::strcmp(name, "fake") != 0) return SANE_STATUS_INVAL;
  *handle = new Scanner;
  return SANE_STATUS_GOOD;
}

EXPORT void sane_close(SANE_Handle handle) { delete static_cast<Scanner*>(handle); }

EXPORT const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle, SANE_Int option) {
  return option >= 0 && option < 3 ? &gOptions[option] : nullptr;
}

EXPORT SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                       SANE_Int* info) {
  auto* s = static_cast<Scanner*>(handle);
  if (info) *info = 0;
  if (option < 0 || option > 2 || !value) return SANE_STATUS_INVAL;
  if (s->frame >= 0) return SANE_STATUS_DEVICE_BUSY;  // SANE answers no option calls while it scans
  if (action == SANE_ACTION_GET_VALUE) {
    if (option == 0) *static_cast<SANE_Word*>(value) = 3;
    if (option == 1) *static_cast<SANE_Word*>(value) = s->resolution;
    if (option == 2) std::memcpy(value, s->mode, sizeof s->mode);
    return SANE_STATUS_GOOD;
  }
  if (action != SANE_ACTION_SET_VALUE || option == 0) return SANE_STATUS_INVAL;
  if (option == 1) {
    const SANE_Word v = *static_cast<SANE_Word*>(value);
    if (v < gResolutions.min || v > gResolutions.max) return SANE_STATUS_INVAL;
    s->resolution = v;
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
    s->threePass = Has("three-pass");
    s->emptyReads = Has("empty-reads");
    s->jammed = Has("jammed");
    s->failRead = Has("io-error-first") && s->scans == 0;
    ++s->scans;
    s->frame = 0;
  }
  s->data.clear();
  s->sent = 0;
  const bool rgb = Colour(*s) && !s->threePass;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (rgb) {
        for (int c = 0; c < 3; ++c) s->data.push_back(Sample(x, y, c));
      } else {
        s->data.push_back(Sample(x, y, Colour(*s) ? kPassChannel[s->frame] : 0));
      }
    }
  return SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
  auto* s = static_cast<Scanner*>(handle);
  *length = 0;
  if (s->frame < 0) return SANE_STATUS_INVAL;
  if (s->failRead) return SANE_STATUS_IO_ERROR;
  if (s->jammed) return SANE_STATUS_JAMMED;
  if (s->emptyReads) return SANE_STATUS_GOOD;
  if (s->sent >= s->data.size()) return SANE_STATUS_EOF;
  // A few rows at a time, as scanners send them.
  const size_t n = std::min<size_t>({static_cast<size_t>(max), s->data.size() - s->sent, 100});
  std::memcpy(data, s->data.data() + s->sent, n);
  s->sent += n;
  *length = static_cast<SANE_Int>(n);
  return SANE_STATUS_GOOD;
}

EXPORT void sane_cancel(SANE_Handle handle) {
  auto* s = static_cast<Scanner*>(handle);
  s->frame = -1;
  s->data.clear();
  s->sent = 0;
}

EXPORT SANE_Status sane_set_io_mode(SANE_Handle, SANE_Bool non_blocking) {
  return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_get_select_fd(SANE_Handle, SANE_Int*) { return SANE_STATUS_UNSUPPORTED; }

EXPORT SANE_String_Const sane_strstatus(SANE_Status status) {
  return status == SANE_STATUS_GOOD ? "Success" : status == SANE_STATUS_EOF ? "End of file reached" : "Error";
}

// scanimage takes this from SANE's library for authorisation, which the
// stand-in never asks for.
EXPORT void* md5_buffer(const char*, size_t, void* result) {
  std::memset(result, 0, 16);
  return result;
}
