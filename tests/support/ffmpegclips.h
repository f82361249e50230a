// Clips made by the ffmpeg program and what ffmpeg and ffprobe read in
// them: the independent side of the video tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/externaltools.h"

namespace testsupport {

// Whether Name is an executable file in a folder of PATH.
inline bool OnPath(const std::string& Name) {
  const char* path = std::getenv("PATH");
  for (std::string rest = path ? path : ""; !rest.empty();) {
    const size_t colon = rest.find(':');
    const std::string folder = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::path(folder.empty() ? "." : folder) / Name;
    if (std::filesystem::is_regular_file(file, ec) && access(file.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Whether ffmpeg, ffprobe and ImageMagick's convert are there (asked once):
// found on PATH, not run (each start of these tools loads some two hundred
// libraries, half a processor-second; the tests run them soon enough).
inline bool HasVideoTools() {
  static const bool has = OnPath("ffmpeg") && OnPath("ffprobe") && OnPath("convert");
  return has;
}

// The bytes of a file, read whole (ReadAll's stream iterator takes a
// character at a time, seconds for the megabytes of a clip's decoded
// frames in the checking build); empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& P) {
  std::ifstream f(P, std::ios::binary | std::ios::ate);
  if (!f) return {};
  const std::streamoff size = f.tellg();
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  f.seekg(0);
  f.read(out.data(), size);
  out.resize(static_cast<size_t>(f.gcount()));
  return out;
}

// ffmpeg's option that holds an encoder or decoder to one thread. Encoders
// left to choose split the work by the processors they see (slices, frame
// threads, rate control over several frames), and their packets then
// depend on the machine: an MPEG-2 stream copied into a program stream had
// its packet without times on one core and on eight, not on two. Every clip
// and every reference decode of the video tests goes through one thread
// (the reader decodes with one, too).
inline constexpr const char* kOneThread = " -threads 1";

// A clip to make: Frames frames of the test source at Size and Rate,
// encoded (on one thread) with CodecArgs, written to Path.
struct TClipSpec {
  std::string Path, Size, Rate;
  int Frames;
  std::string CodecArgs;
};

// The standard output and the exit status of each of Commands (shell
// commands), run a few at a time: the tools' runs are mostly their start.
struct TCommandResult {
  int Status = -1;
  std::string Out;
};
inline std::vector<TCommandResult> RunCommands(const std::vector<std::string>& Commands) {
  std::vector<TCommandResult> results(Commands.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < Commands.size();) {
      FILE* p = popen(Commands[i].c_str(), "r");
      if (!p) continue;
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) results[i].Out.append(buf, n);
      results[i].Status = pclose(p);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::min<size_t>(4, Commands.size()); ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  return results;
}

// An output of ffmpeg's: Input, the input's options and its -i, which
// several outputs may share ("" for a command of its own, which Output then
// holds whole); Output, its options and its file; Log, the file that takes
// what ffmpeg says of it ("" for the test's own standard error).
struct TFfmpegOutput {
  std::string Input, Output, Log;
};

// The output (its number in the run, of the outputs' options Outputs)
// that ffmpeg names where it could not start or feed an output's encoder,
// in what it said (Log): the output file of "Error initializing output
// stream 3:0" ("... for output stream #3:0"), else the one output whose
// encoder ("-c:v NAME") spoke ("[NAME @ 0x...]"); -1 for none.
inline int FfmpegFailedOutput(const std::string& Log, const std::vector<std::string>& Outputs) {
  for (const char* words : {"Error initializing output stream ", "for output stream #"}) {
    const size_t at = Log.find(words);
    if (at == std::string::npos) continue;
    const char* p = Log.c_str() + at + std::strlen(words);
    if (*p == '#') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) continue;
    const int file = std::atoi(p);
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == ':') return file;
  }
  for (size_t at = Log.find('['); at != std::string::npos; at = Log.find('[', at + 1)) {
    const size_t end = Log.find(" @ ", at);
    if (end == std::string::npos || Log.find_first_of("\n]", at) < end) continue;
    const std::string codec = "-c:v " + Log.substr(at + 1, end - at - 1) + " ";
    int found = -1, count = 0;
    for (size_t k = 0; k < Outputs.size(); ++k)
      if ((Outputs[k] + " ").find(codec) != std::string::npos) found = static_cast<int>(k), ++count;
    if (count == 1) return found;
  }
  return -1;
}

// Makes Outputs, those of one Input in one ffmpeg run of up to Batch
// outputs (an ffmpeg run is mostly its start: half a processor-second of
// loading libraries), a few runs at a time. Each output's status and words
// are its own: a run that fails makes the output ffmpeg names as the one
// it could not start again alone, with its own words, and the rest again
// in one run (each alone where ffmpeg names none). The exit status of each
// (0: made).
inline std::vector<int> RunFfmpegOutputs(const std::vector<TFfmpegOutput>& Outputs, size_t Batch = 16) {
  std::vector<std::vector<size_t>> runs;
  std::map<std::string, size_t> filling;  // an Input's run still taking outputs
  for (size_t i = 0; i < Outputs.size(); ++i) {
    const std::string& in = Outputs[i].Input;
    const auto it = filling.find(in);
    if (!in.empty() && it != filling.end() && runs[it->second].size() < Batch) {
      runs[it->second].push_back(i);
      continue;
    }
    if (!in.empty()) filling[in] = runs.size();
    runs.push_back({i});
  }
  const auto alone = [&](size_t I) {
    const TFfmpegOutput& o = Outputs[I];
    return "( ffmpeg -nostdin -v error -y " + o.Input + (o.Input.empty() ? "" : " ") + o.Output + " ) " +
           (o.Log.empty() ? std::string(">&2") : "> '" + o.Log + "' 2>&1") + "; echo $?";
  };
  std::vector<int> status(Outputs.size(), -1);
  while (!runs.empty()) {
    // A run of several outputs: what ffmpeg says, then its status on the
    // last line.
    std::vector<std::string> cmds;
    for (const std::vector<size_t>& r : runs) {
      if (r.size() == 1) {
        cmds.push_back(alone(r[0]));
        continue;
      }
      std::string cmd = "ffmpeg -nostdin -v error -y " + Outputs[r[0]].Input;
      for (const size_t i : r) cmd += " " + Outputs[i].Output;
      cmds.push_back(cmd + " 2>&1 > /dev/null; echo \"$?\"");
    }
    const std::vector<TCommandResult> done = RunCommands(cmds);
    std::vector<std::vector<size_t>> again;
    for (size_t k = 0; k < runs.size(); ++k) {
      const std::string& out = done[k].Out;
      const size_t last = out.find_last_not_of('\n');
      const size_t line = last == std::string::npos ? std::string::npos : out.rfind('\n', last);
      const int s = last == std::string::npos ? -1 : std::atoi(out.c_str() + (line == std::string::npos ? 0 : line + 1));
      if (runs[k].size() == 1 || s == 0) {
        for (const size_t i : runs[k]) status[i] = s;
        continue;
      }
      std::vector<std::string> options;
      for (const size_t i : runs[k]) options.push_back(Outputs[i].Output);
      const int failed = FfmpegFailedOutput(out.substr(0, line == std::string::npos ? 0 : line), options);
      if (failed < 0 || static_cast<size_t>(failed) >= runs[k].size()) {
        for (const size_t i : runs[k]) again.push_back({i});
        continue;
      }
      std::vector<size_t> rest = runs[k];
      again.push_back({rest[static_cast<size_t>(failed)]});
      rest.erase(rest.begin() + failed);
      again.push_back(rest);
    }
    runs = std::move(again);
  }
  return status;
}

// Makes each of Clips (those of one test source's size and rate in one
// ffmpeg run: RunFfmpegOutputs).
inline void MakeClips(const std::vector<TClipSpec>& Clips) {
  std::vector<TFfmpegOutput> outs;
  for (const TClipSpec& c : Clips)
    outs.push_back({"-f lavfi -i testsrc=size=" + c.Size + ":rate=" + c.Rate,
                    "-frames:v " + std::to_string(c.Frames) + kOneThread + " " + c.CodecArgs + " '" + c.Path + "'", ""});
  const std::vector<int> status = RunFfmpegOutputs(outs);
  for (size_t i = 0; i < outs.size(); ++i) EXPECT_EQ(status[i], 0) << "ffmpeg " << outs[i].Input << " " << outs[i].Output;
}

// A clip of Frames frames of ffmpeg's lavfi test source at Size ("32x24")
// and Rate, encoded with CodecArgs, written to Path.
inline std::string MakeClip(const std::string& Path, const std::string& Size, const std::string& Rate, int Frames,
                            const std::string& CodecArgs) {
  MakeClips({{Path, Size, Rate, Frames, CodecArgs}});
  return Path;
}

// The frames of a stream of binary PPM images ("P6", width, height, 255,
// each after white space, one white space character, then width * height *
// 3 bytes), in the order Order ("rgb" or "bgr"); empty when the stream is
// not one.
inline std::vector<std::string> SplitPPMStream(const std::string& All, const std::string& Order) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at < All.size()) {
    if (All.compare(at, 2, "P6") != 0) return {};
    at += 2;
    long long fields[3] = {};
    for (long long& v : fields) {
      while (at < All.size() && std::isspace(static_cast<unsigned char>(All[at]))) ++at;
      if (at >= All.size() || !std::isdigit(static_cast<unsigned char>(All[at]))) return {};
      for (; at < All.size() && std::isdigit(static_cast<unsigned char>(All[at])) && v < (1 << 20); ++at)
        v = v * 10 + (All[at] - '0');
    }
    if (fields[2] != 255) return {};
    ++at;
    const size_t bytes = static_cast<size_t>(fields[0] * fields[1] * 3);
    if (at > All.size() || All.size() - at < bytes) return {};
    std::string frame = All.substr(at, bytes);
    at += bytes;
    if (Order == "bgr")
      for (size_t i = 0; i + 2 < frame.size(); i += 3) std::swap(frame[i], frame[i + 2]);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Every frame of each of Files as ffmpeg decodes it, in the order it numbers
// them (presentation order, no frame dropped or repeated), as 8-bit bytes in
// the order Order. One ffmpeg run decodes them all, each file to a stream of
// binary PPM images in the folder Dir. OutputArgs: more of ffmpeg's output
// options (" -autoscale 0": each frame at its own size, where ffmpeg
// scales those after a size change to the first size).
inline std::vector<std::vector<std::string>> FfmpegFrames(const std::vector<std::string>& Files,
                                                          const std::string& Order, const std::filesystem::path& Dir,
                                                          const std::string& OutputArgs = "") {
  std::string in, out;
  std::vector<std::filesystem::path> ppms;
  for (size_t k = 0; k < Files.size(); ++k) {
    ppms.push_back(Dir / ("frames" + std::to_string(k) + ".ppms"));
    in += std::string(kOneThread) + " -i '" + Files[k] + "'";
    out += " -map " + std::to_string(k) + ":v:0 -fps_mode passthrough -pix_fmt rgb24" + OutputArgs +
           " -c:v ppm -f image2pipe '" +
           ppms.back().string() + "'";
  }
  const std::string cmd = "ffmpeg -v error -y" + in + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::vector<std::string>> frames;
  for (const auto& p : ppms) {
    frames.push_back(SplitPPMStream(ReadFileBytes(p), Order));
    std::filesystem::remove(p);
  }
  return frames;
}

// Expects the rows of a bitmap of 3-byte pixels (Width, Height, ScanLine)
// to equal Ref, a frame of ffmpeg's in the same byte order; What names it.
template <class Bitmap>
void ExpectFrameRows(Bitmap& B, const std::string& Ref, const std::string& What) {
  const size_t row = static_cast<size_t>(B.Width()) * 3;
  ASSERT_EQ(Ref.size(), row * static_cast<size_t>(B.Height())) << What;
  for (int y = 0; y < B.Height(); ++y)
    ASSERT_EQ(std::memcmp(B.ScanLine(y), Ref.data() + static_cast<size_t>(y) * row, row), 0) << What << " row " << y;
}

// The peak signal-to-noise ratio of the bytes of Got against those of Ref
// (frames of ffmpeg's), in dB: 99 for equal bytes, 0 for another size.
inline double FramePsnr(const std::string& Got, const std::string& Ref) {
  if (Got.empty() || Got.size() != Ref.size()) return 0;
  if (Got == Ref) return 99;
  double squares = 0;
  for (size_t i = 0; i < Got.size(); ++i) {
    const double d = static_cast<double>(static_cast<uint8_t>(Got[i])) - static_cast<uint8_t>(Ref[i]);
    squares += d * d;
  }
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(Got.size()) / squares);
}

// ffprobe's values of Entries ("width,height") of the first video stream,
// frames counted by decoding, one "key=value" line each.
inline std::string ProbeVideo(const std::string& File, const std::string& Entries) {
  return Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + Entries +
                 " -of default=nw=1 '" + File + "'");
}

