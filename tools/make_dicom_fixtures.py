#!/usr/bin/env python3
"""Writes the DICOM test fixtures of tests/data/formats/dicom.

pydicom (python3-pydicom) builds the small hand-made data sets and decodes
its own test files; dcmtk's compressors (dcmcjpeg, dcmcjpls, dcmcrle) write
the compressed versions. The reference pictures (.pgm, .ppm) are pydicom's
stored values taken through the reader's display rule: rescale, window (a
centre of 0 means none; a width of 1 or less is a threshold), stretch of the
values that occur to the full range, MONOCHROME1 inverted.

Run: /usr/bin/python3 tools/make_dicom_fixtures.py
"""
import os
import subprocess
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import convert_color_space
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "data", "formats", "dicom")
pyd = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
os.makedirs(out, exist_ok=True)


def first(v):
    if v is None:
        return None
    if isinstance(v, pydicom.multival.MultiValue):
        v = v[0]
    return float(v)


def display(ds, a):
    """The reader's grey display rule on stored values a."""
    bits = ds.BitsStored
    M = 65535.0 if bits > 8 else 255.0
    v = a.astype(np.float64) * float(getattr(ds, "RescaleSlope", 1)) + float(getattr(ds, "RescaleIntercept", 0))
    c, w = first(getattr(ds, "WindowCenter", None)), first(getattr(ds, "WindowWidth", None))
    if c == 0:
        c = None
    if c is not None and w is not None:
        if w <= 1:
            v = np.where(v < c - 0.5, 0.0, M)
        else:
            lo, hi = np.trunc(c - 0.5 - (w - 1) / 2), np.trunc(c - 0.5 + (w - 1) / 2)
            mid = ((v - (c - 0.5)) / (w - 1) + 0.5) * M
            v = np.where(v <= lo, 0.0, np.where(v >= hi, M, mid))
    mn, mx = v.min(), v.max()
    o = np.trunc((v - mn) / (mx - mn) * M) if mx > mn else np.clip(np.trunc(v), 0, M)
    o = np.clip(o, 0, M).astype(np.uint32)
    if ds.PhotometricInterpretation.strip() == "MONOCHROME1":
        o = int(M) - o
    return o


def write_pgm(name, a, wide):
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"P5\n%d %d\n%d\n" % (a.shape[1], a.shape[0], 65535 if wide else 255))
        f.write(a.astype(">u2" if wide else "u1").tobytes())


def write_ppm(name, a):
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (a.shape[1], a.shape[0]))
        f.write(a.astype("u1").tobytes())


def run(*args):
    subprocess.run(list(args), check=True)


def new_dataset(rows, cols, frames, bits, spp=1, pi="MONOCHROME2"):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Modality = "OT"
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = spp
    ds.PhotometricInterpretation = pi
    if spp == 3:
        ds.PlanarConfiguration = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 0
    return ds


def save(ds, name):
    ds.save_as(os.path.join(out, name), write_like_original=False)


# MR_small (16-bit signed, window 600 / 1600) compressed by dcmtk; all are
# lossless, so each must decode to the native file's picture.
mr = os.path.join(pyd, "MR_small.dcm")
ds = pydicom.dcmread(mr)
write_pgm("mr_small.pgm", display(ds, ds.pixel_array), True)
run("dcmcjpeg", "+e1", mr, os.path.join(out, "mr_sv1.dcm"))
run("dcmcjpeg", "+el", "+sv", "7", "+fs", "1", mr, os.path.join(out, "mr_sv7_fragments.dcm"))
run("dcmcjpls", mr, os.path.join(out, "mr_jls.dcm"))
run("dcmcrle", mr, os.path.join(out, "mr_rle.dcm"))

# A 3 x 3 RGB picture, lossless JPEG and JPEG-LS in each interleave mode:
# each must decode to the native file's colours.
rgb = os.path.join(pyd, "SC_rgb_small_odd.dcm")
run("dcmcjpeg", "+e1", rgb, os.path.join(out, "rgb_sv1.dcm"))
for mode in ("il", "is", "in"):
    run("dcmcjpls", "+" + mode, rgb, os.path.join(out, "rgb_jls_%s.dcm" % mode))

