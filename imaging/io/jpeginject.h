// Writing new metadata into an existing JPEG without decoding its pixels:
// the segments before the first start-of-scan marker are copied one by one,
// the old segments of one kind of metadata are left out and the new ones put
// in their place (or after the leading APP0 segments when the file had
// none); everything from the start of scan to the end is copied byte for
// byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/makernote.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

enum TIEJpegMetaKind : uint8_t {
  iejmEXIF,  // APP1 "Exif\0\0"
  iejmIPTC,  // APP13 "Photoshop 3.0" resources
  iejmXMP,   // APP1 "http://ns.adobe.com/xap/1.0/\0"
  iejmICC    // APP2 "ICC_PROFILE\0" chunks
};

// Copies the JPEG at In's position to Out, replacing the segments of Kind by
// one segment per payload (none: the metadata is removed; XMP payloads
// replace the file's extension segments too, but for those a standard
// packet that brings no chunks names: IEXMPGUIDKept). False, with Out
// holding whatever was written, when In is not a JPEG, a segment before the
// scan runs past the data, or a payload does not fit a segment (65533
// bytes).
// Map, when given, gets where the copy put things: the payload of the first
// segment replaced in In (-1: none), the first payload written in Out
// (-1: none), and the bytes after the scan's marker (the image data and
// whatever follows it, copied byte for byte) in In and in Out; and the
// payload of the first EXIF segment copied as it is (-1: none) in In and in
// Out.
struct TIEJpegCopyMap {
  int64_t OldAt = -1, NewAt = -1, TailIn = -1, TailOut = -1;
  int64_t KeptExifIn = -1, KeptExifOut = -1;
};
bool IECopyJpegWithSegments(TStream* In, TStream* Out, TIEJpegMetaKind Kind,
                            const std::vector<std::vector<uint8_t>>& Payloads, TIEJpegCopyMap* Map = nullptr);

// The payloads of each kind built from Params: the IPTC records (in the
// Photoshop block of the JPEG at In's position, when given, in place of its
// records, its other resources kept; position kept; over as many segments
// as the block needs), the EXIF fields (the
// installed EXIF writer, for a picture copied as it is; none:
// ENotImplemented), the XMP packet, the input
// ICC profile in chunks. An empty list means the metadata is removed.
// Metadata that cannot go into a JPEG (an EXIF block over a
// segment's 65533 bytes, a profile of more than 255 segments) gives no
// payload and, in Refusal, why. An XMP packet too large for a segment is
// split into a standard and an extended packet (IEXMPJpegPayloads), after
// a merge with the extension it names when Params' marker list holds it;
// one that cannot be split gives no payload and why.
std::vector<std::vector<uint8_t>> IEJpegMetaPayloads(TIEJpegMetaKind Kind, TIOParamsVals& Params,
                                                     TStream* In = nullptr, std::string* Refusal = nullptr);

// Profile's bytes in APP2 "ICC_PROFILE\0" chunks (sequence number and count
// after the name); none, and in Refusal why, when they need more than the
// 255 segments a JPEG holds.
std::vector<std::vector<uint8_t>> IEJpegICCChunks(const TIEICC& Profile, std::string* Refusal = nullptr);
// Marker Index of Markers is such a chunk.
bool IEIsJpegICCChunk(const TIEMarkerList& Markers, int32_t Index);
// A maker note's pointers to a preview stored after a JPEG's image data,
// in a copy that keeps those bytes as they are (the injections): the EXIF
// block's header stood at OldHeader of In and stands at NewHeader of the
// copy; the bytes after the scan's marker start at TailIn of In and at
// TailOut of the copy. The trailer a note read from the old block follows
// (it reads In, which must outlive it).
TIEMakerNoteTrailer IEJpegTrailer(TStream* In, int64_t OldHeader, int64_t NewHeader, int64_t TailIn,
                                  int64_t TailOut);
// The EXIF payload of Params (Build makes it; it was Size bytes without a
// trailer) built again with Params' maker note following Trailer: only the
// pointers' values change, so the payload keeps its size. Empty when the
// note points at nothing past its block or the size changed (the payload
// built without the trailer then stands).
std::vector<uint8_t> IEEXIFPayloadFollowing(TIOParamsVals& Params, const TIEMakerNoteTrailer& Trailer, size_t Size,
                                            const std::function<std::vector<uint8_t>()>& Build);
// A JPEG written whole (Size bytes at Jpeg) whose EXIF segment Build's
// payload was built without the previews Params' maker note holds (too
// large for the segment with the rest): its payload built again, in place,
// with the note's pointers leading past the JPEG's end, where Tail's bytes
// (the previews as they lay in the file read) are to be appended. False,
// Jpeg and the reasons in Params as they were, when the note holds none,
// the JPEG has no EXIF segment, or the payload would change its size.
bool IEJpegWithPreviewsAfterEnd(TIOParamsVals& Params, uint8_t* Jpeg, int64_t Size, std::vector<uint8_t>& Tail,
                                const std::function<std::vector<uint8_t>()>& Build);
// The same for an EXIF payload ("Exif", two zero bytes, the block) copied
// as it is: its maker note's pointers to a preview past the block are set
// in place to follow Trailer; false, Payload unchanged, when the note
// points at nothing past its block or a preview it points at does not
// follow.
bool IEFollowTrailerInPlace(std::vector<uint8_t>& Payload, const TIEMakerNoteTrailer& Trailer);

// Takes out of an EXIF payload ("Exif", two zero bytes, the block) the IPTC
// records some programs keep in its IFD0 (tag 33723): the entry goes, the
// entries after it move up and the records' bytes are zeroed; the
// payload's size and every other offset stay. An IPTC copy does it, so that
// no old copy of the records is left beside the new ones. False, Payload
// unchanged, when there is no such entry.
bool IEDropIPTCOfExifPayload(std::vector<uint8_t>& Payload);

// The two copiers of the I/O component's injections (false, nothing
// written, for metadata that cannot go into a JPEG).
bool IECopyJpegWithIPTC(TStream* In, TStream* Out, TIOParamsVals& Params);
bool IECopyJpegWithEXIF(TStream* In, TStream* Out, TIOParamsVals& Params);

}  // namespace ie
