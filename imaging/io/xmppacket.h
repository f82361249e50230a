// XMP packets larger than a JPEG segment: a JPEG carries the part of such a
// packet that does not fit its one XMP segment (the standard packet) as an
// extended packet in further APP1 segments. Each of those holds the name
// below with its zero byte, the extended packet's GUID (32 ASCII hex
// digits: the MD5 of the extended packet), its full length and the chunk's
// offset in it (4 bytes each, big-endian), then the chunk. The standard
// packet names its extension by xmpNote:HasExtendedXMP.
//
// Here the extended packet is put together from a marker list and merged
// into the standard one (for files that hold XMP in one piece: TIFF, PSD),
// and a packet too large for a segment is split for a JPEG. The packets are
// read by a small XML tokenizer; whatever it does not understand (a
// DOCTYPE, unbalanced tags, text beside the root element) leaves the
// packet as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ie {

class TIEMarkerList;

// The APP1 payloads of a JPEG's XMP begin with the standard packet's name
// (29 bytes with its zero byte) or the extension's (35 bytes with its zero
// byte).
inline constexpr char kIEXMPStandardName[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr char kIEXMPExtensionName[] = "http://ns.adobe.com/xmp/extension/";

// Whether an APP1 payload is a chunk of an extended packet (its header is
// whole).
bool IEIsXMPExtensionChunk(const uint8_t* Data, int64_t Length);

// The GUID of such a chunk (32 bytes as they stand); empty when it is none.
std::string IEXMPChunkGUID(const uint8_t* Data, int64_t Length);

// The GUID whose extension chunks a JPEG keeps beside Payloads, its new
// XMP (IEXMPJpegPayloads): the one the standard packet names when Payloads
// bring no chunks of their own (a packet that fits a segment as it came
// with its extension); empty otherwise: the chunks of a packet replaced,
// cleared or split anew go with it.
std::string IEXMPGUIDKept(const std::vector<std::vector<uint8_t>>& Payloads);

// The GUID a packet names by xmpNote:HasExtendedXMP (an attribute of an
// rdf:Description or an element in it); empty when it names none, names
// something else than 32 hex digits, or cannot be read.
std::string IEXMPExtensionGUID(const std::string& Packet);

// The extended packet of GUID put together from the APP1 chunks of
// Markers: only chunks of that GUID, all stating the same full length,
// whose offsets cover it exactly (no gap, overlap or byte past the end).
// Empty when there is none or the chunks do not make it up.
std::string IEXMPExtendedPacket(const TIEMarkerList& Markers, const std::string& GUID);

// Packet with the top-level rdf:Description elements of Extended put before
// its </rdf:RDF>, each carrying the namespace declarations it inherited in
// Extended (xmpNote:HasExtendedXMP stays). Packet unchanged when either
// cannot be read or Extended has no description.
std::string IEXMPWithExtension(const std::string& Packet, const std::string& Extended);

// Packet merged with the extension it names when Markers hold that
// extension whole; else Packet.
std::string IEXMPMergedFromMarkers(const std::string& Packet, const TIEMarkerList& Markers);

// The APP1 payloads that carry Packet in a JPEG: one standard segment when
// it fits; else the standard packet with whole properties moved out (the
// largest first) until it fits and xmpNote:HasExtendedXMP naming the MD5 of
// the extended packet that holds them, then that packet's chunks. None, and
// in Refusal why, when Packet cannot be split so (not RDF/XML this reader
// takes, or what cannot move is too large by itself). None for an empty
// packet.
std::vector<std::vector<uint8_t>> IEXMPJpegPayloads(const std::string& Packet, std::string* Refusal = nullptr);

}  // namespace ie
