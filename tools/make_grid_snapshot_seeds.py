#!/usr/bin/env python3
"""Writes the seeds of fuzz/fuzz_views_gridsnapshot.cpp: small grid snapshots
of versions 1, 4 and 5 (one compressed), built field by field from the layout
in imaging/views/imagegrid_snapshot.cpp, independently of our writer.

Usage: tools/make_grid_snapshot_seeds.py [folder]
(default fuzz/corpus/fuzz_views_gridsnapshot)."""
import os
import struct
import sys
import zlib

IE24RGB = 5  # TIEPixelFormat ordinal


def ansi(s):
    b = s.encode('cp1252')
    return struct.pack('<i', len(b)) + b


def wide(s):
    b = s.encode('utf-16-le')
    return struct.pack('<i', len(b) // 2) + b


def store(images):
    """An image store stream of 24-bit images (w, h), every byte 0x40."""
    out = ansi('VIRTUALIMAGELIST') + b'\x01' + struct.pack('<i', len(images))
    blocks = b''
    pos = 0
    for (w, h) in images:
        size = ((w * 24 + 31) // 32) * 4 * h
        rec = bytearray(56)
        struct.pack_into('<qq', rec, 0, pos, size)
        struct.pack_into('<ii', rec, 24, w, h)
        struct.pack_into('<iii', rec, 36, w, h, 24)
        rec[48] = IE24RGB
        out += bytes(rec)
        blocks += bytes([0x40]) * size
        pos += size
    return out + blocks


def caption(text, position):
    return (b'\x01' + wide(text) + b'\x00' + struct.pack('<ii', 0, -11) + ansi('Sans') + b'\x00\x01' +
            struct.pack('<i', 0xFFFFFF) + b'\x00' + bytes([position]) + b'\x00')


def snapshot(version, compressed, images, records):
    body = struct.pack('<ii', 40, 30)
    if version >= 3:
        body += struct.pack('<ii', 2, 3)
    if version >= 4:
        body += b'\x00'
    body += store(images) + b'\x00' + struct.pack('<i', len(records))
    for (index, name) in records:
        body += struct.pack('<ii', index, 0x10)
        body += ansi(name) if version == 1 else wide(name)
        body += struct.pack('<i', 7)
        body += struct.pack('<d', 40.0) if version >= 5 else struct.pack('<i', 40)
        body += caption('top', 0) + caption('info', 2) + caption('bottom', 1)
        if version >= 4:
            body += b'\x00'
    head = ansi('MVIEWSNAPSHOT') + bytes([version, 1 if compressed else 0])
    return head + (zlib.compress(body) if compressed else body)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus/fuzz_views_gridsnapshot'
    os.makedirs(folder, exist_ok=True)
    seeds = {
        'empty_v5': snapshot(5, False, [], []),
        'two_v5': snapshot(5, False, [(3, 2)], [(0, 'a.jpg'), (-1, 'b.png')]),
        'two_v5_zlib': snapshot(5, True, [(3, 2)], [(0, 'a.jpg'), (-1, 'b.png')]),
        'one_v1': snapshot(1, False, [], [(-1, 'old.bmp')]),
        'one_v4': snapshot(4, False, [(2, 2)], [(0, 'x')]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
