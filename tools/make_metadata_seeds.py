#!/usr/bin/env python3
"""Writes the hand-built seeds of the photo metadata fuzz targets.

fuzz/corpus/fuzz_io_makernote gets maker notes of the layouts the reader
tells apart (a preview sub-directory behind Nikon's own TIFF header, both
Olympus layouts, and notes of makers unknown to the table, one with a
header of its own before its directory and one without any directory), and
notes inside EXIF blocks that carry data beyond their declared length
(Nikon's preview directory, Olympus' big-endian values and preview,
Pentax' preview and print settings), a Canon note whose footer says its
offsets were written for another place, and a Sony phone's note;
fuzz/corpus/fuzz_io_iptc a Photoshop block of
several resources around the IPTC records and their digest;
fuzz/corpus/fuzz_format_jpeg and fuzz/corpus/fuzz_format_tiff a camera-like
JPEG and TIFF whose big-endian EXIF block has a GPS directory without a
version, an interoperability directory, PrintIM and tags no field holds,
and a JPEG whose little-endian block has undefined rationals, a Canon note
of a shifted base and a thumbnail directory of only its compression and
place; fuzz/corpus/fuzz_format_tiff_edit a TIFF page whose EXIF holds a
maker note with offsets from the header and a preview after it;
fuzz/corpus/fuzz_io_xmppacket a standard XMP packet naming its extended
packet by an attribute and by an element, followed by the extended
packet's chunks (two in reverse order, one whole, two with a gap). The JPEGs
take the scan of the existing seed rgb.jpg. Run from the repository's
root; the files are rewritten each time.
"""
import hashlib
import struct


def ifd(e, entries, base, nxt=0):
    """A directory at offset base: entries (tag, type, count, value) with
    value an int (inline or an offset) or bytes (inline, at most four);
    returns its bytes."""
    d = struct.pack(e + "H", len(entries))
    for tag, typ, count, value in sorted(entries):
        if isinstance(value, bytes):
            field = value.ljust(4, b"\0")
        elif typ == 3 and count <= 2:
            field = struct.pack(e + "HH", value, 0)
        else:
            field = struct.pack(e + "I", value)
        d += struct.pack(e + "HHI", tag, typ, count) + field
    return d + struct.pack(e + "I", nxt)


