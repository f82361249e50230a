// A library with libavutil's file name that reports a major version no
// build has.
extern "C" __attribute__((visibility("default"))) unsigned avutil_version() { return 999u << 16; }
