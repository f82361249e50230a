#!/usr/bin/env bash
# Installs, with apt-get, what the build and the tests need on a Debian 12 machine.
# Idempotent: packages already present are left alone, and apt-get runs only when
# something is missing.
#   tools/setup.sh          the build, the tests and the fuzz targets (what CI needs)
#   tools/setup.sh build    only what configuring and compiling the sanitizer
#                           build needs
#   tools/setup.sh rest     what the tests need besides (tools/test.sh
#                           installs it while the build compiles)
#   tools/setup.sh bench    everything, and the benchmarks (the bench preset)
#                           with the peer libraries they are timed against
set -euo pipefail

# What configuring and compiling the debug preset needs: compilers, headers,
# the libraries we link or load, and the build's one generated input (the
# program's sample data).
build_packages=(
  # build tools; the sanitizer and fuzz builds link with lld (a quarter of
  # GNU ld's time)
  build-essential cmake ninja-build ccache pkg-config git lld
  # the debug preset's compiler: clang-14 with libFuzzer and the sanitizer
  # runtimes (the tests and the fuzz targets are built in one tree), and
  # llvm-symbolizer for the sanitizers' stack traces
  clang-14 libclang-rt-14-dev llvm-14
  # the include-layer check (tools/check_layers.py)
  python3
  # Qt 6 base (Core, Gui, Widgets, PrintSupport)
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  # image codecs and compression
  zlib1g-dev libjpeg62-turbo-dev libpng-dev
  # whole-buffer inflate of TIFF Deflate strips
  libdeflate-dev
  # the Fourier image's transforms (FFTW, single precision)
  libfftw3-dev
  # hashes (libcrypto)
  libssl-dev
  # colour management (LittleCMS 2)
  liblcms2-dev
  # DICOM: JPEG-LS and JPEG 2000 decoders, DCMTK (its 12-bit JPEG decoder is
  # built into a module of ours)
  libcharls-dev libopenjp2-7-dev libdcmtk-dev
  # camera RAW (LibRaw) and HD Photo (jxrlib): headers; the libraries are
  # loaded when first used
  libraw-dev libjxr-dev
  # tests
  googletest libgtest-dev libgmock-dev
  # the program's sample data (tools/make_sample_data.py, made by the build):
  # the portrait in tools/sample/ and drawn styles, written with Pillow
  python3-pil python3-numpy
  # cameras and scanners (libgphoto2, SANE), the X server's windows (xcb),
  # downloads (libcurl): headers
  libgphoto2-dev libsane-dev libxcb1-dev libcurl4-openssl-dev
  # keys pressed through the X server in the program's tests (XTEST)
  libxcb-xtest0-dev
  # video files and capture (FFmpeg, with its devices and the lavfi sources,
  # which need libavfilter) and sound conversion
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libavdevice-dev libavfilter-dev
  libswresample-dev
  # DVD menus and buttons (libdvdnav): headers; the library is loaded when
  # first used
  libdvdnav-dev
)