# A baseline JPEG (cjpeg) wrapped by img2dcm; djpeg's decode is the reference.
with tempfile.TemporaryDirectory() as tmp:
    y, x = np.mgrid[0:12, 0:20]
    img = np.stack([x * 12, y * 20, 255 - x * 10], axis=-1).astype(np.uint8)
    ppm = os.path.join(tmp, "in.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n20 12\n255\n" + img.tobytes())
    jpg = os.path.join(tmp, "in.jpg")
    with open(jpg, "wb") as f:
        subprocess.run(["cjpeg", "-quality", "90", ppm], check=True, stdout=f)
    run("img2dcm", jpg, os.path.join(out, "img2dcm.dcm"))
    with open(os.path.join(out, "img2dcm_djpeg.ppm"), "wb") as f:
        subprocess.run(["djpeg", "-ppm", jpg], check=True, stdout=f)

# CT_small: signed CT values with intercept -1024 and no window.
ds = pydicom.dcmread(os.path.join(pyd, "CT_small.dcm"))
write_pgm("ct_small.pgm", display(ds, ds.pixel_array), True)

# Colour: RLE and baseline JPEG (YBR_FULL) as pydicom decodes them.
ds = pydicom.dcmread(os.path.join(pyd, "SC_rgb_rle.dcm"))
write_ppm("sc_rgb.ppm", ds.pixel_array)
ds = pydicom.dcmread(os.path.join(pyd, "SC_rgb_jpeg_dcmtk.dcm"))
# pydicom hands out the JPEG's YCbCr samples; the reader gives RGB.
write_ppm("sc_rgb_jpeg.ppm", convert_color_space(ds.pixel_array, "YBR_FULL", "RGB"))

# Native YBR_FULL (interleaved and planar) and YBR_FULL_422 (two frames; and
# pydicom's own 422 file): pydicom's samples through its convert_color_space
# as the reference, which dcm2pnm's decode (integer arithmetic) must match
# within 2.
def ybr_reference(path, name):
    ds = pydicom.dcmread(path)
    frames = ds.pixel_array if getattr(ds, "NumberOfFrames", 1) > 1 else ds.pixel_array[None]
    rgb = np.concatenate([convert_color_space(f, "YBR_FULL", "RGB") for f in frames])
    write_ppm(name, rgb)
    with tempfile.TemporaryDirectory() as tmp:
        for k in range(len(frames)):
            ppm = os.path.join(tmp, "f.ppm")
            run("dcm2pnm", "+op", "+F", str(k + 1), path, ppm)
            d = open(ppm, "rb").read()
            dcmtk = np.frombuffer(d[len(d) - frames[k].size:], np.uint8).reshape(frames[k].shape)
            h = frames[k].shape[0]
            if np.abs(dcmtk.astype(int) - rgb[k * h:(k + 1) * h].astype(int)).max() > 2:
                raise SystemExit("dcm2pnm and pydicom disagree on " + path)


y, x = np.mgrid[0:12, 0:20]
col = np.stack([x * 12, y * 20, 255 - x * 10], axis=-1).astype(np.uint8)
col[0, 0], col[11, 19] = (255, 255, 255), (255, 0, 0)
ybr = convert_color_space(col, "RGB", "YBR_FULL")
for name, planar in (("ybr_full.dcm", 0), ("ybr_full_planar.dcm", 1)):
    ds = new_dataset(12, 20, 1, 8, spp=3, pi="YBR_FULL")
    ds.PlanarConfiguration = planar
    ds.PixelData = (ybr.transpose(2, 0, 1) if planar else ybr).tobytes()
    save(ds, name)
ybr_reference(os.path.join(out, "ybr_full.dcm"), "ybr_full.ppm")
# Two frames of 4:2:2: Y1 Y2 Cb Cr for each pair of pixels, the chroma the
# pair's average; the second frame is the first mirrored.
pairs = []
for f in (ybr, ybr[:, ::-1]):
    a = f.astype(np.int32).reshape(12, 10, 2, 3)
    c = (a[:, :, 0, 1:] + a[:, :, 1, 1:] + 1) // 2
    pairs.append(np.concatenate([a[:, :, :, 0], c], axis=-1).astype(np.uint8))
