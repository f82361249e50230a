# Reads many picture files with independent programs in one process, for the
# writer sweep (writer_sweep_test.cpp): Pillow for the formats it reads,
# JxrDecApp for HD Photo, poppler's pdftoppm for PDF, Ghostscript for
# PostScript, ImageMagick for WBMP and raw pixel buffers (and any file asked
# of it), libtiff's tiff2rgba for TIFF, opj_decompress for JPEG 2000 ("opj"), JxrDecApp then ImageMagick
# ("jxrmagick") for HD Photo of inks with alpha.
#
# Standard input: one line per file, tab-separated: method, path, and for
# some methods more fields. Standard output: per file, in order, a line
#   OK <mode> <width> <height> <bytes>
# followed by that many bytes of pixels (top row first), or a line
#   ERR <message>
# Modes: RGB, RGBA, CMYK (8 bits a sample, CMYK as ink: 0 none), I16 (16-bit
# grey, little-endian), LAB (L, a + 128, b + 128 as Pillow reads a CIELab
# TIFF's samples). A path followed by "#N" names page N (from 0) of a
# multi-page file (Pillow, ImageMagick, libtiff). Method "pillowicc": Pillow's
# picture turned into sRGB through the profile the file embeds (LittleCMS, by
# Pillow's ImageCms); a file without one is an error. Method "psdtools": a
# PSD document's merged image as psd-tools shows it.
import io
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def page_of(path):
    # "file#N": page N of the file.
    name, sep, page = path.rpartition("#")
    return (name, int(page)) if sep and page.isdigit() else (path, 0)


def opened(path):
    path, page = page_of(path)
    im = Image.open(path)
    if page:
        im.seek(page)
    im.load()
    return im


def pillow(path):
    return image_result(opened(path))


def pillow_icc(path):
    from PIL import ImageCms
    im = opened(path)
    icc = im.info.get("icc_profile")
    if not icc:
        raise RuntimeError("no embedded colour profile")
    embedded = ImageCms.ImageCmsProfile(io.BytesIO(icc))
    return image_result(ImageCms.profileToProfile(im, embedded, ImageCms.createProfile("sRGB"), outputMode="RGB"))


def psd_tools(path):
    from psd_tools import PSDImage
    return image_result(PSDImage.open(path).topil())


def libtiff(path, tmp):
    # libtiff's own reading of a page (its RGBA interface: colour multiplied
    # by alpha, which Pillow divides out again).
    path, page = page_of(path)
    out = os.path.join(tmp, "libtiff.tif")
    if os.path.exists(out):
        os.remove(out)
    run(["tiff2rgba", "-c", "none", path, out])
    return pillow("%s#%d" % (out, page))


def image_result(im):
    if im.mode in ("I;16", "I;16B", "I;16L", "I"):
        a = np.clip(np.asarray(im, dtype=np.int64), 0, 65535).astype("<u2")
        return "I16", im.size, a.tobytes()
    if im.mode == "CMYK":
        return "CMYK", im.size, im.tobytes()
    if im.mode == "LAB":
        # (Pillow hands a and b over as stored, signed.)
        a = np.frombuffer(im.tobytes(), dtype="u1").reshape(-1, 3).copy()
        a[:, 1:] ^= 128
        return "LAB", im.size, a.tobytes()
    alpha = im.mode in ("RGBA", "LA", "PA", "RGBa", "La") or "transparency" in im.info
    if alpha:
        return "RGBA", im.size, im.convert("RGBA").tobytes()
    return "RGB", im.size, im.convert("RGB").tobytes()


def run(args):
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise RuntimeError(" ".join(args[:1]) + ": " + p.stderr.decode("utf-8", "replace").strip()[:300])
    return p.stdout


def opj(path, tmp):
    # OpenJPEG's own decoder (opj_decompress), which turns YCbCr components
    # into RGB where the colour box names them (Pillow 9 and ImageMagick's
    # PAM output show them as they are).
    out = os.path.join(tmp, "opj.png")
    if os.path.exists(out):
        os.remove(out)
    run(["opj_decompress", "-quiet", "-i", path, "-o", out])
    return pillow(out)


def jxr(path, tmp):
    out = os.path.join(tmp, "jxr.tif")
    if os.path.exists(out):
        os.remove(out)
    run(["JxrDecApp", "-i", path, "-o", out])
    return pillow(out)


def jxr_magick(path, tmp):
    # JxrDecApp's TIFF read by ImageMagick (inks with alpha, which Pillow does
    # not read).
    out = os.path.join(tmp, "jxr.tif")
    if os.path.exists(out):
        os.remove(out)
    run(["JxrDecApp", "-i", path, "-o", out])
    return magick_all([["magick", out]])[0]


def pdf(path):
    # Four pixels a point, where poppler copies image samples without
    # smoothing them, and the centre of each 4 x 4 block.
    im = Image.open(io.BytesIO(run(["pdftoppm", "-r", "288", "-aa", "no", "-aaVector", "no", "-singlefile", path])))
    a = np.asarray(im.convert("RGB"))[2::4, 2::4]
    return "RGB", (a.shape[1], a.shape[0]), np.ascontiguousarray(a).tobytes()


def ps_pages(paths, width, height, tmp):
    # Every file a page of one Ghostscript run (its start is most of the
    # cost), one point a pixel.
    pattern = os.path.join(tmp, "ps-%d.ppm")
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r72",
         "-dDEVICEWIDTHPOINTS=" + width, "-dDEVICEHEIGHTPOINTS=" + height, "-dFIXEDMEDIA",
         "-sOutputFile=" + pattern] + paths)
    pages = []
    for i in range(1, len(paths) + 1):
        with open(pattern % i, "rb") as f:
            pages.append(pillow_bytes(f.read()))
        os.remove(pattern % i)
    return pages


