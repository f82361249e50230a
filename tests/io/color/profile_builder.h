// A hand-built ICC version 2 RGB display profile (sRGB primaries adapted to
// D50, one power-law curve for the three channels), so the tests have
// profiles whose bytes they know: other gammas, other texts, damaged tables.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace colortest {

// Encodes each profile element as a four-character type signature, four zero bytes and a payload,
// then lays the elements out behind a header and a tag table. RGB queues them in tags_, and
// Assemble turns that list into offsets and bytes in the same order. RGB empties the list first,
// so one builder can make several profiles in turn.
class ProfileBuilder {
 public:
  std::vector<uint8_t> RGB(double gamma, const std::string& description, const std::string& copyright) {
    tags_.clear();
    Tag("desc", Desc(description));
    Tag("cprt", Text(copyright));
    Tag("wtpt", XYZ(0.9642, 1.0, 0.8249));
    Tag("rXYZ", XYZ(0.4360747, 0.2225045, 0.0139322));
    Tag("gXYZ", XYZ(0.3850649, 0.7168786, 0.0971045));
    Tag("bXYZ", XYZ(0.1430804, 0.0606169, 0.7141733));
    std::vector<uint8_t> curve = Sig("curv");
    Put32(curve, 0);
    Put32(curve, 1);
    // With a count of one, the entry is a gamma in 8.8 fixed point: 2.2 becomes 563, stored as
    // 0x02 0x33. A gamma that rounds to 256 or more wraps in the cast.
    const auto g = static_cast<uint16_t>(std::lround(gamma * 256));
    curve.push_back(static_cast<uint8_t>(g >> 8));
    curve.push_back(static_cast<uint8_t>(g));
    for (const char* t : {"rTRC", "gTRC", "bTRC"}) Tag(t, curve);
    return Assemble();
  }

 private:
  static void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  }
  static std::vector<uint8_t> Sig(const char* s) { return std::vector<uint8_t>(s, s + 4); }
  static std::vector<uint8_t> XYZ(double x, double y, double z) {
    std::vector<uint8_t> b = Sig("XYZ ");
    Put32(b, 0);
    // Signed 16.16 fixed point: 0.9642 becomes 63190, or 0x0000F6D6.
    for (double v : {x, y, z}) Put32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
    return b;
  }
  static std::vector<uint8_t> Text(const std::string& s) {
    std::vector<uint8_t> b = Sig("text");
    Put32(b, 0);
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
  }
  static std::vector<uint8_t> Desc(const std::string& s) {
    std::vector<uint8_t> b = Sig("desc");
    Put32(b, 0);
    // The count includes the terminating zero, so "abc" gives 4.
    Put32(b, static_cast<uint32_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    b.insert(b.end(), 8 + 3 + 67, 0);  // no Unicode and no ScriptCode text
    return b;
  }
  void Tag(const char* sig, std::vector<uint8_t> data) { tags_.push_back({sig, std::move(data)}); }
  std::vector<uint8_t> Assemble() const {
    std::vector<uint8_t> out(128, 0);
    Put32(out, static_cast<uint32_t>(tags_.size()));
    // Offsets count from the start of the profile; with the nine tags of RGB the data begins at
    // 128 + 4 + 108 = 240.
    size_t at = 128 + 4 + 12 * tags_.size();
    std::vector<uint8_t> data;
    for (const auto& [sig, bytes] : tags_) {
      out.insert(out.end(), sig.begin(), sig.end());
      Put32(out, static_cast<uint32_t>(at + data.size()));
      // The size leaves out the padding added below: a curve records 14 bytes but takes up 16,
      // keeping the next offset a multiple of four.
      Put32(out, static_cast<uint32_t>(bytes.size()));
      data.insert(data.end(), bytes.begin(), bytes.end());
      while (data.size() % 4) data.push_back(0);
    }
    out.insert(out.end(), data.begin(), data.end());
    std::vector<uint8_t> head;
    // The total is known only now, so the header is built apart and copied over the zeros reserved
    // at the front.
    Put32(head, static_cast<uint32_t>(out.size()));
    Put32(head, 0);
    Put32(head, 0x02100000);
    for (const char* s : {"mntr", "RGB ", "XYZ "}) head.insert(head.end(), s, s + 4);
    head.insert(head.end(), 12, 0);  // date
    head.insert(head.end(), {'a', 'c', 's', 'p'});
    std::memcpy(out.data(), head.data(), head.size());
    // Illuminant D50 at byte 68.
    std::vector<uint8_t> d50 = XYZ(0.9642, 1.0, 0.8249);
    // Skips the signature and zero bytes, leaving the three numbers.
    std::memcpy(out.data() + 68, d50.data() + 8, 12);
    return out;
  }
  struct Entry {
    std::string sig;
    std::vector<uint8_t> bytes;
  };
  std::vector<Entry> tags_;
};

}  // namespace colortest
