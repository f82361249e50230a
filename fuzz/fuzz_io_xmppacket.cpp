// XMP packets and a JPEG's extended-packet chunks: the input is a standard
// packet, then APP1 payloads, each piece after the bytes FF E1. The
// extension is put together and merged; the packet, and the packet grown
// past a segment by descriptions put before its </rdf:RDF>, is split for a
// JPEG. Never a read or write outside the data; a split's payloads fit their
// segments and name an extension that goes together again, beside which no
// old chunk is kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/jpegmarkers.h"
#include "imaging/io/xmppacket.h"

namespace {

// Inputs up to 8 KB: a packet and a few chunks.
constexpr size_t kFuzzMaxLen = 8 << 10;

void Check(bool Holds) {
  if (!Holds) __builtin_trap();
}

void Split(const std::string& Packet) {
  const std::vector<std::vector<uint8_t>> payloads = ie::IEXMPJpegPayloads(Packet);
  for (const std::vector<uint8_t>& p : payloads) Check(static_cast<int64_t>(p.size()) <= ie::IEMaxMarkerPayload);
  if (payloads.size() < 2) return;
  // A JPEG keeps no old chunks beside a packet split anew.
  Check(ie::IEXMPGUIDKept(payloads).empty());
  ie::TIEMarkerList chunks;
  for (size_t i = 1; i < payloads.size(); ++i)
    Check(chunks.AddMarker(0xE1, payloads[i].data(), static_cast<int64_t>(payloads[i].size())) >= 0);
  const std::string standard(payloads[0].begin() + sizeof ie::kIEXMPStandardName, payloads[0].end());
  const std::string guid = ie::IEXMPExtensionGUID(standard);
  Check(!guid.empty());
  Check(!ie::IEXMPExtendedPacket(chunks, guid).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > kFuzzMaxLen) return 0;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const std::string separator("\xFF\xE1");
  size_t at = input.find(separator);
  const std::string packet = input.substr(0, at);
  ie::TIEMarkerList markers;
  while (at != std::string::npos) {
    const size_t from = at + separator.size();
    at = input.find(separator, from);
    const std::string piece = input.substr(from, at == std::string::npos ? std::string::npos : at - from);
    markers.AddMarker(0xE1, piece.data(), static_cast<int64_t>(piece.size()));
  }
  const std::string guid = ie::IEXMPExtensionGUID(packet);
  const std::string extended = ie::IEXMPExtendedPacket(markers, guid);
  const std::string merged = ie::IEXMPMergedFromMarkers(packet, markers);
  if (!extended.empty()) ie::IEXMPWithExtension(packet, extended);
  Split(merged);
  // Grown past a segment: 700 descriptions of about 100 bytes each.
  const size_t end = merged.rfind("</rdf:RDF>");
  if (end != std::string::npos) {
    std::string grown = merged.substr(0, end);
    for (int i = 0; i < 700; ++i)
      grown += "<rdf:Description rdf:about='' xmlns:s='http://example.org/s/'><s:N" + std::to_string(i) + ">" +
               std::string(40, 'v') + "</s:N" + std::to_string(i) + "></rdf:Description>";
    Split(grown + merged.substr(end));
  }
  return 0;
}