ds = new_dataset(12, 20, 2, 8, spp=3, pi="YBR_FULL_422")
ds.PixelData = b"".join(p.tobytes() for p in pairs)
save(ds, "ybr_full_422.dcm")
ybr_reference(os.path.join(out, "ybr_full_422.dcm"), "ybr_full_422.ppm")
ybr_reference(os.path.join(pyd, "SC_ybr_full_422_uncompressed.dcm"), "sc_ybr_full_422.ppm")
with open(os.path.join(out, "ybr_full_422.dcm"), "rb") as f, \
        open(os.path.join(here, "..", "fuzz", "corpus", "fuzz_format_dicom", "ybr_full_422.seed"), "wb") as o:
    o.write(b"\0" + f.read())

# Three 8-bit frames of 24 x 16, each spanning 0..255: frame k, pixel (x, y)
# = (x * 11 + y * 7 + k * 40) % 256, with (0, 0) = 0 and (23, 15) = 255.
frames = np.zeros((3, 16, 24), np.uint8)
for k in range(3):
    y, x = np.mgrid[0:16, 0:24]
    f = (x * 11 + y * 7 + k * 40) % 256
    f[0, 0], f[15, 23] = 0, 255
    frames[k] = f
ds = new_dataset(16, 24, 3, 8)
ds.PixelData = frames.tobytes()
save(ds, "mf8.dcm")
run("dcmcjpeg", "+e1", os.path.join(out, "mf8.dcm"), os.path.join(out, "mf8_sv1.dcm"))
run("dcmcjpeg", "+e1", "-ot", os.path.join(out, "mf8.dcm"), os.path.join(out, "mf8_sv1_notable.dcm"))
run("dcmcrle", os.path.join(out, "mf8.dcm"), os.path.join(out, "mf8_rle.dcm"))

# Palette colour, 8-bit indices: descriptors (256 entries, first mapped 0,
# 16 bits); red = i * 257, green = (255 - i) * 257, blue = 0x1234.
ds = new_dataset(8, 8, 1, 8, pi="PALETTE COLOR")
ds.PixelData = (np.arange(64, dtype=np.uint8) * 4).tobytes()
for tag, lut in ((0x00281201, np.arange(256) * 257), (0x00281202, (255 - np.arange(256)) * 257),
                 (0x00281203, np.full(256, 0x1234))):
    ds.add_new(tag - 0x100, "US", [256, 0, 16])
    ds.add_new(tag, "OW", lut.astype("<u2").tobytes())
save(ds, "palette8.dcm")

# The same picture behind an icon image (a nested 4 x 4 data set with its own
# rows, columns and pixel data), listed before the image's attributes.
ds = new_dataset(16, 24, 1, 8)
icon = Dataset()
icon.Rows, icon.Columns = 4, 4
icon.SamplesPerPixel = 1
icon.PhotometricInterpretation = "MONOCHROME2"
icon.BitsAllocated = icon.BitsStored = 8
icon.HighBit = 7
icon.PixelRepresentation = 0
icon.PixelData = bytes(range(16))
ds.IconImageSequence = Sequence([icon])
ds.IconImageSequence.is_undefined_length = True
ds.PixelData = frames[0].tobytes()
save(ds, "icon.dcm")