def pillow_bytes(data):
    im = Image.open(io.BytesIO(data))
    im.load()
    return image_result(im)


def pams(data):
    # ImageMagick's PAM output, one picture after another: the header's
    # fields, then the samples.
    pictures = []
    at = 0
    while at < len(data):
        end = data.index(b"ENDHDR\n", at) + 7
        fields = {}
        for line in data[at:end].decode().splitlines()[1:-1]:
            key, _, value = line.partition(" ")
            fields[key] = value
        w, h, d = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
        wide = int(fields["MAXVAL"]) > 255
        n = w * h * d * (2 if wide else 1)
        a = np.frombuffer(data[end:end + n], dtype=">u2" if wide else "u1").reshape(h, w, d)
        at = end + n
        pictures.append(samples(a, fields.get("TUPLTYPE", ""), wide))
    return pictures


def samples(a, kind, wide):
    h, w, d = a.shape
    if kind.startswith("CMYK"):
        return "CMYK", (w, h), np.ascontiguousarray((a[:, :, :4] >> 8 if wide else a[:, :, :4]).astype("u1")).tobytes()
    if wide and d == 1:
        return "I16", (w, h), a.astype("<u2").tobytes()
    if wide:
        a = (a.astype(np.int64) * 255 + 32767) // 65535
    a = a.astype("u1")
    if d <= 2:  # grey, grey and alpha
        a = np.concatenate([a[:, :, :1]] * 3 + ([a[:, :, 1:2]] if d == 2 else []), axis=2)
    return ("RGBA" if a.shape[2] == 4 else "RGB"), (w, h), np.ascontiguousarray(a).tobytes()


def magick_args(f):
    # ImageMagick's arguments that read one file: its first picture, or a
    # raw buffer of the layout given (16-bit samples little-endian).
    if f[0] == "magick":
        path, page = page_of(f[1])
        return [path + "[%d]" % page]
    width, height, depth, kind, negate = f[2:7]
    args = ["(", "-size", width + "x" + height, "-depth", depth, "-endian", "LSB", kind + ":" + f[1]]
    return args + (["-negate"] if negate == "negate" else []) + [")"]


def magick_depth(f):
    # 16-bit grey raw buffers keep their samples.
    return "16" if f[0] == "raw" and f[4] == "16" and f[5] == "gray" else "8"


def magick_all(fs):
    args = ["convert"]
    for f in fs:
        args += magick_args(f)
    return pams(run(args + ["-depth", magick_depth(fs[0]), "PAM:-"]))


def dcx(path):
    # A page (the first, or "#N"), a PCX file whose place the table after the
    # magic number gives (Pillow's own DCX reader looks for an 8-bit page's
    # data at the offset a PCX file has from the start of the file).
    path, page = page_of(path)
    with open(path, "rb") as f:
        data = f.read()
    start = int.from_bytes(data[4 + 4 * page:8 + 4 * page], "little")
    if start == 0:
        raise RuntimeError("no page %d" % page)
    end = int.from_bytes(data[8 + 4 * page:12 + 4 * page], "little") or len(data)
    im = Image.open(io.BytesIO(data[start:end]))
    im.load()
    return image_result(im)


def read_one(f, tmp):
    if f[0] == "pillow":
        return pillow(f[1])
    if f[0] == "pillowicc":
        return pillow_icc(f[1])
    if f[0] == "psdtools":
        return psd_tools(f[1])
    if f[0] == "jxr":
        return jxr(f[1], tmp)
    if f[0] == "opj":
        return opj(f[1], tmp)
    if f[0] == "jxrmagick":
        return jxr_magick(f[1], tmp)
    if f[0] == "pdf":
        return pdf(f[1])
    if f[0] == "ps":
        return ps_pages([f[1]], f[2], f[3], tmp)[0]
    if f[0] == "magick" or f[0] == "raw":
        return magick_all([f])[0]
    if f[0] == "dcx":
        return dcx(f[1])
    if f[0] == "libtiff":
        return libtiff(f[1], tmp)
    raise RuntimeError("unknown method " + f[0])


def main():
    tmp = tempfile.mkdtemp()
    out = sys.stdout.buffer
    files = [line.split("\t") for line in sys.stdin.read().splitlines() if line]
    # A program's start is most of its cost: PostScript files of one paper
    # size go through one Ghostscript run, the files ImageMagick reads at one
    # depth through one ImageMagick run (each file alone when that fails).
    rendered = {}
    groups = {}
    for i, f in enumerate(files):
        if f[0] == "ps":
            groups.setdefault(("ps", f[2], f[3]), []).append(i)
        elif f[0] in ("magick", "raw"):
            groups.setdefault(("magick", magick_depth(f)), []).append(i)
    # (In batches of 40 files: a file a program refuses costs its batch a
    # run per file.)
    for key, group in groups.items():
        for at in range(0, len(group), 40):
            members = group[at:at + 40]
            try:
                if key[0] == "ps":
                    pictures = ps_pages([files[i][1] for i in members], key[1], key[2], tmp)
                else:
                    pictures = magick_all([files[i] for i in members])
                if len(pictures) == len(members):
                    rendered.update(zip(members, pictures))
            except Exception:
                pass
    for i, f in enumerate(files):
        try:
            mode, size, data = rendered[i] if i in rendered else read_one(f, tmp)
            out.write(("OK %s %d %d %d\n" % (mode, size[0], size[1], len(data))).encode())
            out.write(data)
        except Exception as e:  # every file gets its answer
            out.write(("ERR %s\n" % str(e).replace("\n", " ")).encode())
    out.flush()


main()