# What the tests need besides: the runtime libraries loaded on first use,
# and the independent tools the tests compare with.
rest_packages=(
  # the system-call check (tools/check_syscalls.py) reads the sources
  # through libclang's Python bindings
  python3-clang-14
  # Qt's offscreen platform plugin, and Qt's own translations: the file and
  # print dialogs in the user's language
  qt6-qpa-plugins qt6-translations-l10n
  # independent codecs the format tests compare with (djpeg, cjpeg,
  # ImageMagick, pngcheck)
  libjpeg-turbo-progs imagemagick pngcheck
  # icons and cursors (icotool) for the icon codec tests
  icoutils
  # any-maps, PCX and Targa read and written by netpbm and Pillow in the tests
  netpbm python3-pil
  # PSD documents' merged images as psd-tools shows them (the writer tests)
  python3-psd-tools
  # fonts pinned by the tests; Liberation Sans also draws the dialogs'
  # Tahoma (the platform's metric substitute), and WenQuanYi Micro Hei the
  # Chinese, Japanese and Korean words (5 MB, the smallest font here that
  # covers all four)
  fonts-dejavu-core fonts-liberation2 fontconfig fonts-wqy-microhei
  # DICOM: OpenJPEG's tools, dcmtk and pydicom (with its test files) write
  # and decode the tests' DICOM files; DCMTK's runtime for the 12-bit module
  libopenjp2-tools dcmtk python3-pydicom libdcmtk17
  # The libraries below that are loaded when first used (LibRaw, jxrlib,
  # libgphoto2, SANE, libcurl, FFmpeg) are opened by soname at run time, so
  # their runtime packages are named too.
  # camera RAW: LibRaw, and its dcraw_emu whose decodes the tests compare with
  libraw20 libraw-bin
  # HD Photo: jxrlib, and its JxrEncApp and JxrDecApp that write and decode
  # the tests' files
  libjxr0 libjxr-tools
  # tools the tests call to cross-check results
  poppler-utils openssl
  # PDF structure checks and the PostScript renderer for our PS/PDF writers
  qpdf ghostscript
  # TIFF and fax fixtures and reference decodes (tiffcp, tiff2rgba, fax2tiff)
  libtiff-tools
  # colour transforms of LittleCMS's own tools (transicc) and exiftool, which
  # writes the IPTC records the tests read back
  liblcms2-utils libimage-exiftool-perl
  # GIF: Pillow and gifsicle read what we write
  gifsicle
  # independent models that write the tests' expected data (tools/make_*.py)
  python3-numpy python3-scipy
  # lengths, areas and centroids of polygons, the vector objects' measurements'
  # reference (tools/make_measure_reference.py)
  python3-shapely
  # DXF drawings written by an independent writer, the import tests'
  # fixtures (tools/make_dxf_fixtures.py); shapely also gives the expected
  # point reductions (tools/make_simplify_reference.py)
  python3-ezdxf
  # cameras and scanners: libgphoto2 (with its camera drivers, whose folder
  # camera the tests use), SANE (with its test scanner) and scanimage, which
  # the tests compare scans with
  libgphoto2-6 libsane1 sane-utils
  # the clipboard exchange with other programs: a private X server, xclip as the
  # other program and ImageMagick to read what it gets from us
  xvfb xclip
  # the window manager under which the program's X tests check that its main
  # window opens within the screen's free area, frame included
  openbox
  # downloads from http, https and ftp addresses (libcurl); libwmf's wmf2gd,
  # whose WMF renderings the metafile player is compared with
  libcurl4 libwmf-bin
  # the download tests' FTP server
  python3-pyftpdlib
  # the German locale (generated below) under which the tests check that
  # numbers in files do not follow the C library's locale
  locales
  # the ffmpeg/ffprobe programs that make and check the test clips, and the
  # FFmpeg libraries themselves (platform_media loads them on first use)
  ffmpeg libavutil57 libavcodec59 libavformat59 libavdevice59 libswscale6 libswresample4
  # DVD menus: libdvdnav (loaded on first use), and dvdauthor with spumux,
  # which make the tests' disc with its titles, menus and buttons
  libdvdnav4 dvdauthor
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
  # the vips and vipsthumbnail programs of the colour, blur and grid peers
  libvips-tools
  # the portrait of the GIF and TIFF benchmarks (scikit-image's data)
  python3-skimage
)
packages=()
want_locale=0
if (($# == 0)); then set -- build rest; fi
for arg in "$@"; do
  case "$arg" in
    build) packages+=("${build_packages[@]}") ;;
    rest) packages+=("${rest_packages[@]}"); want_locale=1 ;;
    bench) packages+=("${build_packages[@]}" "${rest_packages[@]}" "${bench_packages[@]}"); want_locale=1 ;;
    *) echo "setup: unknown argument $arg (known: build, rest, bench)"; exit 2 ;;
  esac
done

# One query for all of them (one per package took seconds each time).
declare -A installed=()
while read -r status name; do
  if [ "$status" = ii ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The package lists are fetched again unless an update in the last hour
  # fetched them (tools/test.sh installs in two steps).
  if ! find /var/lib/apt/lists -maxdepth 1 -name '*_InRelease' -mmin -60 2>/dev/null | grep -q .; then
    $SUDO apt-get update -qq
  fi
  # No recommends (nothing here needs them); wait for another install's lock;
  # no fsync after each file (an install cut short is simply run again).
  $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
else
  echo "setup: all packages present"
fi

# The tests' German locale (decimal comma), enabled in /etc/locale.gen and
# made by locale-gen: an upgrade of the locales package rebuilds the locale
# archive from that list, so a locale made only by localedef would be gone
# after it. --keep-existing leaves the locales already made as they are.
if ((want_locale)); then
  if ! grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo "setup: enabling de_DE.UTF-8 in /etc/locale.gen"
    if grep -qx '# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
      $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    else
      echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  fi
  if ! grep -qix 'de_DE\.utf-\?8' <<<"$(locale -a 2>/dev/null || true)"; then
    echo "setup: generating the de_DE.UTF-8 locale"
    $SUDO locale-gen --keep-existing
  fi
fi
