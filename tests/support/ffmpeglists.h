// What this machine's ffmpeg program lists: its video encoders, its muxers
// and its output devices (`ffmpeg -encoders`, `-muxers`, `-devices`), so a
// sweep over them takes a codec or container the machine gains by itself,
// and why ffmpeg failed to make a clip, from what it printed.
#pragma once

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/externaltools.h"

namespace testsupport {

struct TFfmpegEncoder {
  std::string Name;
  bool Experimental = false;  // flag X: ffmpeg takes it with -strict experimental only
};

// The lines after a listing's "--" or "------" rule, each split into its
// flags and its first name (a device listed as "sdl,sdl2" is "sdl").
struct TFfmpegListed {
  std::string Flags, Name;
};
inline std::vector<TFfmpegListed> FfmpegListing(const std::string& Option) {
  std::istringstream in(Capture("ffmpeg -hide_banner " + Option + " 2>/dev/null"));
  std::vector<TFfmpegListed> out;
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string flags, name;
    fields >> flags;
    if (!body) {
      body = flags.find_first_not_of('-') == std::string::npos && !flags.empty();
      continue;
    }
    // A listing's flags are a fixed-width column whose blanks are dots or
    // spaces ("  E 3g2", " DE alsa", " V....D a64multi").
    if (line.size() > 1 && line[0] == ' ' && line[1] == ' ' && flags.size() == 1) flags = " " + flags;
    fields >> name;
    if (name.empty()) continue;
    out.push_back({flags, name.substr(0, name.find(','))});
  }
  return out;
}

// The video encoders ffmpeg lists, in its order.
inline std::vector<TFfmpegEncoder> FfmpegVideoEncoders() {
  std::vector<TFfmpegEncoder> out;
  for (const TFfmpegListed& l : FfmpegListing("-encoders"))
    if (l.Flags.size() >= 6 && l.Flags[0] == 'V') out.push_back({l.Name, l.Flags[3] == 'X'});
  return out;
}

// What `ffmpeg -h encoder=NAME` (Help) says of an encoder's shapes: that
// it delays frames (its general capabilities name "delay": it may reorder
// them), its pixel formats, its own options, and the named values of its
// -profile option.
struct TFfmpegEncoderHelp {
  bool Delay = false;
  std::vector<std::string> PixelFormats, Profiles;
  std::set<std::string> Options;
};
inline TFfmpegEncoderHelp ParseFfmpegEncoderHelp(const std::string& Help) {
  TFfmpegEncoderHelp h;
  std::istringstream in(Help);
  bool inProfile = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (line.find("General capabilities:") != std::string::npos) {
      h.Delay = (" " + line + " ").find(" delay ") != std::string::npos;
    } else if (line.find("Supported pixel formats:") != std::string::npos) {
      std::istringstream f(line.substr(line.find(':') + 1));
      for (std::string fmt; f >> fmt;) h.PixelFormats.push_back(fmt);
    } else if (first.size() > 1 && first[0] == '-' && line.compare(0, 3, "  -") == 0) {
      h.Options.insert(first.substr(1));
      inProfile = first == "-profile";
    } else if (inProfile && line.compare(0, 5, "     ") == 0 && !first.empty()) {
      h.Profiles.push_back(first);
    } else {
      inProfile = false;
    }
  }
  return h;
}

// The codecs ffmpeg lists as of pictures each coded whole (`-codecs`, flag
// I: intra frame-only).
inline std::set<std::string> FfmpegIntraOnlyCodecs() {
  std::set<std::string> out;
  for (const TFfmpegListed& l : FfmpegListing("-codecs"))
    if (l.Flags.size() >= 6 && l.Flags[2] == 'V' && l.Flags[3] == 'I') out.insert(l.Name);
  return out;
}

// The formats ffmpeg lists as written ("E"): muxers, or output devices.
inline std::vector<std::string> FfmpegWritten(const std::string& Option) {
  std::vector<std::string> out;
  for (const TFfmpegListed& l : FfmpegListing(Option))
    if (l.Flags.find('E') != std::string::npos) out.push_back(l.Name);
  return out;
}
inline std::vector<std::string> FfmpegMuxers() { return FfmpegWritten("-muxers"); }
inline std::set<std::string> FfmpegOutputDevices() {
  const std::vector<std::string> d = FfmpegWritten("-devices");
  return {d.begin(), d.end()};
}

// Why ffmpeg failed, from what it printed (Log): the first line that says
// "error" (an encoder's own messages come first: "Svt[error]: Instance 1:
// Source Height must be at least 64"), else its first line, which names the
// cause ("h261: The specified picture size of 64x48 is not valid for the
// H.261 codec."), the address in its prefix taken out.
inline std::string FfmpegReason(const std::string& Log) {
  std::istringstream in(Log);
  std::string first, error;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (first.empty()) first = line;
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("error") != std::string::npos) {
      error = line;
      break;
    }
  }
  if (!error.empty() && error.find("Error initializing output stream") == std::string::npos) first = error;
  const size_t at = first.find(" @ 0x"), end = first.find("] ");
  if (!first.empty() && first[0] == '[' && at != std::string::npos && end != std::string::npos && at < end)
    first = first.substr(1, at - 1) + ": " + first.substr(end + 2);
  return first.empty() ? "ffmpeg failed" : first;
}

}  // namespace testsupport