def note_seed(little, position, note):
    return bytes([1 if little else 0, position // 64]) + note


def nikon_preview():
    # "Nikon", 0, version 2.00, 0, 0, a big-endian TIFF header; the
    # directory points at a preview sub-directory counted from the header.
    head = b"Nikon\0\x02\x00\0\0" + b"MM\0\x2a\0\0\0\x08"
    quality = b"FINE   \0"
    q_at = 8 + 2 + 3 * 12 + 4
    sub = q_at + len(quality)
    preview = sub + 2 + 2 * 12 + 4
    main = ifd(">", [(1, 7, 4, b"0200"), (4, 2, len(quality), q_at), (0x11, 4, 1, sub)], 8)
    subdir = ifd(">", [(0x201, 4, 1, preview), (0x202, 4, 1, 4)], sub)
    return head + main + quality + subdir + b"\xff\xd8\xff\xd9"


def olympus(position):
    # Offsets from the EXIF block's header (the note at position).
    head = b"OLYMP\0\x01\0"
    data = position + len(head) + 2 + 2 * 12 + 4
    main = ifd("<", [(0x200, 4, 3, data), (0x201, 3, 1, 2)], len(head))
    return head + main + struct.pack("<3I", 0, 7, 1)


def olympus_ii():
    # Offsets from the note's start, in the order the note names.
    head = b"OLYMPUS\0MM\x03\0"
    data = len(head) + 2 + 2 * 12 + 4
    main = ifd(">", [(0, 7, 4, b"0100"), (0x200, 4, 3, data)], len(head))
    return head + main + struct.pack(">3I", 0, 9, 1)


def unknown_header(position):
    head = b"ACME\0\x01\0\0"
    text = b"Model Name\0"
    main = ifd("<", [(1, 3, 1, 5), (2, 2, len(text), position + len(head) + 2 + 2 * 12 + 4)], len(head))
    return head + main + text


def block_seed(little, note_at, note, block):
    """A note inside an EXIF block: the flags, the note's offset and length."""
    return bytes([(1 if little else 0) | 2]) + struct.pack("<HH", note_at, len(note)) + block


def nikon_beyond():
    # Nikon's own TIFF header; the preview directory and its JPEG, and a
    # rational, after the note's declared end.
    head = b"Nikon\0\x02\x10\0\0" + b"MM\0\x2a\0\0\0\x08"
    quality = b"FINE   \0"
    q_at = 8 + 2 + 4 * 12 + 4
    end = q_at + len(quality)
    pixel = end
    sub = pixel + 16
    preview = sub + 2 + 2 * 12 + 4
    note = head + ifd(">", [(1, 7, 4, b"0210"), (4, 2, len(quality), q_at), (0x11, 4, 1, sub),
                            (0x9A, 5, 2, pixel)], 8) + quality
    after = struct.pack(">4I", 118, 10, 118, 10) + ifd(">", [(0x201, 4, 1, preview), (0x202, 4, 1, 4)], sub)
    return note, after + b"\xff\xd8\xff\xd9"


def olympus_beyond(at):
    # Olympus' first layout, big-endian, offsets from the block's header;
    # every value after the directory, past the declared end.
    head = b"OLYMP\0\x01\0"
    end = at + len(head) + 2 + 4 * 12 + 4
    mode, kind, preview = end, end + 12, end + 18
    note = head + ifd(">", [(0x88, 4, 1, preview), (0x89, 4, 1, 4), (0x200, 4, 3, mode), (0x207, 2, 6, kind)],
                      len(head))
    return note, struct.pack(">3I", 0, 1, 1) + b"E20\0\0\0" + b"\xff\xd8\xff\xd9"


def pentax_beyond(at):
    # "AOC", 0, "II": offsets from the block's header; the preview and the
    # print settings after the declared end.
    head = b"AOC\0II"
    end = at + len(head) + 2 + 3 * 12 + 4
    printim, preview = end, end + 16
    note = head + ifd("<", [(3, 4, 1, 4), (4, 4, 1, preview), (0xE00, 7, 16, printim)], len(head))
    return note, b"PrintIM\0" + b"0300\0\0\0\0" + b"\xff\xd8\xff\xd9"


def canon_shifted(at, shift=128):
    # A plain directory whose offsets were written for a place Shift bytes
    # further on, as its trailing TIFF footer says.
    data = 2 + 3 * 12 + 4
    settings = struct.pack("<10H", 20, 2, 0, 3, 0, 1, 0, 0, 0, 0)
    kind = b"Canon EOS 20D\0"
    main = ifd("<", [(1, 3, 10, at + data + shift), (6, 2, len(kind), at + data + 20 + shift), (0x10, 4, 1, 0x175)], 0)
    return main + settings + kind + b"II\x2a\0" + struct.pack("<I", at + shift)


def sony_mobile(at):
    head = b"SONY MOBILE\0"
    data = at + len(head) + 2 + 2 * 12 + 4
    return head + ifd("<", [(0x104, 10, 1, data), (0xB020, 2, 9, data + 8)], len(head)) + \
        struct.pack("<iI", -3, 10) + b"Standard\0"


def photoshop_block():
    def resource(rid, name, data):
        pascal = bytes([len(name)]) + name
        if len(pascal) % 2:
            pascal += b"\0"
        r = b"8BIM" + struct.pack(">H", rid) + pascal + struct.pack(">I", len(data)) + data
        return r + (b"\0" if len(data) % 2 else b"")

    records = b"\x1c\x02\x00\x00\x02\x00\x04" + b"\x1c\x02\x19\x00\x05salon" + b"\x1c\x02\x50\x00\x03Ann"
    return (b"Photoshop 3.0\0" + resource(0x03ED, b"", struct.pack(">IHHIHH", 300 << 16, 1, 1, 300 << 16, 1, 1))
            + resource(0x0404, b"", records) + resource(0x040A, b"", b"\x01")
            + resource(0x040B, b"", b"http://example.com/") + resource(0x0425, b"", b"\0" * 16))


def camera_exif():
    """A big-endian EXIF block: IFD 0 (Make, PrintIM, EXIF and GPS
    pointers), the EXIF directory (exposure, sensitivity type, ISO speed,
    components configuration, an empty user comment, the maker note of
    Olympus' later layout, the interoperability pointer), the
    interoperability directory, a GPS directory without a version."""
    e = ">"
    b = bytearray(b"MM\0\x2a\0\0\0\x08")
    ifd0_at = 8
    ifd0_len = 2 + 5 * 12 + 4
    make_at = ifd0_at + ifd0_len
    make = b"OLYMPUS\0"
    printim_at = make_at + len(make)
    printim = b"PrintIM\0" + b"0300" + b"\0\0\0\0"
    exif_at = printim_at + len(printim)
    exif_len = 2 + 7 * 12 + 4
    exposure_at = exif_at + exif_len
    comment_at = exposure_at + 8
    comment = b"\0" * 16
    note_at = comment_at + len(comment)
    note = olympus_ii()
    interop_at = note_at + len(note)
    interop_len = 2 + 2 * 12 + 4
    gps_at = interop_at + interop_len
    gps_len = 2 + 4 * 12 + 4
    lat_at = gps_at + gps_len
    b += ifd(e, [(271, 2, len(make), make_at), (34665, 4, 1, exif_at), (34853, 4, 1, gps_at),
                 (0xC4A5, 7, len(printim), printim_at), (274, 3, 1, 1)], ifd0_at)
    b += make + printim
    b += ifd(e, [(33434, 5, 1, exposure_at), (34864, 3, 1, 2), (34867, 4, 1, 400),
                 (37121, 7, 4, b"\x01\x02\x03\x00"), (37510, 7, len(comment), comment_at),
                 (37500, 7, len(note), note_at), (40965, 4, 1, interop_at)], exif_at)
    b += struct.pack(e + "II", 1, 250) + comment + note
    b += ifd(e, [(1, 2, 4, b"R98\0"), (2, 7, 4, b"0100")], interop_at)
    b += ifd(e, [(1, 2, 2, b"N\0"), (2, 5, 3, lat_at), (3, 2, 2, b"E\0"), (30, 3, 1, 1)], gps_at)
    b += struct.pack(e + "6I", 43, 1, 28, 1, 281, 100)
    return bytes(b)


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def camera_jpeg():
    with open("fuzz/corpus/fuzz_format_jpeg/rgb.jpg", "rb") as f:
        jpeg = f.read()
    assert jpeg[:2] == b"\xff\xd8"
    return (jpeg[:2] + segment(0xE1, b"Exif\0\0" + camera_exif()) + segment(0xED, photoshop_block())
            + jpeg[2:])


def camera_tiff():
    """A big-endian 2 x 2 grey page whose EXIF, GPS and interoperability
    directories are those of camera_exif, and IPTC records of version 4."""
    block = bytearray(camera_exif())
    e = ">"
    pixels_at = len(block)
    block += b"\x10\x80\xc0\xff"
    iptc = b"\x1c\x02\x00\x00\x02\x00\x04" + b"\x1c\x02\x19\x00\x05salon"
    iptc += b"\0" * (-len(iptc) % 4)
    iptc_at = len(block)
    block += iptc
    page_at = len(block)
    # The page's own directory takes the place of IFD 0 (the header's
    # first-directory offset is moved to it).
    exif_at = struct.unpack(">I", block[8 + 2 + 12 * 2 + 8:8 + 2 + 12 * 2 + 12])[0]
    gps_at = struct.unpack(">I", block[8 + 2 + 12 * 3 + 8:8 + 2 + 12 * 3 + 12])[0]
    block += ifd(e, [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                     (273, 4, 1, pixels_at), (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 4),
                     (33723, 4, len(iptc) // 4, iptc_at), (34665, 4, 1, exif_at), (34853, 4, 1, gps_at)],
                 page_at)
    block[4:8] = struct.pack(">I", page_at)
    return bytes(block)


def canon_exif():
    """A little-endian EXIF block: Make, a Canon note of a shifted base,
    undefined rationals and a thumbnail directory of only its compression,
    offset and length."""
    e = "<"
    b = bytearray(b"II\x2a\0\x08\0\0\0")
    make = b"Canon\0"
    ifd0_len = 2 + 2 * 12 + 4
    make_at = 8 + ifd0_len
    exif_at = make_at + len(make) + 1
    exif_len = 2 + 3 * 12 + 4
    zoom_at = exif_at + exif_len
    note_at = zoom_at + 8
    note = canon_shifted(note_at)
    ifd1_at = note_at + len(note) + (len(note) % 2)
    thumb_at = ifd1_at + 2 + 3 * 12 + 4
    thumb = b"\xff\xd8\xff\xd9"
    b += ifd(e, [(271, 2, len(make), make_at), (34665, 4, 1, exif_at)], 8, ifd1_at)
    b += make + b"\0"
    b += ifd(e, [(36864, 7, 4, b"0230"), (37500, 7, len(note), note_at), (41988, 5, 1, zoom_at)], exif_at)
    b += struct.pack(e + "II", 0, 0) + note + b"\0" * (len(note) % 2)
    b += ifd(e, [(259, 3, 1, 6), (513, 4, 1, thumb_at), (514, 4, 1, len(thumb))], ifd1_at)
    return bytes(b) + thumb


def note_tiff():
    """A little-endian 2 x 2 grey page whose EXIF holds a Sony phone's note
    (offsets from the header) and, past the note, nothing it reaches."""
    b = bytearray(b"II\x2a\0\0\0\0\0")
    pixels_at = len(b)
    b += b"\x10\x80\xc0\xff"
    note_at = len(b)
    note = sony_mobile(note_at)
    b += note + b"\0" * (len(note) % 2)
    exif_at = len(b)
    b += ifd("<", [(37500, 7, len(note), note_at)], exif_at)
    page_at = len(b)
    b += ifd("<", [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                   (273, 4, 1, pixels_at), (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 4), (34665, 4, 1, exif_at)],
             page_at)
    b[4:8] = struct.pack("<I", page_at)
    return bytes(b)


RDF = b"http://www.w3.org/1999/02/22-rdf-syntax-ns#"


def extended_xmp():
    """An extended XMP packet: two descriptions, one taking a namespace
    declared on rdf:RDF."""
    return (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="' + RDF +
            b'" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/">'
            b'<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Label="Salon">'
            b'<photoshop:City>Zurich</photoshop:City><xmp:Rating>4</xmp:Rating></rdf:Description>'
            b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
            b'<dc:subject><rdf:Bag><rdf:li>hair</rdf:li></rdf:Bag></dc:subject>'
            b'</rdf:Description></rdf:RDF></x:xmpmeta>')


def standard_xmp(guid, element=False):
    """A standard XMP packet naming guid by xmpNote:HasExtendedXMP, as an
    attribute or as an element."""
    naming = b"" if element else b' xmpNote:HasExtendedXMP="' + guid + b'"'
    inside = b"<xmpNote:HasExtendedXMP>" + guid + b"</xmpNote:HasExtendedXMP>" if element else b""
    return (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="' + RDF + b'">'
            b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" '
            b'xmlns:xmpNote="http://ns.adobe.com/xmp/note/"' + naming + b'>'
            b"<dc:format>image/jpeg</dc:format>" + inside + b"</rdf:Description></rdf:RDF></x:xmpmeta>\n"
            b'<?xpacket end="w"?>')


def xmp_chunk(guid, full, offset, data):
    """An extended XMP chunk's APP1 payload."""
    return b"http://ns.adobe.com/xmp/extension/\0" + guid + struct.pack(">II", full, offset) + data


def xmp_seeds():
    """The fuzz_io_xmppacket inputs: a standard packet, then APP1 payloads,
    each after the bytes FF E1."""
    ext = extended_xmp()
    guid = hashlib.md5(ext).hexdigest().upper().encode()
    half, full, sep = len(ext) // 2, len(ext), b"\xff\xe1"
    return {
        "two_chunks": standard_xmp(guid) + sep + xmp_chunk(guid, full, half, ext[half:]) + sep +
                      xmp_chunk(guid, full, 0, ext[:half]),
        "element_form": standard_xmp(guid, True) + sep + xmp_chunk(guid, full, 0, ext),
        "gap": standard_xmp(guid) + sep + xmp_chunk(guid, full, 0, ext[:half]) + sep +
               xmp_chunk(guid, full, half + 3, ext[half + 3:]),
    }


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    notes = "fuzz/corpus/fuzz_io_makernote/"
    write(notes + "nikon_preview", note_seed(False, 0, nikon_preview()))
    write(notes + "olympus", note_seed(True, 640, olympus(640)))
    write(notes + "olympus_mm", note_seed(True, 128, olympus_ii()))
    write(notes + "unknown_header", note_seed(True, 320, unknown_header(320)))
    write(notes + "no_directory", note_seed(True, 64, b"KDK\0binary\xff\xfe\x01\x02\x03\x04\x05\x06\x07"))
    note, after = nikon_beyond()
    write(notes + "block_nikon_beyond", block_seed(True, 32, note, b"\0" * 32 + note + after))
    note, after = olympus_beyond(40)
    write(notes + "block_olympus_beyond", block_seed(False, 40, note, b"\0" * 40 + note + after))
    note, after = pentax_beyond(24)
    write(notes + "block_pentax_beyond", block_seed(True, 24, note, b"\0" * 24 + note + after))
    note = canon_shifted(64)
    write(notes + "block_canon_shifted", block_seed(True, 64, note, b"\0" * 64 + note))
    note = sony_mobile(16)
    write(notes + "block_sony_mobile", block_seed(True, 16, note, b"\0" * 16 + note))
    write("fuzz/corpus/fuzz_io_iptc/photoshop_resources", photoshop_block())
    write("fuzz/corpus/fuzz_format_jpeg/camera_exif.jpg", camera_jpeg())
    write("fuzz/corpus/fuzz_format_tiff/camera_exif_mm.tif", camera_tiff())
    with open("fuzz/corpus/fuzz_format_jpeg/rgb.jpg", "rb") as f:
        jpeg = f.read()
    write("fuzz/corpus/fuzz_format_jpeg/canon_exif.jpg", jpeg[:2] + segment(0xE1, b"Exif\0\0" + canon_exif()) + jpeg[2:])
    write("fuzz/corpus/fuzz_format_tiff_edit/maker_note.tif", note_tiff())
    for name, data in xmp_seeds().items():
        write("fuzz/corpus/fuzz_io_xmppacket/" + name, data)


if __name__ == "__main__":
    main()