// The frame of the video tests: skips without the tools; clips, ffmpeg's
// frames (bytes in the order Order, "rgb" or "bgr") and ffprobe's values,
// over files in a temporary folder.
template <class Base = ::testing::Test>
class TVideoFixture : public Base {
 protected:
  explicit TVideoFixture(const char* Order) : fOrder(Order) {}
  void SetUp() override {
    if (!HasVideoTools()) GTEST_SKIP() << "ffmpeg, ffprobe or ImageMagick missing (tools/setup.sh installs them)";
  }
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
  std::string Clip(const std::string& name, const std::string& size, const std::string& rate, int frames,
                   const std::string& codecArgs) {
    return MakeClip(Path(name), size, rate, frames, codecArgs);
  }
  // Frame Index of File as ffmpeg decodes it. All frames of a file come from
  // one ffmpeg run, kept until the file changes (size or time of writing).
  std::string Reference(const std::string& file, int index) {
    Frames& f = fFrames[file];
    if (!Current(file, f)) References({file});
    EXPECT_LT(static_cast<size_t>(index), f.frames.size()) << "ffmpeg decodes no frame " << index << " of " << file;
    return static_cast<size_t>(index) < f.frames.size() ? f.frames[static_cast<size_t>(index)] : std::string();
  }
  // Decodes the frames of all Files (those not known yet) in one ffmpeg run.
  void References(const std::vector<std::string>& files) {
    std::vector<std::string> todo;
    for (const auto& file : files)
      if (!Current(file, fFrames[file])) todo.push_back(file);
    if (todo.empty()) return;
    auto frames = FfmpegFrames(todo, fOrder, dir.Path());
    for (size_t k = 0; k < todo.size() && k < frames.size(); ++k) {
      Frames& f = fFrames[todo[k]];
      std::error_code ec;
      f.size = std::filesystem::file_size(todo[k], ec);
      f.time = std::filesystem::last_write_time(todo[k], ec);
      f.frames = std::move(frames[k]);
    }
  }
  // Makes the clips; Path() names the files.
  void Clips(std::vector<TClipSpec> clips) {
    for (auto& c : clips) c.Path = Path(c.Path);
    MakeClips(clips);
  }
  // Makes the clips and decodes their frames (one ffmpeg run); the files'
  // paths.
  std::vector<std::string> ClipsWithReferences(std::vector<TClipSpec> clips) {
    std::vector<std::string> files;
    for (const auto& c : clips) files.push_back(Path(c.Path));
    Clips(std::move(clips));
    References(files);
    return files;
  }
  // The number of frames ffmpeg decodes in File.
  size_t ReferenceCount(const std::string& file) {
    Reference(file, 0);
    return fFrames[file].frames.size();
  }
  std::string Probe(const std::string& file, const std::string& entries) { return ProbeVideo(file, entries); }

  TempDir dir;

 private:
  struct Frames;
  // Whether the frames kept of File are of the file as it is now.
  static bool Current(const std::string& file, const Frames& f) {
    std::error_code ec;
    return !f.frames.empty() && f.size == std::filesystem::file_size(file, ec) &&
           f.time == std::filesystem::last_write_time(file, ec);
  }
  struct Frames {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    std::vector<std::string> frames;
  };
  std::string fOrder;
  std::map<std::string, Frames> fFrames;
};

}  // namespace testsupport