# The same picture in a deflated data set.
del ds.IconImageSequence
ds.file_meta.TransferSyntaxUID = pydicom.uid.DeflatedExplicitVRLittleEndian
save(ds, "deflated.dcm")
# 12-bit lossy JPEG (extended process): a 12-bit grey picture and a 12-bit
# colour one compressed by dcmcjpeg; dcmdjpeg decompresses them again, and
# the references are those decompressed samples through the display rule
# (grey) or as 8-bit colour (the top 8 of the 12 bits).
with tempfile.TemporaryDirectory() as tmp:
    y, x = np.mgrid[0:20, 0:28]
    grey = ((x * 140 + y * 60) % 4096).astype(np.uint16)
    grey[0, 0], grey[19, 27] = 0, 4095
    ds = new_dataset(20, 28, 1, 16)
    ds.BitsStored, ds.HighBit = 12, 11
    ds.WindowCenter, ds.WindowWidth = "2048", "3000"
    ds.PixelData = grey.astype("<u2").tobytes()
    native = os.path.join(tmp, "grey12.dcm")
    ds.save_as(native, write_like_original=False)
    run("dcmcjpeg", "+ee", "+q", "90", native, os.path.join(out, "grey12_jpeg.dcm"))
    back = os.path.join(tmp, "grey12_back.dcm")
    run("dcmdjpeg", os.path.join(out, "grey12_jpeg.dcm"), back)
    ds = pydicom.dcmread(back)
    write_pgm("grey12_jpeg.pgm", display(ds, ds.pixel_array), True)

    col = np.stack([x * 146, y * 200, 4095 - x * 140], axis=-1).astype(np.uint16)
    ds = new_dataset(20, 28, 1, 16, spp=3, pi="RGB")
    ds.BitsStored, ds.HighBit = 12, 11
    ds.PixelData = col.astype("<u2").tobytes()
    native = os.path.join(tmp, "rgb12.dcm")
    ds.save_as(native, write_like_original=False)
    run("dcmcjpeg", "+ee", "+q", "90", native, os.path.join(out, "rgb12_jpeg.dcm"))
    back = os.path.join(tmp, "rgb12_back.dcm")
    run("dcmdjpeg", os.path.join(out, "rgb12_jpeg.dcm"), back)
    ds = pydicom.dcmread(back)
    a = ds.pixel_array
    if ds.PhotometricInterpretation.startswith("YBR"):
        raise SystemExit("expected RGB after dcmdjpeg")
    write_ppm("rgb12_jpeg.ppm", a >> 4)

print("written to", out)

# Fuzz seeds: small pictures, so that each run stays fast. A 16 x 8 signed
# 16-bit picture with a window, compressed by dcmtk and opj_compress.
fuzz = os.path.join(here, "..", "fuzz", "corpus")
small = (np.arange(128, dtype=np.int16).reshape(8, 16) * 37 - 2000)
ds = new_dataset(8, 16, 1, 16)
ds.PixelRepresentation = 1
ds.WindowCenter, ds.WindowWidth = "100", "1000"
ds.PixelData = small.astype("<i2").tobytes()
with tempfile.TemporaryDirectory() as tmp:
    native = os.path.join(tmp, "small16.dcm")
    ds.save_as(native, write_like_original=False)
    variants = {"small16": native}
    for name, tool, opts in (("small16_sv1", "dcmcjpeg", ["+e1"]), ("small16_jls", "dcmcjpls", []),
                             ("small16_rle", "dcmcrle", [])):
        variants[name] = os.path.join(tmp, name + ".dcm")
        run(tool, *opts, native, variants[name])
    for name, path in variants.items():
        with open(path, "rb") as f, open(os.path.join(fuzz, "fuzz_format_dicom", name + ".seed"), "wb") as o:
            o.write(b"\0" + f.read())
    # Frames for the decoders' target: flag byte, width - 1, height - 1, frame.
    from pydicom.encaps import generate_pixel_data_frame
    for name, flag in (("small16_sv1", 1 | 16), ("small16_jls", 3 | 16), ("small16_rle", 0 | 16)):
        frame = next(generate_pixel_data_frame(pydicom.dcmread(variants[name]).PixelData, 1))
        with open(os.path.join(fuzz, "fuzz_format_dicom_frames", name + ".seed"), "wb") as o:
            o.write(bytes([flag, 15, 7]) + frame)
    pgm = os.path.join(tmp, "small.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5\n16 8\n65535\n" + (small.astype(np.int32) + 4000).astype(">u2").tobytes())
    j2k = os.path.join(tmp, "small.j2k")
    run("opj_compress", "-n", "2", "-i", pgm, "-o", j2k)
    with open(j2k, "rb") as f, open(os.path.join(fuzz, "fuzz_format_dicom_frames", "small16_j2k.seed"), "wb") as o:
        o.write(bytes([4 | 16, 15, 7]) + f.read())
