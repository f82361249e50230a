// Splitting an XMP packet too large for a JPEG segment into a standard and
// an extended packet, against the packet's size: properties as attributes of
// one description (each of them looked up in the namespaces in force) and as
// elements with a comment before each. The time per byte stays the same
// from 64 KB to 8 MB: Google Benchmark's fitted complexity reads O(N).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "imaging/io/xmppacket.h"

using namespace ie;

namespace {

// A packet of Count properties in a namespace of its own beside a few of the
// usual ones: attributes of one description, or elements, each after a
// comment.
std::string Packet(int64_t Count, bool Attributes) {
  std::string p =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:salon=\"http://example.org/salon/1.0/\" xml:lang=\"de\" xmp:Label=\"Bob\"";
  std::string elements;
  for (int64_t i = 0; i < Count; ++i) {
    const std::string name = "salon:N" + std::to_string(i);
    if (Attributes)
      p += "\n " + name + "='value " + std::to_string(i % 97) + "'";
    else
      elements += "\n <!-- " + std::to_string(i) + " --><" + name + ">value</" + name + ">";
  }
  p += ">" + elements + "\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return p;
}

void Split(benchmark::State& State, bool Attributes) {
  const std::string packet = Packet(State.range(0), Attributes);
  size_t chunks = 0;
  for (auto _ : State) {
    const std::vector<std::vector<uint8_t>> payloads = IEXMPJpegPayloads(packet);
    if (payloads.size() < 2) State.SkipWithError("the packet was not split");
    chunks = payloads.size();
    benchmark::DoNotOptimize(payloads.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(packet.size()));
  State.SetComplexityN(static_cast<int64_t>(packet.size()));
  State.counters["bytes"] = static_cast<double>(packet.size());
  State.counters["segments"] = static_cast<double>(chunks);
}

void BM_XMPSplitAttributes(benchmark::State& State) { Split(State, true); }
void BM_XMPSplitElements(benchmark::State& State) { Split(State, false); }

BENCHMARK(BM_XMPSplitAttributes)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_XMPSplitElements)->RangeMultiplier(4)->Range(1 << 11, 1 << 17)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
