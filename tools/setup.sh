#!/usr/bin/env bash
# Installs, with apt-get, what the build and the tests need on a Debian 12 machine.
# Idempotent: packages already present are left alone, and apt-get runs only when
# something is missing.
#   tools/setup.sh          the build, the tests and the fuzz targets (what CI needs)
#   tools/setup.sh bench    also the benchmarks (the bench preset) and the peer
#                           libraries they are timed against
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git
  # the include-layer check (tools/check_layers.py)
  python3
  # fuzzing: clang-14 with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev llvm-14
  # the sanitizer and fuzz builds link with lld (a quarter of GNU ld's time)
  lld
  # Qt 6 base (Core, Gui, Widgets, PrintSupport) and its offscreen platform plugin
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-qpa-plugins
  # Qt's own translations: the file and print dialogs in the user's language
  qt6-translations-l10n
  # image codecs and compression
  zlib1g-dev libjpeg62-turbo-dev libpng-dev
  # whole-buffer inflate of TIFF Deflate strips
  libdeflate-dev
  # independent codecs the format tests and benchmarks compare with (djpeg,
  # cjpeg, ImageMagick, pngcheck, vips)
  libjpeg-turbo-progs imagemagick pngcheck libvips-tools
  # icons and cursors (icotool) for the icon codec tests
  icoutils
  # any-maps, PCX and Targa read and written by netpbm and Pillow in the tests
  netpbm python3-pil
  # the Fourier image's transforms (FFTW, single precision)
  libfftw3-dev
  # hashes (libcrypto)
  libssl-dev
  # colour management (LittleCMS 2)
  liblcms2-dev
  # fonts pinned by the tests
  fonts-dejavu-core fonts-liberation2 fontconfig
  # DICOM: JPEG-LS and JPEG 2000 decoders; dcmtk and pydicom (with its test
  # files) write and decode the tests' DICOM files
  libcharls-dev libopenjp2-7-dev libopenjp2-tools dcmtk python3-pydicom
  # DICOM: DCMTK's 12-bit JPEG decoder (12-bit lossy JPEG frames). This and
  # the libraries below that are loaded when first used (LibRaw, jxrlib,
  # libgphoto2, SANE, libcurl) are opened by soname at run time, so their
  # runtime packages are named too.
  libdcmtk-dev libdcmtk17
  # camera RAW: LibRaw, and its dcraw_emu whose decodes the tests compare with
  libraw-dev libraw20 libraw-bin
  # HD Photo: jxrlib, and its JxrEncApp and JxrDecApp that write and decode
  # the tests' files
  libjxr-dev libjxr0 libjxr-tools
  # tests
  googletest libgtest-dev libgmock-dev
  # tools the tests call to cross-check results
  poppler-utils openssl
  # PDF structure checks and the PostScript renderer for our PS/PDF writers
  qpdf ghostscript
  # TIFF and fax fixtures and reference decodes (tiffcp, tiff2rgba, fax2tiff)
  libtiff-tools imagemagick
  # colour transforms of LittleCMS's own tools (transicc) and exiftool, which
  # writes the IPTC records the tests read back
  liblcms2-utils libimage-exiftool-perl
  # GIF: Pillow and gifsicle read what we write
  python3-pil gifsicle
  # independent models that write the tests' expected data (tools/make_*.py)
  python3-numpy python3-scipy
  # lengths, areas and centroids of polygons, the vector objects' measurements'
  # reference (tools/make_measure_reference.py)
  python3-shapely
  # DXF drawings written by an independent writer, the import tests'
  # fixtures (tools/make_dxf_fixtures.py); shapely also gives the expected
  # point reductions (tools/make_simplify_reference.py)
  python3-ezdxf
  # the program's sample data (tools/make_sample_data.py): a public-domain
  # portrait from scikit-image's data, drawn styles written with Pillow
  python3-pil python3-skimage
  # cameras and scanners: libgphoto2 (with its camera drivers, whose folder
  # camera the tests use), SANE (with its test scanner) and scanimage, which
  # the tests compare scans with
  libgphoto2-dev libgphoto2-6 libsane-dev libsane1 sane-utils
  # the clipboard exchange with other programs: a private X server, xclip as the
  # other program and ImageMagick to read what it gets from us
  xvfb xclip imagemagick
  # the X server's foreground window of any program (screen capture), and the
  # other program's window of its tests
  libxcb1-dev
  # downloads from http, https and ftp addresses (libcurl); libwmf's wmf2gd,
  # whose WMF renderings the metafile player is compared with
  libcurl4-openssl-dev libcurl4 libwmf-bin
  # the download tests' FTP server
  python3-pyftpdlib
  # video files (FFmpeg) and the ffmpeg/ffprobe programs that make and check
  # the test clips
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  # video capture: FFmpeg's devices (V4L2, ALSA, PulseAudio and the lavfi test
  # sources, which need libavfilter)
  libavdevice-dev libavfilter-dev
  # a media file's sound converted to 16-bit samples for playing and recording
  libswresample-dev
  # the FFmpeg libraries themselves: platform_media loads them on first use
  # instead of linking them (the -dev packages pull them in as well)
  libavutil57 libavcodec59 libavformat59 libavdevice59 libswscale6 libswresample4
)

# The benchmarks only (bench/, tools/bench_*.sh): Google Benchmark and the
# libraries timed in-process beside ours. CI builds no benchmarks, and these
# pull in about 120 packages (libvips-dev alone over 100), so they come only
# with "bench".
bench_packages=(
  libbenchmark-dev
  # libtiff, the peer of the TIFF benchmark
  libtiff-dev
  # libvips, linked into the benchmarks that time it in-process as a peer
  libvips-dev
  # giflib, the GIF benchmark's peer
  libgif-dev
  # ImageMagick's library, the PSD benchmark's peer
  libmagickcore-dev
)
for arg in "$@"; do
  case "$arg" in
    bench) packages+=("${bench_packages[@]}") ;;
    *) echo "setup: unknown argument $arg (known: bench)"; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # No recommends (nothing here needs them); wait for another install's lock;
  # no fsync after each file (an install cut short is simply run again).
  $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
else
  echo "setup: all packages present"
fi
